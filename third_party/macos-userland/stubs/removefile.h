/* Apple's removefile(3), as far as rm uses it (rm -P): not emulated. */
#ifndef MACOS_REMOVEFILE_H
#define MACOS_REMOVEFILE_H
#include <errno.h>
typedef void *removefile_state_t;
typedef unsigned int removefile_flags_t;
#define REMOVEFILE_RECURSIVE (1 << 0)
#define REMOVEFILE_KEEP_PARENT (1 << 1)
#define REMOVEFILE_SECURE_7_PASS (1 << 2)
#define REMOVEFILE_SECURE_35_PASS (1 << 3)
#define REMOVEFILE_SECURE_1_PASS (1 << 4)
#define REMOVEFILE_SECURE_3_PASS (1 << 5)
#define REMOVEFILE_SECURE_1_PASS_ZERO (1 << 6)
static inline int removefile(const char *path, removefile_state_t s, removefile_flags_t f) {
  (void)path, (void)s, (void)f;
  errno = ENOTSUP;
  return -1;
}
#endif
