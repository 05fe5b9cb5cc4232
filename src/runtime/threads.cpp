/*
 * Builds threads.h over the platform's thread calls and the standard library. A message queue is a
 * list of pointers under a recursive mutex, paired with a counting semaphore that holds one count
 * per queued message. A reader takes a count, blocking or timing out, and then pops the front, so
 * messages come out in the order they were written. A failed thread start or a full queue raises
 * an exit-type alert.
 */
#include "runtime/threads.h"
#include "runtime/source_place.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/sys_threads.h"
#include "runtime/alert.h"

// Counts the messages waiting.
struct UTL_semaphore_struct {
	std::mutex lock;
	std::condition_variable posted;
	size_t waiting = 0;

	void release()
	{
		{
			std::lock_guard<std::mutex> hold(lock);
			++waiting;
		}
		// Notified after the mutex is released, so the woken reader doesn't block on it at once.
		posted.notify_one();
	}
	// Takes one; false when none came within `wait_ms` (< 0: waits for one).
	bool acquire(int wait_ms)
	{
		std::unique_lock<std::mutex> hold(lock);
		auto some = [this] { return waiting > 0; };
		// The predicate makes spurious wakeups wait again.
		if (wait_ms < 0) posted.wait(hold, some);
		else if (!posted.wait_for(hold, std::chrono::milliseconds(wait_ms), some)) return false;
		--waiting;
		return true;
	}
};

static const unsigned max_queued_messages = 100000;

// The operating system's failures here are fatal: the program cannot go on without its threads.
static void os_error(const char* what, int err, source_place where = source_place::current())
{
	if (err == 0) return;
	char num[64];
	// The code is printed as a double: 11 gives "err=11.000000".
	snprintf(num, sizeof num, "err=%f", double(err));
	raise_alert(0, what, num, "", "", t_exit, where);
}

UTL_thread_id UTL_get_current_thread() { return sys_current_thread_id(); }

int UTL_count_processors() { return sys_processor_count(); }

void UTL_thread_create(UTL_thread_func body, void* arg, UTL_thread_handle* out_handle, UTL_thread_id* out_id,
                       UTL_thread_handle* out_join)
{
	uint64_t id = 0;
	int err = 0;
	sys_thread_struct* t = sys_thread_start(body, arg, id, err);
	if (!t) {
		os_error("\"CreateThread\" OS error", err);
		return;
	}
	*out_handle = t;
	*out_join = t;
	if (out_id) *out_id = id;
}

void* UTL_thread_join(UTL_thread_handle handle, UTL_thread_handle)
{
	void* result = nullptr;
	// On failure, errno is set and the -1 pointer value is returned, the same value
	// worker_pool.cpp uses as end_of_work and THREAD_shutdown checks for.
	if (sys_thread_join(handle, 5, result)) return result;
	errno = ETIMEDOUT;
	return reinterpret_cast<void*>(intptr_t(-1));
}

void UTL_thread_exit(void* value) { sys_thread_exit(value); }

// Nothing to do here: the recursive_mutex is built and destroyed with its struct.
void UTL_critical_section_create(UTL_critical_section*) {}
void UTL_critical_section_destroy(UTL_critical_section*) {}
void UTL_critical_section_lock(UTL_critical_section* cs) { cs->m.lock(); }
void UTL_critical_section_unlock(UTL_critical_section* cs) { cs->m.unlock(); }

void UTL_message_queue_create(UTL_message_queue** out_queue)
{
	UTL_message_queue* q = new UTL_message_queue;
	q->queue = new UTL_semaphore_struct;
	*out_queue = q;
}

void UTL_message_queue_destroy(UTL_message_queue* queue)
{
	delete queue->queue;
	delete queue;
}

void UTL_message_queue_write(UTL_message_queue* queue, void* message)
{
	UTL_critical_section_lock(&queue->lock);
	// At max_queued_messages, nothing is pushed and an exit alert is raised.
	bool full = queue->messages.size() >= max_queued_messages;
	if (!full) queue->messages.push_back(message);
	UTL_critical_section_unlock(&queue->lock);
	if (full) {
		os_error("\"MPNotifyQueue\" OS error", EOVERFLOW);
		return;
	}
	// The count is released only after the message is in the list, so a reader that takes a count
	// always finds a message to pop.
	queue->queue->release();
}

void* UTL_message_queue_read(UTL_message_queue* queue, int wait_ms)
{
	if (!queue->queue->acquire(wait_ms)) return nullptr;
	UTL_critical_section_lock(&queue->lock);
	void* m = queue->messages.front();
	queue->messages.pop_front();
	UTL_critical_section_unlock(&queue->lock);
	return m;
}
