/* Mach semaphores (as Apple's sort uses them) on a mutex and a condition. */
#include <mach/mach_init.h>

#include <pthread.h>
#include <stdlib.h>

/* A counting semaphore: value is read and changed only under lock, and changed is signaled
   whenever value goes up. */
struct macos_semaphore {
  pthread_mutex_t lock;
  pthread_cond_t changed;
  int value;
};

kern_return_t semaphore_create(mach_port_t task, semaphore_t *sem, int policy, int value) {
  (void)task, (void)policy;
  semaphore_t s = calloc(1, sizeof *s);
  /* An allocation failure returns 1, which is not KERN_SUCCESS; the task and policy arguments are
     not used. */
  if (s == NULL) return 1;
  pthread_mutex_init(&s->lock, NULL);
  pthread_cond_init(&s->changed, NULL);
  s->value = value;
  *sem = s;
  return KERN_SUCCESS;
}

kern_return_t semaphore_destroy(mach_port_t task, semaphore_t s) {
  (void)task;
  pthread_mutex_destroy(&s->lock);
  pthread_cond_destroy(&s->changed);
  free(s);
  return KERN_SUCCESS;
}

kern_return_t semaphore_wait(semaphore_t s) {
  /* Sleeps while the count is 0, rechecking after every wakeup, then takes one unit. */
  pthread_mutex_lock(&s->lock);
  while (s->value == 0) pthread_cond_wait(&s->changed, &s->lock);
  s->value--;
  pthread_mutex_unlock(&s->lock);
  return KERN_SUCCESS;
}

kern_return_t semaphore_signal(semaphore_t s) {
  pthread_mutex_lock(&s->lock);
  /* Each signal adds one unit and wakes at most one waiter. */
  s->value++;
  pthread_cond_signal(&s->changed);
  pthread_mutex_unlock(&s->lock);
  return KERN_SUCCESS;
}
