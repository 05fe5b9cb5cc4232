#pragma once
// Signs the files of a list ahead of the caller on worker threads, one per processor, so that the
// caller can walk the list in order and mostly find each signature ready.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "installer/core/signature_memory.h"
#include "io/md5.h"

// What the examination learns of one file.
struct signed_file_struct {
	std::string sig = "NONE";  // as calc_file_digest gives it; "NONE" when the file has none
	bool special = false;      // a FIFO, socket or device (never opened)
	bool remembered = false;   // the signature came from the memory, the file unread
	bool stamped = false;      // stamp holds what the file was before it was signed
	file_stamp_struct stamp;
};

class sign_ahead_class {
public:
	// path_of(i) names file i; it is called from the workers and must only read. A file the memory
	// (when given) recalls with its stamp unchanged is not read. Files read are signed by `kind`.
	sign_ahead_class(size_t count, std::function<std::string(size_t)> path_of, const sig_memory_class* memory = nullptr,
	                 digest_kind kind = digest_kind::md5);
	~sign_ahead_class();
	sign_ahead_class(const sign_ahead_class&) = delete;
	sign_ahead_class& operator=(const sign_ahead_class&) = delete;

	// The signature of file i as calc_file_digest would give it, or as the memory recalls it. Files are taken in order, each once.
	signed_file_struct take(size_t i);

private:
	enum { window = 1024 }; // how far the workers may run ahead of the caller
	// A slot is pending until a worker has looked at its file; awaited while the caller waits for it.
	enum { slot_pending, slot_awaited, slot_signed, slot_unsigned, slot_special, slot_for_caller };
	struct slot_struct {
		std::atomic<int> state{slot_pending};
		std::string sig;
		bool remembered = false;
		bool stamped = false;
		file_stamp_struct stamp;
		std::string log; // what signing logged on the worker, for the caller to write
	};

	void work();
	void sign(size_t i, slot_struct& s);

	size_t count;
	std::function<std::string(size_t)> path_of;
	const sig_memory_class* memory;
	digest_kind kind;
	std::unique_ptr<slot_struct[]> slots;
	std::atomic<size_t> next_claim{0};
	std::atomic<size_t> taken{0};
	std::atomic<int> ahead_waiters{0}; // workers waiting for the caller to take files
	std::atomic<bool> stopping{false};
	std::vector<std::thread> workers;
};
