#pragma once
// A value each thread has its own of, made on its first use in the thread and destroyed when the thread
// ends: what a thread_local object with a destructor would be, kept in the system's thread slots because
// such a destructor may run after the object's storage was freed (a Windows toolchain's emulated thread
// storage), corrupting the heap at every worker's end.
#include "platform/sys_threads.h"

template <class T>
class per_thread_class {
public:
	T& get()
	{
		void* value = sys_thread_slot_get(slot);
		if (!value) sys_thread_slot_set(slot, value = new T());
		return *static_cast<T*>(value);
	}

private:
	int slot = sys_thread_slot_make([](void* value) { delete static_cast<T*>(value); });
};
