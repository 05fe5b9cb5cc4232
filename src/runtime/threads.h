/*
 * Gives the thread layer's types. A thread handle is the platform's thread struct, and one struct
 * serves as both handle and join handle. A message queue pairs a lock-guarded list of untyped
 * pointers with a semaphore counting them. Writers push and then count; readers take a count and
 * then pop. A read that times out and a null message both come back as nullptr.
 */
#pragma once
// Threads, recursive locks and message queues; the threads themselves come from the platform layer.
#include <cstdint>
#include <list>
#include <mutex>

typedef uint64_t UTL_thread_id;
typedef void* (*UTL_thread_func)(void*);
struct sys_thread_struct;
// Passed to UTL_thread_join as its first argument; the join argument is not read there.
typedef sys_thread_struct* UTL_thread_handle;

struct UTL_critical_section {
	std::recursive_mutex m;
};

struct UTL_semaphore_struct;

struct UTL_message_queue {
	UTL_critical_section lock;
	UTL_semaphore_struct* queue = nullptr; // counts waiting messages, at most 100000
	std::list<void*> messages;
};

UTL_thread_id UTL_get_current_thread();
int UTL_count_processors();
void UTL_thread_create(UTL_thread_func body, void* arg, UTL_thread_handle* out_handle,
                       UTL_thread_id* out_id, UTL_thread_handle* out_join);
// Returns the thread's result, or the -1 pointer value with errno set to ETIMEDOUT when the join
// fails.
void* UTL_thread_join(UTL_thread_handle handle, UTL_thread_handle join);
[[noreturn]] void UTL_thread_exit(void* value);

void UTL_critical_section_create(UTL_critical_section* cs);
void UTL_critical_section_destroy(UTL_critical_section* cs);
void UTL_critical_section_lock(UTL_critical_section* cs);
void UTL_critical_section_unlock(UTL_critical_section* cs);

void UTL_message_queue_create(UTL_message_queue** out_queue);
void UTL_message_queue_destroy(UTL_message_queue* queue);
void UTL_message_queue_write(UTL_message_queue* queue, void* message);
// wait_ms < 0 waits until a message comes. Otherwise nullptr is returned when none arrives in
// time.
void* UTL_message_queue_read(UTL_message_queue* queue, int wait_ms);
