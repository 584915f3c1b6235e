/* Darwin's <sys/conf.h>: nothing of it is used here. */
