// Dies of an access violation two calls deep, for the crash log of the Windows programs.
#include "platform/sys_crash.h"

int* volatile nowhere = nullptr;

[[gnu::noinline]] void write_through_null()
{
	*nowhere = 1;
	asm volatile("" ::: "memory");
}

[[gnu::noinline]] void caller_of_the_crash()
{
	write_through_null();
	asm volatile("" ::: "memory");
}

int main()
{
	UTL_debug_init();
	caller_of_the_crash();
	return 0;
}
