#ifndef ZORV_POSIX_HELD_DIRECTORIES_H
#define ZORV_POSIX_HELD_DIRECTORIES_H

namespace sys {

// The descriptor of the directory the walk is in, which every name of the
// current directory is opened, made or stamped relative to.
int current_fd();

} // namespace sys

#endif
