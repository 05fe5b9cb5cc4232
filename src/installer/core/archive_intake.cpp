#include "installer/core/archive_intake.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "io/archive_read.h"
#include "io/files.h"
#include "io/zip_stream.h"
#include "runtime/diag_log.h"

static const size_t block_size = 1 << 18;
// Fewer bytes than this wait for the next pass: a worker woken for each receive would cost more than it
// does.
static const uint64_t least_step = 1 << 17;

// Blocks of ended downloads, kept for the next ones: fresh memory costs the kernel a fault and a zeroed
// page for every 4 KB the first time it is written. A block goes back on a worker as well.
static const size_t spare_cap = 16;
static std::mutex spare_lock;
static std::vector<std::unique_ptr<char[]>> spare_blocks;

static std::unique_ptr<char[]> new_block()
{
	{
		std::lock_guard<std::mutex> hold(spare_lock);
		if (!spare_blocks.empty()) {
			std::unique_ptr<char[]> bytes = std::move(spare_blocks.back());
			spare_blocks.pop_back();
			return bytes;
		}
	}
	// Not zeroed: each byte of a block is written before it is read.
	return std::make_unique_for_overwrite<char[]>(block_size);
}

static void give_back(std::unique_ptr<char[]> bytes)
{
	std::lock_guard<std::mutex> hold(spare_lock);
	if (spare_blocks.size() < spare_cap) spare_blocks.push_back(std::move(bytes));
}

archive_intake_class::archive_intake_class(const std::string& spool_, bool resumable_, const std::string& out_directory_,
                                           const one_file_struct& expect_, bool one_pass_)
	: spool(spool_), resumable(resumable_), one_pass(one_pass_), out_directory(out_directory_), expect(expect_)
{
}

archive_intake_class::~archive_intake_class()
{
	settle(-1);
	if (file) fclose(file);
}

bool archive_intake_class::settle(int ms)
{
	if (call && THREAD_finish_call(call, ms)) {
		call = nullptr;
		collect();
	}
	return !call;
}

int archive_intake_class::begin(int from_)
{
	settle(-1);
	drop_blocks();
	from = first = received = handed = processed = uint64_t(from_);
	replay_due = from > 0;
	pass.reset();
	if (one_pass) pass = std::make_unique<zip_stream_class>(out_directory, expect, expect.archive_name);
	if (file) fclose(file);
	file = nullptr;
	spilled = !pass;
	// An archive kept whole goes to the spool from its first byte: a spool that cannot be written fails now.
	return spilled ? open_spool() : 0;
}

bool archive_intake_class::kept_whole() const { return spilled && (!pass || pass->unsuited()); }

int archive_intake_class::open_spool()
{
	if (file) return 0;
	errno = 0;
	// A whole answer starts the spool over; the rest of a file is appended to what it holds.
	file = fopen(spool.c_str(), from > 0 ? "ab" : "wb");
	if (!file) return errno ? errno : EIO;
	// Unbuffered: what is written is in the file even after a kill, for a later run to go on from.
	setvbuf(file, nullptr, _IONBF, 0);
	return 0;
}

int archive_intake_class::write_out(const char* data, size_t size)
{
	if (int err = open_spool()) return err;
	errno = 0;
	return fwrite(data, 1, size, file) == size ? 0 : errno ? errno : ENOSPC;
}

int archive_intake_class::take(const char* data, size_t size)
{
	for (size_t n = 0; size > 0; data += n, size -= n) {
		char* into = room(n);
		if (!into) { // kept whole: nothing for the pass
			received += size;
			return write_out(data, size);
		}
		n = std::min(size, n);
		memcpy(into, data, n);
		if (int err = filled(n)) return err;
	}
	return 0;
}

char* archive_intake_class::room(size_t& size)
{
	if (kept_whole()) return nullptr;
	if (blocks.empty() || blocks.back().size == block_size) blocks.push_back({new_block(), 0});
	block_struct& b = blocks.back();
	size = block_size - b.size;
	return b.bytes.get() + b.size;
}

int archive_intake_class::filled(size_t size)
{
	block_struct& b = blocks.back();
	const char* data = b.bytes.get() + b.size;
	b.size += size;
	received += size;
	if (spilled) return write_out(data, size);
	return received - from > intake_memory ? spill() : 0;
}

// From here on the part holds every byte: what memory held goes there now.
int archive_intake_class::spill()
{
	spilled = true;
	for (const block_struct& b : blocks)
		if (int err = write_out(b.bytes.get(), b.size)) return err;
	drop_processed();
	return 0;
}

// Blocks the pass is done with go, once the part holds them or the download is whole; a zip kept whole
// needs none of them.
void archive_intake_class::drop_processed()
{
	const bool unsuited = pass && pass->unsuited();
	if (!spilled && !whole) return;
	uint64_t done = unsuited ? received : processed;
	while (!blocks.empty() && first + blocks.front().size <= done && (unsuited || blocks.size() > 1 || whole)) {
		first += blocks.front().size;
		give_back(std::move(blocks.front().bytes));
		blocks.pop_front();
	}
}

void archive_intake_class::drop_blocks()
{
	for (block_struct& b : blocks) give_back(std::move(b.bytes));
	blocks.clear();
}

void archive_intake_class::collect()
{
	processed = handed;
	if (step_code && !refused) refused = step_code; // its reason was taken on the worker

	if (pass && pass->unsuited() && !spilled) spill();
	drop_processed();
}

// The pool's step: the part's first bytes when a resumed answer began, then what memory holds.
void* archive_intake_class::step_job(void* arg)
{
	archive_intake_class& in = *static_cast<archive_intake_class*>(arg);
	in.step_code = in.run_step();
	if (in.step_code) in.reason = archive_failure_reason(in.step_code);
	in.log += diag_log_take_held();
	return nullptr;
}

int archive_intake_class::run_step()
{
	if (step_replays)
		if (int err = replay()) return err;
	for (const auto& [data, size] : step)
		if (int err = pass->feed(data, size)) return err;
	return 0;
}

int archive_intake_class::replay()
{
	sys_file_class part;
	if (int err = open_for_reading(spool, part)) return set_err_loc(err);
	std::vector<char> buf(block_size);
	for (uint64_t at = 0; at < from;) {
		size_t got = 0;
		if (int err = part.read_at(at, buf.data(), size_t(std::min<uint64_t>(block_size, from - at)), got)) return set_err_loc(err);
		if (got == 0) return set_err_loc(EIO); // the part is shorter than it was
		if (int err = pass->feed(buf.data(), got)) return err;
		at += got;
	}
	return 0;
}

void archive_intake_class::hand_to_pool()
{
	step.clear();
	uint64_t at = first;
	for (const block_struct& b : blocks) {
		uint64_t end = at + b.size;
		if (end > handed) step.emplace_back(b.bytes.get() + (handed > at ? handed - at : 0), size_t(end - std::max(handed, at)));
		at = end;
	}
	step_replays = replay_due;
	replay_due = false;
	handed = received;
}

void archive_intake_class::advance()
{
	settle(0);
	if (call || refused || !pass || pass->unsuited()) return;
	if (received - handed < least_step && !replay_due) return;
	hand_to_pool();
	call = THREAD_start_call(step_job, this);
}

void archive_intake_class::abandon(bool keep)
{
	settle(-1);
	if (keep && resumable && !spilled) spill();
	if (file) fclose(file);
	file = nullptr;
	drop_blocks();
	pass.reset();
}

bool archive_intake_class::finish_on_worker(int& code)
{
	whole = true;
	code = refused;
	if (!code && pass && !pass->unsuited()) {
		hand_to_pool();
		code = run_step();
		if (!code) code = pass->finish();
	}
	if (code) reason = archive_failure_reason(code);
	if (pass && pass->unsuited() && !spilled) code = spill();
	if (file) fclose(file);
	file = nullptr;
	drop_blocks();
	return code || (pass && !pass->unsuited());
}
