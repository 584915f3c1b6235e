/* Read before every source file of Apple's userland built here: what Darwin's headers and
 * compiler give those sources and Debian's do not. The BSD functions themselves come from
 * libbsd's overlay. */
#ifndef MACOS_COMPAT_H
#define MACOS_COMPAT_H

#define _GNU_SOURCE 1
#define __private_extern__ __attribute__((visibility("hidden")))
#define __DARWIN_C_LEVEL 900000L
#define __DARWIN_C_FULL 900000L
#ifndef __unused
#define __unused __attribute__((unused))
#endif

#define __unreachable() __builtin_unreachable()

#include <sys/types.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <wctype.h>
#include <xlocale.h>

/* Darwin's wint_t is a signed int (glibc's is unsigned): TRE tells its tags from characters by
 * a negative code, and other sources compare with WEOF as the Mac does. */
#define wint_t int

/* Darwin's wctype_t is a small number (glibc's a pointer, which TRE keeps in an int). */
typedef unsigned int macos_wctype_t;
macos_wctype_t macos_wctype(const char *name);
macos_wctype_t macos_wctype_l(const char *name, locale_t loc);
int macos_iswctype(wint_t c, macos_wctype_t type);
int macos_iswctype_l(wint_t c, macos_wctype_t type, locale_t loc);
#define wctype_t macos_wctype_t
#define wctype macos_wctype
#define wctype_l macos_wctype_l
#define iswctype macos_iswctype
#define iswctype_l macos_iswctype_l

#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/param.h>
#include <sys/stat.h>
#include <unistd.h>

/* Darwin's names for what Linux has under others, or not at all. */
#define __used __attribute__((used))
#define __darwin_wchar_t wchar_t
#define OFF_MAX LLONG_MAX
#define QUAD_MAX LLONG_MAX
#define MAP_NOCACHE 0
#define MAP_NOCORE 0
#define MAP_NOSYNC 0
#ifndef MAXPHYS
#define MAXPHYS (64 * 1024)
#endif
#define _CS_DARWIN_USER_TEMP_DIR 65537
#define _CS_DARWIN_USER_CACHE_DIR 65538
/* SIGINFO (^T) asks dd and sleep how far they are; nothing sends SIGPWR here. */
#define SIGINFO SIGPWR
#define st_atimespec st_atim
#define st_mtimespec st_mtim
#define st_ctimespec st_ctim
/* No birth time in struct stat: the change time stands in. */
#define st_birthtimespec st_ctim
#define st_birthtime st_ctim.tv_sec
/* No file flags nor generation number here: always 0 (the kernel zeroes these words). */
#define st_flags __glibc_reserved[0]
#define st_gen __glibc_reserved[1]

#define MAXBSIZE (1024 * 1024)
#include <sys/vfs.h>
/* No file system counts as local, so that tail -f polls (there is no kqueue here). */
#define MNT_LOCAL 0

int iswrune(wint_t c);
wint_t nextwctype(wint_t c, wctype_t type);

#include <time.h>
#include <sys/sysmacros.h>
#include <fcntl.h>

/* The Mac's file flags (chflags): none is ever set here. */
#define UF_NODUMP 0x00000001
#define UF_IMMUTABLE 0x00000002
#define UF_APPEND 0x00000004
#define UF_OPAQUE 0x00000008
#define UF_HIDDEN 0x00008000
#define SF_ARCHIVED 0x00010000
#define SF_IMMUTABLE 0x00020000
#define SF_APPEND 0x00040000
#define S_IFWHT 0160000
#define S_ISWHT(m) (((m) & S_IFMT) == S_IFWHT)
char *fflagstostr(unsigned long flags);
int strtofflags(char **stringp, unsigned long *setp, unsigned long *clrp);
char *devname(dev_t dev, mode_t type);
#define ishexnumber(c) isxdigit(c)

/* F_PREALLOCATE (mv on Xsan): never reached here. */
typedef struct fstore {
  unsigned int fst_flags;
  int fst_posmode;
  off_t fst_offset, fst_length, fst_bytesalloc;
} fstore_t;
#define F_PEOFPOSMODE 3
#define F_PREALLOCATE 42
/* F_NOCACHE (dd): the page cache cannot be bypassed here; a harmless F_GETFD instead. */
#define F_NOCACHE F_GETFD

/* Darwin's struct statfs, filled from Linux's: the mount point is found by walking up while the
 * device stays the same. */
struct macos_statfs {
  uint32_t f_bsize;
  int32_t f_iosize;
  uint64_t f_blocks, f_bfree, f_bavail, f_files, f_ffree;
  fsid_t f_fsid;
  uid_t f_owner;
  uint32_t f_type, f_flags, f_fssubtype;
  char f_fstypename[16];
  char f_mntonname[PATH_MAX];
  char f_mntfromname[PATH_MAX];
};
int macos_statfs(const char *path, struct macos_statfs *buf);
int macos_fstatfs(int fd, struct macos_statfs *buf);
#define statfs macos_statfs
#define fstatfs macos_fstatfs

/* Darwin's extended attribute calls take a position and options. */
#include <sys/xattr.h>
#define XATTR_NOFOLLOW 0x0001
#define listxattr(p, n, s, o) (((o) & XATTR_NOFOLLOW) ? llistxattr((p), (n), (s)) : listxattr((p), (n), (s)))
#define getxattr(p, a, v, s, pos, o) \
  (((o) & XATTR_NOFOLLOW) ? lgetxattr((p), (a), (v), (s)) : getxattr((p), (a), (v), (s)))
int lchflags(const char *path, unsigned long flags);
int chflags(const char *path, unsigned long flags);
int fchflags(int fd, unsigned long flags);
int undelete(const char *path);

/* BSD's getopt: options end at the first operand (glibc's moves operands to the end), and
 * its own messages. */
#include <getopt.h>
int macos_getopt(int argc, char *const argv[], const char *opts);
#undef getopt
#define getopt(argc, argv, opts) macos_getopt((argc), (argv), (opts))

/* BSD's temporary names: every trailing X is replaced (glibc takes exactly six). */
int macos_mkstemp(char *path);
int macos_mkstemps(char *path, int suffixlen);
char *macos_mkdtemp(char *path);
char *macos_mktemp(char *path);
#define mkstemp macos_mkstemp
#define mkstemps macos_mkstemps
#define mkdtemp macos_mkdtemp
#define mktemp macos_mktemp

#endif
