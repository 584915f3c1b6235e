/* The Mach semaphores Apple's sort takes for POSIX ones, on pthreads. */
#ifndef MACOS_MACH_INIT_H
#define MACOS_MACH_INIT_H
typedef int mach_port_t;
typedef int kern_return_t;
#define KERN_SUCCESS 0
#define SYNC_POLICY_FIFO 0
#define mach_task_self() 0
typedef struct macos_semaphore *semaphore_t;
kern_return_t semaphore_create(mach_port_t task, semaphore_t *sem, int policy, int value);
kern_return_t semaphore_destroy(mach_port_t task, semaphore_t sem);
kern_return_t semaphore_wait(semaphore_t sem);
kern_return_t semaphore_signal(semaphore_t sem);
#endif
