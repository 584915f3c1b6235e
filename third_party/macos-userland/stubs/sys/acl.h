/* Darwin's extended ACLs, as find -acl asks for them: no file here has one. */
#ifndef MACOS_SYS_ACL_H
#define MACOS_SYS_ACL_H
#include <errno.h>
#include <stddef.h>
/* Opaque handles; nothing here ever produces a real one. */
typedef struct macos_acl *acl_t;
typedef struct macos_acl_entry *acl_entry_t;
typedef int acl_type_t;
#define ACL_TYPE_EXTENDED 0x00000100
#define ACL_FIRST_ENTRY 0
#define ACL_NEXT_ENTRY (-1)
/* Every lookup fails with ENOENT, which reads as the file having no extended ACL. */
static inline acl_t acl_get_link_np(const char *path, acl_type_t type) {
  (void)path, (void)type;
  return errno = ENOENT, (acl_t)NULL;
}
static inline acl_t acl_get_file(const char *path, acl_type_t type) { return acl_get_link_np(path, type); }
/* No entries exist, so any request for one fails with EINVAL. */
static inline int acl_get_entry(acl_t acl, int id, acl_entry_t *e) {
  (void)acl, (void)id, (void)e;
  return errno = EINVAL, -1;
}
/* Nothing is ever allocated, so freeing is a no-op that succeeds. */
static inline int acl_free(void *p) {
  (void)p;
  return 0;
}
#endif
