/* Hand-written declaration, not Apple's header. Follows the documented parts of Darwin's libc the
 * code uses and glibc lacks: the pthread extensions pthread_main_np and pthread_threadid_np, the
 * fcntl command F_SETNOSIGPIPE (sys/fcntl.h) and the posix_spawn flag POSIX_SPAWN_CLOEXEC_DEFAULT
 * (spawn.h), with Darwin's values. Force-included. */
#pragma once
#include <pthread.h>
#include <stdint.h>

#define F_SETNOSIGPIPE 73
#define POSIX_SPAWN_CLOEXEC_DEFAULT 0x4000

#ifdef __cplusplus
extern "C" {
#endif
int pthread_main_np(void);
int pthread_threadid_np(pthread_t thread, uint64_t* thread_id);
#ifdef __cplusplus
}
#endif
