/*
 * Wraps POSIX threads behind a heap-allocated handle. sys_thread_start creates the handle, and
 * sys_thread_join always frees it, whether or not the thread ended in time. Thread slots map onto
 * pthread keys. The processor helpers report the online processor count and narrow the calling
 * thread's affinity to processor 0, returning the mask it had before.
 */
#include "platform/sys_threads.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

struct sys_thread_struct {
	pthread_t thread;
};

sys_thread_struct* sys_thread_start(sys_thread_body body, void* arg, uint64_t& id, int& err)
{
	sys_thread_struct* t = new sys_thread_struct;
	err = pthread_create(&t->thread, nullptr, body, arg);
	if (err) {
		delete t;
		return nullptr;
	}
	// The id is the pthread_t as an integer, the same value sys_current_thread_id gives inside
	// that thread.
	id = uint64_t(t->thread);
	return t;
}

bool sys_thread_join(sys_thread_struct* thread, int seconds, void*& result)
{
	struct timespec deadline;
	// pthread_timedjoin_np takes an absolute CLOCK_REALTIME deadline, so seconds 5 waits until
	// five seconds from now.
	clock_gettime(CLOCK_REALTIME, &deadline);
	deadline.tv_sec += seconds;
	result = nullptr;
	bool ended = pthread_timedjoin_np(thread->thread, &result, &deadline) == 0;
	// A thread still running is detached so its resources go when it ends; the handle is deleted
	// either way and must not be joined again.
	if (!ended) pthread_detach(thread->thread);
	delete thread;
	return ended;
}

void sys_thread_exit(void* value) { pthread_exit(value); }

int sys_thread_slot_make(void (*destroy)(void*))
{
	pthread_key_t key;
	return pthread_key_create(&key, destroy) == 0 ? int(key) : -1;
}

void* sys_thread_slot_get(int slot) { return pthread_getspecific(pthread_key_t(slot)); }
void sys_thread_slot_set(int slot, void* value) { pthread_setspecific(pthread_key_t(slot), value); }

uint64_t sys_current_thread_id() { return uint64_t(pthread_self()); }

int sys_processor_count()
{
	long n = sysconf(_SC_NPROCESSORS_ONLN);
	// Falls back to 1 when sysconf fails, so callers get a usable count.
	return n > 0 ? int(n) : 1;
}

uint64_t sys_pin_to_first_processor()
{
	cpu_set_t before;
	CPU_ZERO(&before);
	sched_getaffinity(0, sizeof before, &before);
	uint64_t mask = 0;
	// Only processors 0 to 63 fit in the returned mask; a set processor numbered 70 is left out.
	for (int c = 0; c < 64; ++c)
		if (CPU_ISSET(c, &before)) mask |= 1ull << c;
	cpu_set_t first;
	CPU_ZERO(&first);
	CPU_SET(0, &first);
	sched_setaffinity(0, sizeof first, &first);
	return mask;
}
