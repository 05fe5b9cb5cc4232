#pragma once
// An archive a stream downloads, unpacked while it arrives: the received bytes go from the connection to
// the pool, which feeds them to the one-pass unpacker (io/zip_stream.h), so the file is written and
// signed while the transfer goes on and the archive is never read back. Only what a later try needs to
// go on from is kept on disk: an archive up to intake_memory stays in memory and is written to its part
// only when its transfer fails; beyond that, its bytes go to the part as they come. A 7z archive, or a
// zip the one pass does not read, is kept whole in its file and unpacked from there as before.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/replace_file.h"
#include "net/http.h"
#include "runtime/worker_pool.h"

class zip_stream_class;

constexpr uint64_t intake_memory = 2 << 20; // the most bytes of a download kept in memory for a later try
constexpr uint64_t intake_backlog = 1 << 20; // the most bytes waiting for the pool before the stream stops reading

class archive_intake_class : public body_sink_class {
public:
	// The download goes to `spool` (its part in the cache when `resumable`, else a temporary archive) as
	// far as it is kept on disk; the file it holds to `out_directory` as `expect` says. A zip archive is
	// read in one pass (`one_pass`), any other kept whole.
	archive_intake_class(const std::string& spool, bool resumable, const std::string& out_directory, const one_file_struct& expect,
	                     bool one_pass);
	~archive_intake_class() override;
	archive_intake_class(const archive_intake_class&) = delete;
	archive_intake_class& operator=(const archive_intake_class&) = delete;

	int begin(int from) override;
	int take(const char* data, size_t size) override;
	char* room(size_t& size) override;
	int filled(size_t size) override;

	// Main thread, while the download runs: collects the pool's last step and hands it what came since.
	void advance();
	// The pool refused the archive while it arrived (or could not write the file): the code, else 0;
	// `reason` and `log` hold the words.
	int refusal() const { return refused; }
	// More waits for the pool than the stream may hold: the connection is not read meanwhile.
	bool full() const { return received - handed > intake_backlog; }
	// Waits up to `ms` for the pool's step in flight; true when none is.
	bool settle(int ms);
	// The transfer failed or was ended: what a later try can go on from is written to the part when
	// `keep`, the rest dropped.
	void abandon(bool keep);
	// The download is whole; then, on a worker once settled: unpacks what remains and checks the file.
	// True when that decided the archive (`code`, 0 when the file is in place); false when it is kept whole
	// in the spool, to be unpacked from there.
	bool finish_on_worker(int& code);

	const std::string spool;
	std::string reason, log;

private:
	void hand_to_pool();
	void collect();
	int run_step();
	int replay();
	int spill();
	int open_spool();
	int write_out(const char* data, size_t size);
	void drop_processed();
	void drop_blocks();
	bool kept_whole() const;
	static void* step_job(void* arg);

	const bool resumable, one_pass;
	const std::string out_directory;
	const one_file_struct expect;
	std::unique_ptr<zip_stream_class> pass; // null for an archive kept whole
	struct block_struct {
		std::unique_ptr<char[]> bytes;
		size_t size = 0;
	};
	std::deque<block_struct> blocks; // the body from `first` on, as far as it is held in memory
	uint64_t first = 0, received = 0, handed = 0, processed = 0; // offsets in the file
	uint64_t from = 0;          // the bytes the part held before this answer
	bool replay_due = false;    // those bytes are still to be fed to the pass
	FILE* file = nullptr;       // the spool, opened when the first byte goes there (an archive kept whole: at once)
	bool spilled = false;       // every byte from `first` on goes to the spool as it comes
	bool whole = false;
	int refused = 0;
	THREAD_call* call = nullptr;
	std::vector<std::pair<const char*, size_t>> step; // what the pool's step in flight feeds
	bool step_replays = false;
	int step_code = 0;
};
