/* Darwin's FIODTYPE (dd asks a device's kind): every device here is a plain character one. */
#ifndef MACOS_SYS_FILIO_H
#define MACOS_SYS_FILIO_H
#include <sys/ioctl.h>
#define FIODTYPE 0x4004667aUL
#define D_TAPE 1
#define D_DISK 2
#define D_TTY 3
#define ioctl(fd, req, arg) ((unsigned long)(req) == FIODTYPE ? (*(int *)(arg) = 0, 0) : ioctl((fd), (req), (arg)))
#endif
