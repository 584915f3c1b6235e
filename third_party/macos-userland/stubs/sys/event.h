/* Darwin's kqueue, which only tail -f and -F use: not here (kqueue() fails, tail says so). */
#ifndef MACOS_SYS_EVENT_H
#define MACOS_SYS_EVENT_H
#include <errno.h>
#include <stdint.h>
#include <time.h>
struct kevent {
  uintptr_t ident;
  int16_t filter;
  uint16_t flags;
  uint32_t fflags;
  intptr_t data;
  void *udata;
};
#define EVFILT_READ (-1)
#define EVFILT_VNODE (-4)
#define EV_ADD 0x0001
#define EV_ENABLE 0x0004
#define EV_CLEAR 0x0020
#define EV_ONESHOT 0x0010
#define NOTE_DELETE 0x01
#define NOTE_WRITE 0x02
#define NOTE_EXTEND 0x04
#define NOTE_ATTRIB 0x08
#define NOTE_LINK 0x10
#define NOTE_RENAME 0x20
#define NOTE_REVOKE 0x40
#define EV_SET(kevp, a, b, c, d, e, f) \
  do { \
    (kevp)->ident = (a); \
    (kevp)->filter = (b); \
    (kevp)->flags = (c); \
    (kevp)->fflags = (d); \
    (kevp)->data = (e); \
    (kevp)->udata = (f); \
  } while (0)
static inline int kqueue(void) { return errno = ENOSYS, -1; }
static inline int kevent(int kq, const struct kevent *c, int nc, struct kevent *e, int ne,
                         const struct timespec *t) {
  (void)kq, (void)c, (void)nc, (void)e, (void)ne, (void)t;
  return errno = ENOSYS, -1;
}
#endif
