/* Darwin's <sys/sysctl.h> (glibc has dropped Linux's): no name is known here. */
#ifndef MACOS_SYS_SYSCTL_H
#define MACOS_SYS_SYSCTL_H
#include <errno.h>
#include <stddef.h>
static inline int sysctlbyname(const char *name, void *old, size_t *oldlen, void *new_, size_t newlen) {
  (void)name, (void)old, (void)oldlen, (void)new_, (void)newlen;
  return errno = ENOENT, -1;
}
#endif
