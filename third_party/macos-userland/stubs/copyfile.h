/* Apple's copyfile(3), as far as cp and mv use it: the data of an open file, and nothing of the
 * metadata a Linux file does not have (ACLs, extended attributes of the Mac's kinds). */
#ifndef MACOS_COPYFILE_H
#define MACOS_COPYFILE_H

#include <sys/types.h>
#include <stdint.h>

/* Opaque handle; the struct is defined in copyfile.c and made by copyfile_state_alloc. */
typedef struct macos_copyfile_state *copyfile_state_t;
typedef uint32_t copyfile_flags_t;
/* Arguments as copy_data passes them: what (COPYFILE_COPY_DATA), stage (COPYFILE_PROGRESS), the
   state, two NULL names and the context; returning COPYFILE_QUIT stops the copy. */
typedef int (*copyfile_callback_t)(int, int, copyfile_state_t, const char *, const char *, void *);

/* Flag bits; the copy functions act only on COPYFILE_DATA and, in copyfile, COPYFILE_EXCL, so
   asking for ACL, STAT or XATTR alone succeeds without doing anything. */
#define COPYFILE_ACL (1 << 0)
#define COPYFILE_STAT (1 << 1)
#define COPYFILE_XATTR (1 << 2)
#define COPYFILE_DATA (1 << 3)
/* Composite masks: ACL 1, STAT 2, XATTR 4 and DATA 8 make COPYFILE_ALL 0xf, which includes
   COPYFILE_DATA and so copies the data. */
#define COPYFILE_SECURITY (COPYFILE_STAT | COPYFILE_ACL)
#define COPYFILE_METADATA (COPYFILE_SECURITY | COPYFILE_XATTR)
#define COPYFILE_ALL (COPYFILE_METADATA | COPYFILE_DATA)
#define COPYFILE_RECURSIVE (1 << 15)
#define COPYFILE_CHECK (1 << 16)
#define COPYFILE_EXCL (1 << 17)
#define COPYFILE_NOFOLLOW_SRC (1 << 18)
#define COPYFILE_NOFOLLOW_DST (1 << 19)
#define COPYFILE_MOVE (1 << 20)
#define COPYFILE_UNLINK (1 << 21)
#define COPYFILE_NOFOLLOW (COPYFILE_NOFOLLOW_SRC | COPYFILE_NOFOLLOW_DST)
#define COPYFILE_PACK (1 << 22)
#define COPYFILE_UNPACK (1 << 23)
#define COPYFILE_CLONE (1 << 24)
#define COPYFILE_CLONE_FORCE (1 << 25)
#define COPYFILE_RUN_IN_PLACE (1 << 26)
#define COPYFILE_DATA_SPARSE (1 << 27)
#define COPYFILE_PRESERVE_DST_TRACKED (1 << 28)
#define COPYFILE_VERBOSE (1 << 30)

/* Keys for copyfile_state_get and copyfile_state_set; get answers COPIED, STATUS_CB, STATUS_CTX
   and WAS_CLONED, set takes STATUS_CB and STATUS_CTX, and any other key fails with EINVAL. */
#define COPYFILE_STATE_SRC_FD 1
#define COPYFILE_STATE_SRC_FILENAME 2
#define COPYFILE_STATE_DST_FD 3
#define COPYFILE_STATE_DST_FILENAME 4
#define COPYFILE_STATE_QUARANTINE 5
#define COPYFILE_STATE_STATUS_CB 6
#define COPYFILE_STATE_STATUS_CTX 7
#define COPYFILE_STATE_COPIED 8
#define COPYFILE_STATE_XATTRNAME 9
#define COPYFILE_STATE_WAS_CLONED 10

/* Callback results; copy_data checks for COPYFILE_QUIT alone. */
#define COPYFILE_CONTINUE 0
#define COPYFILE_SKIP 1
#define COPYFILE_QUIT 2
/* Values of the callback's first argument; copy_data passes only COPYFILE_COPY_DATA. */
#define COPYFILE_RECURSE_ERROR 0
#define COPYFILE_RECURSE_FILE 1
#define COPYFILE_RECURSE_DIR 2
#define COPYFILE_RECURSE_DIR_CLEANUP 3
#define COPYFILE_COPY_DATA 4
#define COPYFILE_COPY_XATTR 5
/* Values of the callback's second argument; only COPYFILE_PROGRESS is passed, once after each
   chunk. */
#define COPYFILE_START 1
#define COPYFILE_FINISH 2
#define COPYFILE_ERR 3
#define COPYFILE_PROGRESS 4

copyfile_state_t copyfile_state_alloc(void);
int copyfile_state_free(copyfile_state_t);
int copyfile_state_get(copyfile_state_t, uint32_t, void *);
int copyfile_state_set(copyfile_state_t, uint32_t, const void *);
int copyfile(const char *, const char *, copyfile_state_t, copyfile_flags_t);
int fcopyfile(int, int, copyfile_state_t, copyfile_flags_t);

#endif
