/*
 * Runs the worker pool and carries failures from workers to the main thread. THREAD_init records
 * the main thread and makes three queues: warnings, fatal failures and calls. THREAD_make_workers
 * starts one worker per processor, each reading call_queue. THREAD_start_call hands a THREAD_call
 * to the workers, or runs it at once when there are none. THREAD_finish_call waits on its
 * done_token and puts the call on a free list for reuse. Worker failures are queued as copies of
 * exce_class and reported on the main thread by THREAD_check_exception. THREAD_shutdown stops,
 * joins and frees everything.
 */
#include "runtime/worker_pool.h"
#include "runtime/source_place.h"

#include <cstdint>
#include <exception>

#include "platform/sys_threads.h"
#include "runtime/cmdline.h"
#include "runtime/alert.h"
#include "runtime/diag_log.h"

THREAD_ogl_struct THREAD_ogl;

static UTL_thread_id main_thread;
static int threads_inited = 0;
static UTL_message_queue* warn_exce = nullptr;
static UTL_message_queue* quit_exce = nullptr;
static UTL_message_queue* call_queue = nullptr;
static THREAD_call* free_calls = nullptr;
static UTL_critical_section free_calls_lock;
static intptr_t next_cookie = 1; // a cookie is never 0, which a queue read gives when nothing came
static std::vector<UTL_thread_handle> worker_threads;
static std::vector<UTL_thread_handle> worker_threads_join;
static std::vector<UTL_thread_id> worker_threads_id;

// Each worker leaves its loop on reading this value, which differs from every call pointer and
// cookie.
static void* const end_of_work = reinterpret_cast<void*>(intptr_t(-1));

exce_class::exce_class(const std::string& c1, const std::string& c2, const std::string& c3, const std::string& c4,
                       int quit, source_place where)
	: c1_(c1), c2_(c2), c3_(c3), c4_(c4), where_(where), quit_(quit)
{
}

void exce_class::Report() const
{
	// On the main thread, or before THREAD_init, the alert is raised directly.
	if (!threads_inited || THREAD_is_main_thread()) {
		raise_alert(0, c1_, c2_, c3_, c4_, quit_, where_);
		return;
	}
	// Reached when Report runs on a worker: the failure is logged, finish runs if set, and the
	// process exits.
	diag_log << "EXCEPTION REPORTED FROM THREAD!!  File: " << alert_unit(where_) << ", line " << where_.line() << ".\n";
	diag_log << c1_ << "\n" << c2_ << "\n" << c3_ << "\n" << c4_ << "\n";
	diag_log.flush();
	if (alert_shell.finish) alert_shell.finish(1);
	exit(0);
}

static void lock_main_thread_to_first_processor()
{
	uint64_t mask = sys_pin_to_first_processor();
	diag_log << "Thread affinity was " << mask << " is now 1.\n";
}

void THREAD_init()
{
	if (cmdline.has_option("--lock_main_thread")) lock_main_thread_to_first_processor();
	// Recorded before threads_inited is set, so THREAD_is_main_thread is right whenever the layer
	// counts as set up.
	main_thread = UTL_get_current_thread();
	UTL_message_queue_create(&warn_exce);
	UTL_message_queue_create(&quit_exce);
	UTL_message_queue_create(&call_queue);
	threads_inited = 1;
}

int THREAD_is_inited() { return threads_inited; }

int THREAD_is_main_thread() { return UTL_get_current_thread() == main_thread ? 1 : 0; }

// The pool's worker: runs calls until it reads the end value.
static void* xtaskproc(void*)
{
	for (;;) {
		// Blocks until a call or the end value arrives.
		void* m = UTL_message_queue_read(call_queue, -1);
		if (m == end_of_work) return nullptr;
		THREAD_call* call = static_cast<THREAD_call*>(m);
		void* result = call->func(call->param);
		UTL_critical_section_lock(&call->lock);
		// Written under the call's lock before the cookie is posted, so the result is in place
		// when THREAD_finish_call reads the token.
		call->return_value = result;
		UTL_critical_section_unlock(&call->lock);
		UTL_message_queue_write(call->done_token, call->cookie);
	}
}

void THREAD_make_workers()
{
	int count = UTL_count_processors();
	diag_log << "CPU count        : " << count << "\n";
	for (int i = 0; i < count; ++i) {
		UTL_thread_handle h = nullptr, j = nullptr;
		UTL_thread_id id = 0;
		// Workers ask for a GL context, which they get only when THREAD_ogl.begin supplies one.
		THREAD_create(xtaskproc, nullptr, &h, &id, &j, 1);
		worker_threads.push_back(h);
		worker_threads_join.push_back(j);
		worker_threads_id.push_back(id);
	}
}

// Set by a worker that ends itself, whose unwinding passes its launcher's handlers.
static thread_local bool ending_itself = false;

static void* THREAD_launch(void* arg)
{
	THREAD_control_block* cb = static_cast<THREAD_control_block*>(arg);
	if (cb->wants_ogl && !THREAD_ogl.attach(cb->ogl_con)) cb->wants_ogl = 0;
	UTL_thread_func body = cb->func;
	void* ref = cb->ref;
	// The control block is a local of THREAD_create, which returns once this is read, so body and
	// ref are copied first.
	UTL_message_queue_write(cb->queue, nullptr); // the control block may be gone after this
	// Quit level 2 makes the failure fatal when it is sent.
	exce_class failure("", "", "", "", 2);
	try {
		return body(ref);
	} catch (const exce_class& e) {
		failure = e;
		failure.MakeFatal();
	} catch (const std::exception& e) {
		failure = exce_class("Caught an unhandled C++ exception", e.what(), "", "", 2);
	} catch (...) {
		if (ending_itself) throw; // the unwinding of a thread that ends itself must go on to its end
		failure = exce_class("Caught an unhandled unknown exception", "", "", "", 2);
	}
	// With quit level 2 on a worker, this calls UTL_thread_exit, so the return below is not
	// reached there.
	THREAD_send_exception(failure); // ends this thread
	return nullptr;
}

void THREAD_create(UTL_thread_func body, void* arg, UTL_thread_handle* out_handle, UTL_thread_id* out_id,
                   UTL_thread_handle* out_join, int wants_ogl)
{
	void* main_context = wants_ogl && THREAD_ogl.begin ? THREAD_ogl.begin() : nullptr;
	// Only a context that was actually made counts as wanting GL from here on.
	wants_ogl = main_context != nullptr;
	UTL_message_queue* start = nullptr;
	UTL_message_queue_create(&start);
	THREAD_control_block cb{body, arg, start, wants_ogl, main_context};
	UTL_thread_create(THREAD_launch, &cb, out_handle, out_id, out_join);
	// Waits until THREAD_launch has copied what it needs from cb, so cb can go out of scope.
	UTL_message_queue_read(start, -1);
	UTL_message_queue_destroy(start);
	// end is told whether the worker's attach succeeded.
	if (wants_ogl) THREAD_ogl.end(cb.wants_ogl);
}

void THREAD_shutdown()
{
	// One end value per worker. Each worker takes exactly one and returns, so every join below can
	// finish.
	for (size_t i = 0; i < worker_threads.size(); ++i) UTL_message_queue_write(call_queue, end_of_work);
	for (size_t i = 0; i < worker_threads.size(); ++i) {
		void* r = UTL_thread_join(worker_threads[i], worker_threads_join[i]);
		// This value means the join failed, with errno set by UTL_thread_join.
		if (r == end_of_work) diag_log << "Wait on thread for cleanup failed with " << errno << ".\n";
	}
	worker_threads.clear();
	worker_threads_join.clear();
	worker_threads_id.clear();
	UTL_message_queue_destroy(call_queue);
	while (THREAD_call* call = free_calls) {
		free_calls = call->next_free;
		UTL_message_queue_destroy(call->done_token);
		delete call;
	}
	UTL_message_queue_destroy(warn_exce);
	UTL_message_queue_destroy(quit_exce);
	warn_exce = quit_exce = call_queue = nullptr;
	threads_inited = 0;
	diag_log << "Clean exit from threads.\n";
}

THREAD_call* THREAD_start_call(UTL_thread_func func, void* param)
{
	// The cookie is taken under the same lock as the free list, so no two calls get the same
	// cookie.
	UTL_critical_section_lock(&free_calls_lock);
	THREAD_call* call = free_calls;
	if (call) free_calls = call->next_free;
	void* cookie = reinterpret_cast<void*>(next_cookie++);
	UTL_critical_section_unlock(&free_calls_lock);
	if (!call) {
		call = new THREAD_call{};
		UTL_message_queue_create(&call->done_token);
	}
	call->next_free = nullptr;
	call->func = func;
	call->param = param;
	call->return_value = nullptr;
	call->done = 0;
	call->cookie = cookie;
	// With no workers, the call runs on the caller's thread and its token is posted at once, so
	// THREAD_finish_call returns without waiting.
	if (worker_threads.empty()) {
		call->return_value = func(param);
		UTL_message_queue_write(call->done_token, cookie);
	} else {
		UTL_message_queue_write(call_queue, call);
	}
	return call;
}

int THREAD_finish_call(THREAD_call* call, int wait_ms, void** result)
{
	// 0 when the call did not finish within wait_ms. The call stays outstanding and can be
	// finished later.
	if (!UTL_message_queue_read(call->done_token, wait_ms)) return 0;
	UTL_critical_section_lock(&call->lock);
	if (result) *result = call->return_value;
	call->done = 1;
	UTL_critical_section_unlock(&call->lock);
	UTL_critical_section_lock(&free_calls_lock);
	// Once on the free list, the call may be handed out again by the next THREAD_start_call, so
	// the caller must not touch it after this.
	call->next_free = free_calls;
	free_calls = call;
	UTL_critical_section_unlock(&free_calls_lock);
	return 1;
}

void THREAD_send_exception(const exce_class& e)
{
	// Level 1 queues a warning. Level 2 queues a fatal failure and ends a worker. Other levels are
	// not queued.
	if (e.quit_ == 1) {
		UTL_message_queue_write(warn_exce, new exce_class(e));
	} else if (e.quit_ == 2) {
		UTL_message_queue_write(quit_exce, new exce_class(e));
		// On the main thread the failure only waits in its queue until the next
		// THREAD_check_exception.
		if (THREAD_is_main_thread()) return;
		ending_itself = true;
		UTL_thread_exit(nullptr);
	}
}

static void report_all(UTL_message_queue* q)
{
	// A zero wait drains the queue without blocking; each Report may end the process.
	while (void* m = UTL_message_queue_read(q, 0)) {
		exce_class* e = static_cast<exce_class*>(m);
		e->Report();
		delete e;
	}
}

int THREAD_discard_exceptions()
{
	if (!threads_inited) return 0;
	int count = 0;
	// Fatal failures first, then warnings; the count covers both queues.
	for (UTL_message_queue* q : {quit_exce, warn_exce})
		for (; void* m = UTL_message_queue_read(q, 0); ++count) delete static_cast<exce_class*>(m);
	return count;
}

void THREAD_check_exception(int check_all)
{
	if (!threads_inited) return;
	// Fatal failures are reported on every check, warnings only when check_all is set.
	report_all(quit_exce);
	if (check_all) report_all(warn_exce);
}
