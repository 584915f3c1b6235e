/* Darwin's <sys/ucred.h>: nothing of it is used here. */
