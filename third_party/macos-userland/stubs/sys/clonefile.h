/* Darwin's clonefile(2) (cp -c): no clones here. */
#ifndef MACOS_SYS_CLONEFILE_H
#define MACOS_SYS_CLONEFILE_H
#include <errno.h>
#include <stdint.h>
#define CLONE_NOFOLLOW 0x0001
#define CLONE_NOOWNERCOPY 0x0002
static inline int clonefile(const char *from, const char *to, uint32_t flags) {
  (void)from, (void)to, (void)flags;
  return errno = ENOTSUP, -1;
}
#endif
