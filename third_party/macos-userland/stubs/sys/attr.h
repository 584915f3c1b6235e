/* Darwin's getattrlist(2): du asks it for a folder's link count (hard links to folders, which
 * Linux has not); here it always fails, so no folder counts as linked. */
#ifndef MACOS_SYS_ATTR_H
#define MACOS_SYS_ATTR_H
#include <errno.h>
#include <stdint.h>
#include <stddef.h>
typedef uint32_t attrgroup_t;
struct attrlist {
  uint16_t bitmapcount;
  uint16_t reserved;
  attrgroup_t commonattr, volattr, dirattr, fileattr, forkattr;
};
#define ATTR_BIT_MAP_COUNT 5
#define ATTR_DIR_LINKCOUNT 0x00000001
static inline int getattrlist(const char *path, void *list, void *buf, size_t size, unsigned int opts) {
  (void)path, (void)list, (void)buf, (void)size, (void)opts;
  return errno = ENOTSUP, -1;
}
#endif
