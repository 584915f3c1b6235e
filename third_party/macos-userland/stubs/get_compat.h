/* Apple's get_compat.h: a Mac runs its tools in the conforming (UNIX 2003) mode. */
#ifndef MACOS_GET_COMPAT_H
#define MACOS_GET_COMPAT_H
#define COMPAT_MODE(func, mode) 1
#endif
