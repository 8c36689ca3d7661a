/*
 * Runs zorv_main, then platform::finish whatever the status, and returns that status.
 */
#include "../platform/platform.h"
#include "front.h"

int main(int argc, char **argv) {
  int status = zorv_main(argc, argv);
  platform::finish();
  return status;
}
