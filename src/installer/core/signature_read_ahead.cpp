#include "installer/core/signature_read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/files.h"
#include "io/md5.h"
#include "runtime/threads.h"
#include "runtime/diag_log.h"

sign_ahead_class::sign_ahead_class(size_t count_in, std::function<std::string(size_t)> path_of_in,
                                   const sig_memory_class* memory_in, digest_kind kind_in)
	: count(count_in), path_of(std::move(path_of_in)), memory(memory_in), kind(kind_in), slots(new slot_struct[window])
{
	size_t n = std::min<size_t>(std::max(1, UTL_count_processors()), count);
	for (size_t k = 0; k < n; ++k) workers.emplace_back([this] { work(); });
}

sign_ahead_class::~sign_ahead_class()
{
	stopping = true;
	taken.fetch_add(window);
	taken.notify_all();
	for (std::thread& t : workers) t.join();
}

void sign_ahead_class::work()
{
	while (!stopping) {
		size_t i = next_claim.fetch_add(1);
		if (i >= count) return;
		// The slot is free once the caller has taken the file that used it before.
		for (size_t t = taken; i >= t + window; t = taken) {
			if (stopping) return;
			++ahead_waiters;
			taken.wait(t);
			--ahead_waiters;
		}
		if (stopping) return;
		sign(i, slots[i % window]);
	}
}

// A worker signs readable regular files with plain paths, and knows that a missing or empty file
// has no signature. Everything else goes back to the caller, so that odd files and bad paths are
// handled on the main thread as they would be without the workers.
void sign_ahead_class::sign(size_t i, slot_struct& s)
{
	std::string path = path_of(i);
	bool plain = path.size() <= max_path_len && !strpbrk(path.c_str(), "\\:");
	sys_status_struct st;
	int found = plain ? file_status(path, st) : -1;
	bool regular = found == 0 && st.kind == sys_kind::file;
	int state = slot_for_caller;
	// Taken before the file is read: a change while it is read then shows at the next examination.
	s.stamped = regular && st.size > 0;
	if (s.stamped) s.stamp = stamp_of(st);
	s.remembered = s.stamped && memory && memory->recall(path, s.stamp, s.sig);
	if (s.remembered)
		state = slot_signed;
	else if ((found == ENOTDIR || (found == 0 && st.kind == sys_kind::missing)) || (regular && st.size == 0))
		state = slot_unsigned;
	else if (found == 0 && (st.kind == sys_kind::special || st.kind == sys_kind::link))
		state = slot_special;
	else if (regular && calc_file_digest(path, kind, s.sig) == 0)
		state = slot_signed;
	s.log = diag_log_take_held();
	if (s.state.exchange(state) == slot_awaited) s.state.notify_one();
}

signed_file_struct sign_ahead_class::take(size_t i)
{
	slot_struct& s = slots[i % window];
	int state = slot_pending;
	if (s.state.compare_exchange_strong(state, slot_awaited)) state = slot_awaited;
	for (; state == slot_awaited; state = s.state) s.state.wait(slot_awaited);
	diag_log << s.log;
	signed_file_struct got;
	got.special = state == slot_special;
	if (state == slot_signed) {
		got.sig = s.sig;
		got.remembered = s.remembered;
		got.stamped = s.stamped;
		got.stamp = s.stamp;
	} else if (state == slot_for_caller && calc_file_digest(path_of(i), kind, got.sig) != 0) {
		got.special = is_special_file(path_of(i));
	}
	s.state = slot_pending;
	taken = i + 1;
	if (ahead_waiters) taken.notify_all();
	return got;
}
