/*
 * Runs Win32 threads behind the program's thread interface, and keeps per-thread values in
 * fibre-local slots. Each thread gets a heap record that carries its body and argument into
 * run_thread and its result back to sys_thread_join.
 */
#include "platform/sys_threads.h"

#include <windows.h>

struct sys_thread_struct {
	HANDLE thread;
	sys_thread_body body;
	void* arg;
	// The result is written by the thread and read only after join sees it ended.
	void* result = nullptr;
};

static DWORD WINAPI run_thread(void* param)
{
	sys_thread_struct* t = static_cast<sys_thread_struct*>(param);
	t->result = t->body(t->arg);
	return 0;
}

sys_thread_struct* sys_thread_start(sys_thread_body body, void* arg, uint64_t& id, int& err)
{
	// The handle is filled in after creation; run_thread reads only body, arg and result.
	sys_thread_struct* t = new sys_thread_struct{nullptr, body, arg};
	DWORD thread_id = 0;
	t->thread = CreateThread(nullptr, 0, run_thread, t, 0, &thread_id);
	if (!t->thread) {
		err = int(GetLastError());
		delete t;
		return nullptr;
	}
	id = thread_id;
	return t;
}

bool sys_thread_join(sys_thread_struct* thread, int seconds, void*& result)
{
	// The wait is in milliseconds; for example, 5 seconds waits 5000 ms.
	bool ended = WaitForSingleObject(thread->thread, DWORD(seconds) * 1000) == WAIT_OBJECT_0;
	result = ended ? thread->result : nullptr;
	CloseHandle(thread->thread);
	if (ended) delete thread; // else the thread still reads its record; it stays with it
	return ended;
}

void sys_thread_exit(void*) { ExitThread(0); }

// Fibre slots take a function called when the thread ends, which thread slots do not.
int sys_thread_slot_make(void (*destroy)(void*))
{
	DWORD slot = FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(destroy));
	// Returns -1 when no slot is left.
	return slot == FLS_OUT_OF_INDEXES ? -1 : int(slot);
}

void* sys_thread_slot_get(int slot) { return FlsGetValue(DWORD(slot)); }
void sys_thread_slot_set(int slot, void* value) { FlsSetValue(DWORD(slot), value); }

uint64_t sys_current_thread_id() { return GetCurrentThreadId(); }

int sys_processor_count()
{
	DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
	// A failed count returns 0, which is taken as one processor.
	return n > 0 ? int(n) : 1;
}

uint64_t sys_pin_to_first_processor()
{
	DWORD_PTR process = 0, system = 0;
	GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
	// Pins the calling thread to processor 0 and returns the process's mask as it stood before.
	SetThreadAffinityMask(GetCurrentThread(), 1);
	return uint64_t(process);
}
