/* The pieces of Apple's Libc that its tools and regex call and glibc has not, in the simplest
 * faithful form: the locale functions with an explicit locale, and collation by code point (as
 * the Mac's C and UTF-8 locales collate the characters the scripts use). */
#include "xlocale_private.h"

#include <errno.h>

#include <stdio.h>

/* An explicit locale is returned as is; NULL or LC_GLOBAL_LOCALE becomes the thread's own locale
   if it set one, otherwise a copy of the global locale made on first use and kept, because the _l
   functions must not be given LC_GLOBAL_LOCALE itself. */
locale_t macos_locale(locale_t loc) {
  static locale_t global;
  if (loc != NULL && loc != LC_GLOBAL_LOCALE) return loc;
  locale_t now = uselocale((locale_t)0);
  if (now != LC_GLOBAL_LOCALE) return now;
  if (global == NULL) global = duplocale(LC_GLOBAL_LOCALE);
  return global;
}

size_t macos_mb_cur_max_l(locale_t loc) {
  /* MB_CUR_MAX follows the thread's current locale, so the locale is switched in for the read and
     the old one restored. */
  locale_t old = uselocale(macos_locale(loc));
  size_t max = MB_CUR_MAX;
  uselocale(old);
  return max;
}

/* Runs call under the resolved locale and restores the thread's previous locale before returning
   its result, so callers see no change in their thread's locale. */
#define IN_LOCALE(loc, type, call) \
  do { \
    locale_t old_ = uselocale(macos_locale(loc)); \
    type r_ = call; \
    uselocale(old_); \
    return r_; \
  } while (0)

size_t mbrtowc_l(wchar_t *pwc, const char *s, size_t n, mbstate_t *ps, locale_t loc) {
  IN_LOCALE(loc, size_t, mbrtowc(pwc, s, n, ps));
}
size_t wcrtomb_l(char *s, wchar_t wc, mbstate_t *ps, locale_t loc) {
  IN_LOCALE(loc, size_t, wcrtomb(s, wc, ps));
}
size_t wcsrtombs_l(char *d, const wchar_t **s, size_t n, mbstate_t *ps, locale_t loc) {
  IN_LOCALE(loc, size_t, wcsrtombs(d, s, n, ps));
}
size_t mbsrtowcs_l(wchar_t *d, const char **s, size_t n, mbstate_t *ps, locale_t loc) {
  IN_LOCALE(loc, size_t, mbsrtowcs(d, s, n, ps));
}
int mbtowc_l(wchar_t *pwc, const char *s, size_t n, locale_t loc) {
  IN_LOCALE(loc, int, mbtowc(pwc, s, n));
}
int wcwidth_l(wchar_t wc, locale_t loc) {
  IN_LOCALE(loc, int, wcwidth(wc));
}

/* Only a single character has an equivalence value, its own code point; a longer collating element
   gives 0. */
wchar_t __collate_equiv_value(locale_t loc, const wchar_t *str, size_t len) {
  (void)loc;
  return len == 1 ? str[0] : 0;
}

int __collate_range_cmp(wchar_t c1, wchar_t c2, locale_t loc) {
  (void)loc;
  /* Three-way comparison of code points: 'a' against 'c' gives -1, equal characters give 0. */
  return (c1 > c2) - (c1 < c2);
}

/* Each lookup takes one character, with its code point as the only weight. */
void __collate_lookup_l(wchar_t *t, int *len, int *prim, int *sec, locale_t loc) {
  (void)loc;
  *len = 1;
  *prim = *t;
  *sec = 0;
}

int __collate_equiv_wchar(locale_t loc, wchar_t lch, wchar_t rch, int icase) {
  if (lch == rch) return 1;
  /* With icase set, 'A' and 'a' match because both lower to 'a'. */
  return icase && towlower_l(lch, macos_locale(loc)) == towlower_l(rch, macos_locale(loc));
}

/* The Mac's wide-character class walk (tr), over the characters of the locale's encoding. */
static wint_t last_char(void) { return MB_CUR_MAX == 1 ? 0xff : 0x10ffff; }

/* Valid characters run from 0 to 0xff in a one-byte locale and to 0x10ffff otherwise, less the
   surrogates 0xd800 to 0xdfff. */
int iswrune(wint_t c) {
  return c >= 0 && c <= last_char() && !(c >= 0xd800 && c <= 0xdfff);
}

wint_t nextwctype(wint_t c, wctype_t type) {
  /* Scans upward from c + 1, or from 0 when c is negative, so starting at -1 yields the first
     member of the class; -1 comes back once last_char is passed. */
  for (wint_t n = c < 0 ? 0 : c + 1; n <= last_char(); n++)
    if (iswctype(n, type)) return n;
  return -1;
}

/* No file flags here: the Mac's "-" for none. */
char *fflagstostr(unsigned long flags) {
  (void)flags;
  /* The empty string is on the heap, so the caller frees it like any other result. */
  return strdup("");
}

int strtofflags(char **stringp, unsigned long *setp, unsigned long *clrp) {
  (void)stringp;
  if (setp) *setp = 0;
  if (clrp) *clrp = 0;
  /* Both masks are cleared and 1 is returned, so every flag name is refused. */
  return 1;
}

char *devname(dev_t dev, mode_t type) {
  static char name[32];
  (void)type;
  /* A device of major 8 and minor 1 gives "#x8:1"; the static buffer is overwritten by the next
     call. */
  snprintf(name, sizeof name, "#%c%u:%u", 'x', major(dev), minor(dev));
  return name;
}

#undef statfs
#undef fstatfs
#include <limits.h>
#include <sys/statfs.h>

static void from_linux(const struct statfs *l, struct macos_statfs *m) {
  /* Fields Linux does not supply (owner, flags, subtype, mounted-from name) stay zero and the
     mount-on name stays empty unless the caller fills it; the type name is always "apfs" and the
     I/O size is the block size. */
  memset(m, 0, sizeof *m);
  m->f_bsize = (uint32_t)l->f_bsize;
  m->f_iosize = (int32_t)l->f_bsize;
  m->f_blocks = l->f_blocks;
  m->f_bfree = l->f_bfree;
  m->f_bavail = l->f_bavail;
  m->f_files = l->f_files;
  m->f_ffree = l->f_ffree;
  m->f_fsid = l->f_fsid;
  m->f_type = (uint32_t)l->f_type;
  strcpy(m->f_fstypename, "apfs");
}

/* mount_point PATH: the highest folder above PATH (itself a resolved path) on PATH's device. */
static void mount_point(const char *path, char *out, size_t size) {
  struct stat here, up;
  char buf[PATH_MAX];
  snprintf(buf, sizeof buf, "%s", path);
  /* A path that cannot be stat'ed is taken to be on the root. */
  if (stat(buf, &here) != 0) {
    snprintf(out, size, "/");
    return;
  }
  /* Cuts one component per pass; for /home/u/f with /home/u and /home on f's device and / on
     another, the walk ends at /home. */
  for (;;) {
    char *slash = strrchr(buf, '/');
    if (slash == NULL || slash == buf) {
      if (stat("/", &up) == 0 && up.st_dev == here.st_dev) snprintf(out, size, "/");
      else snprintf(out, size, "%s", buf);
      return;
    }
    *slash = '\0';
    /* When the parent is on another device, the cut component is put back and the child is the
       answer. */
    if (stat(buf, &up) != 0 || up.st_dev != here.st_dev) {
      *slash = '/';
      snprintf(out, size, "%s", buf);
      return;
    }
  }
}

int macos_statfs(const char *path, struct macos_statfs *buf) {
  struct statfs l;
  if (statfs(path, &l) != 0) return -1;
  from_linux(&l, buf);
  char real[PATH_MAX];
  /* If the path cannot be resolved, the mount-on name stays empty. */
  if (realpath(path, real) != NULL) mount_point(real, buf->f_mntonname, sizeof buf->f_mntonname);
  return 0;
}

int macos_fstatfs(int fd, struct macos_statfs *buf) {
  struct statfs l;
  if (fstatfs(fd, &l) != 0) return -1;
  from_linux(&l, buf);
  char link[64], real[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  /* The descriptor's path comes from its /proc link; one byte is kept free for the NUL that
     readlink does not add. */
  ssize_t n = readlink(link, real, sizeof real - 1);
  if (n > 0) {
    real[n] = '\0';
    mount_point(real, buf->f_mntonname, sizeof buf->f_mntonname);
  }
  return 0;
}

/* No file flags here: clearing them all succeeds, setting any fails. */
int lchflags(const char *path, unsigned long flags) {
  (void)path;
  /* Flags 0 succeeds, so clearing works; any other value fails with ENOTSUP. */
  return flags == 0 ? 0 : (errno = ENOTSUP, -1);
}
int chflags(const char *path, unsigned long flags) { return lchflags(path, flags); }
int fchflags(int fd, unsigned long flags) {
  (void)fd;
  return flags == 0 ? 0 : (errno = ENOTSUP, -1);
}
int undelete(const char *path) {
  (void)path;
  return errno = ENOTSUP, -1;
}

#undef getopt
extern int optreset;

int macos_getopt(int argc, char *const argv[], const char *opts) {
  static char posix[256];
  int quiet = opts[0] == ':';
  /* Setting optind to 0 makes glibc's getopt reinitialize, as optreset does on BSD. */
  if (optreset) {
    optreset = 0;
    optind = 0;
  }
  /* "+" stops at the first operand and ":" makes glibc return ':' for a missing argument without a
     message; a leading ':' from the caller is dropped and its quiet mode handled here instead. */
  snprintf(posix, sizeof posix, "+:%s", quiet ? opts + 1 : opts);
  int print = opterr;
  opterr = 0;
  int c = getopt(argc, argv, posix);
  opterr = print;
  /* Without the caller's leading ':', a missing argument comes back as '?' with the message
     printed here. */
  if (c == ':' && !quiet) {
    if (print) fprintf(stderr, "%s: option requires an argument -- %c\n", getprogname(), optopt);
    return '?';
  }
  if (c == '?' && !quiet && print) fprintf(stderr, "%s: illegal option -- %c\n", getprogname(), optopt);
  return c;
}

#undef mkstemp
#undef mkstemps
#undef mkdtemp
#undef mktemp
#include <fcntl.h>
#include <sys/random.h>

/* fill_x PATH SUFFIXLEN: replaces PATH's trailing Xs (before the suffix) with random letters and
 * digits, as BSD's libc does; -1 when there are none (EINVAL). */
static int fill_x(char *path, int suffixlen) {
  static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  size_t len = strlen(path);
  if (suffixlen < 0 || (size_t)suffixlen > len) return errno = EINVAL, -1;
  /* end is where the suffix starts and x walks back over the Xs just before it, so "tmpXXXX.txt"
     with suffixlen 4 gets its four Xs replaced. */
  char *end = path + len - suffixlen, *x = end;
  while (x > path && x[-1] == 'X') x--;
  for (char *p = x; p < end; p++) {
    unsigned char r;
    /* Each X takes one random byte, from rand() if getrandom fails, reduced modulo the 62
       characters. */
    if (getrandom(&r, 1, 0) != 1) r = (unsigned char)rand();
    *p = chars[r % (sizeof chars - 1)];
  }
  return 0;
}

static int make(char *path, int suffixlen, int dir) {
  /* The template is kept so each retry refills the original Xs with fresh characters. */
  char *keep = strdup(path);
  if (keep == NULL) return -1;
  for (int tries = 0; tries < 1000; tries++) {
    strcpy(path, keep);
    if (fill_x(path, suffixlen) != 0) break;
    int r = dir ? mkdir(path, 0700) : open(path, O_RDWR | O_CREAT | O_EXCL, 0600);
    /* Stops on success (a descriptor, or 0 from mkdir) or on any error but EEXIST; after 1000
       names already in use it gives -1. */
    if (r >= 0 || errno != EEXIST) {
      free(keep);
      return r;
    }
  }
  free(keep);
  return -1;
}

int macos_mkstemps(char *path, int suffixlen) { return make(path, suffixlen, 0); }
int macos_mkstemp(char *path) { return make(path, 0, 0); }
char *macos_mkdtemp(char *path) { return make(path, 0, 1) == 0 ? path : NULL; }

char *macos_mktemp(char *path) {
  struct stat st;
  for (int tries = 0; tries < 1000; tries++) {
    if (fill_x(path, 0) != 0) return NULL;
    /* Only checks that the name is unused; nothing is created. */
    if (lstat(path, &st) != 0 && errno == ENOENT) return path;
  }
  return NULL;
}

#undef wctype_t
#undef wctype
#undef wctype_l
#undef iswctype
#undef iswctype_l

/* The classes asked for so far, by number (1 up): glibc's wctype_t is a pointer. */
static wctype_t classes[64];
/* classes holds up to 64 glibc class handles; the number handed out is index plus one, so 0 can
   mean unknown. */
static unsigned int class_count;

macos_wctype_t macos_wctype_l(const char *name, locale_t loc) {
  wctype_t t = wctype_l(name, macos_locale(loc));
  if (t == 0) return 0;
  /* A class already seen gets its earlier number: "alpha", then "digit", then "alpha" yield 1, 2,
     1. */
  for (unsigned int i = 0; i < class_count; i++)
    if (classes[i] == t) return i + 1;
  /* Once 64 distinct classes are recorded, new ones get 0, which the iswctype functions treat as
     no class. */
  if (class_count == sizeof classes / sizeof classes[0]) return 0;
  classes[class_count++] = t;
  return class_count;
}

macos_wctype_t macos_wctype(const char *name) { return macos_wctype_l(name, LC_GLOBAL_LOCALE); }

int macos_iswctype_l(wint_t c, macos_wctype_t type, locale_t loc) {
  /* 0, or a number never handed out, matches nothing. */
  if (type == 0 || type > class_count) return 0;
  return iswctype_l((unsigned int)c, classes[type - 1], macos_locale(loc));
}

int macos_iswctype(wint_t c, macos_wctype_t type) { return macos_iswctype_l(c, type, LC_GLOBAL_LOCALE); }
