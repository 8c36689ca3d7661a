// A system without threads decodes an archive where it is read.

#include "decoder.h"

namespace decode {

int start_ahead(const decoder *, input *) { return 0; }
uint32_t take_piece(unsigned char **, int *) { return 0; }
void stop_ahead() {}

} // namespace decode
