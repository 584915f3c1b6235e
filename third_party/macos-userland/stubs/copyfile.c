/* Apple's copyfile(3) for cp and mv: data through read and write; the Mac's metadata (ACLs,
 * extended attributes, its file flags) has no counterpart here and is a successful no-op. */
#include <copyfile.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* State handed to copyfile and fcopyfile; the calloc in copyfile_state_alloc starts it with no
   callback, no context and zero bytes copied. */
struct macos_copyfile_state {
  copyfile_callback_t cb;
  void *ctx;
  /* Bytes written so far, added once per chunk by copy_data and read back through
     COPYFILE_STATE_COPIED. */
  off_t copied;
};

copyfile_state_t copyfile_state_alloc(void) { return calloc(1, sizeof(struct macos_copyfile_state)); }

int copyfile_state_free(copyfile_state_t s) {
  free(s);
  return 0;
}

int copyfile_state_get(copyfile_state_t s, uint32_t flag, void *dst) {
  if (s == NULL) return errno = EINVAL, -1;
  switch (flag) {
    case COPYFILE_STATE_COPIED: *(off_t *)dst = s->copied; return 0;
    case COPYFILE_STATE_STATUS_CB: *(copyfile_callback_t *)dst = s->cb; return 0;
    case COPYFILE_STATE_STATUS_CTX: *(void **)dst = s->ctx; return 0;
    /* Data is always copied by read and write, never cloned, so this is always 0. */
    case COPYFILE_STATE_WAS_CLONED: *(int *)dst = 0; return 0;
  }
  return errno = EINVAL, -1;
}

int copyfile_state_set(copyfile_state_t s, uint32_t flag, const void *src) {
  if (s == NULL) return errno = EINVAL, -1;
  switch (flag) {
    /* The callback pointer is passed as src itself, not by address, and kept as given. */
    case COPYFILE_STATE_STATUS_CB: s->cb = (copyfile_callback_t)src; return 0;
    case COPYFILE_STATE_STATUS_CTX: s->ctx = (void *)src; return 0;
  }
  return errno = EINVAL, -1;
}

static int copy_data(int from, int to, copyfile_state_t s) {
  /* Copies in 64 KiB chunks until read returns 0 at end of file; a read or write interrupted by a
     signal is retried. */
  char buf[65536];
  for (;;) {
    ssize_t n = read(from, buf, sizeof buf);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    /* Loops over short writes so the whole chunk is written before the next read. */
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(to, buf + done, (size_t)(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      done += w;
    }
    if (s != NULL) {
      s->copied += n;
      /* After each chunk the status callback can stop the copy by returning COPYFILE_QUIT, which
         fails with ECANCELED. */
      if (s->cb != NULL &&
          s->cb(COPYFILE_COPY_DATA, COPYFILE_PROGRESS, s, NULL, NULL, s->ctx) == COPYFILE_QUIT)
        return errno = ECANCELED, -1;
    }
  }
}

int fcopyfile(int from, int to, copyfile_state_t s, copyfile_flags_t flags) {
  /* Without COPYFILE_DATA nothing is done and 0 is returned. */
  if (flags & COPYFILE_DATA) return copy_data(from, to, s);
  return 0;
}

int copyfile(const char *from, const char *to, copyfile_state_t s, copyfile_flags_t flags) {
  if (!(flags & COPYFILE_DATA)) return 0;
  int in = open(from, O_RDONLY);
  if (in < 0) return -1;
  /* COPYFILE_EXCL becomes O_EXCL, so an existing destination fails with EEXIST; a new file gets
     0666 less the umask. */
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | ((flags & COPYFILE_EXCL) ? O_EXCL : 0), 0666);
  if (out < 0) {
    close(in);
    return -1;
  }
  int r = copy_data(in, out, s);
  /* The copy's errno is saved so the closes cannot overwrite it; a failed close of the destination
     is reported, with its own errno, only when the copy itself succeeded. */
  int e = errno;
  close(in);
  if (close(out) != 0 && r == 0) return -1;
  errno = e;
  return r;
}
