#pragma once
// Threads as the system makes them: started, joined within a time, ended from inside, and the main
// thread tied to one processor.
#include <cstdint>
#include <string>

typedef void* (*sys_thread_body)(void*);
struct sys_thread_struct;

// A new thread running body(arg); null with the system's error number in `err` when none could start.
sys_thread_struct* sys_thread_start(sys_thread_body body, void* arg, uint64_t& id, int& err);
// Waits up to `seconds` for the thread to end and lets its handle go. False when it still ran (it is
// then left to end on its own).
bool sys_thread_join(sys_thread_struct* thread, int seconds, void*& result);
// Ends the calling thread, unwinding its stack.
[[noreturn]] void sys_thread_exit(void* value);
uint64_t sys_current_thread_id();
// A slot in which each thread keeps a value of its own, null until it sets one; when a thread ends, its
// value goes to `destroy`. The system runs that, where a C++ thread_local object's destructor may run
// after its storage is gone (a Windows toolchain's emulated thread storage). The system has some
// hundreds; the program makes a few, once.
int sys_thread_slot_make(void (*destroy)(void*));
void* sys_thread_slot_get(int slot);
void sys_thread_slot_set(int slot, void* value);
int sys_processor_count();
// Ties the calling thread to the first processor; the processors it could run on before, as a mask.
uint64_t sys_pin_to_first_processor();
