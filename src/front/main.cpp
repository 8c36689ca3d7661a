#include "../platform/platform.h"
#include "front.h"

int main(int argc, char **argv) {
  zorv_main(argc, argv);
  platform::finish();
  return 0;
}
