/*
 * Keeps one scratch folder per process, made on first use, into which inputs are written as files
 * and to which HOME, XDG_CONFIG_HOME and TMPDIR point. Readers run through fuzz_on_worker on a
 * fresh thread that is joined before the target goes on, after which the alerts held by the thread
 * layer are discarded. fuzz_decode adds a decode buffer shared by all inputs and picks the format
 * and span from the input's size.
 */
#include "fuzz_support.h"

#include <GL/gl.h>
#include <pthread.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

#include "io/mapped_text.h"
#include "runtime/worker_pool.h"
#include "runtime/cmdline.h"
#include "runtime/diag_log.h"
#include "textures/image_utils.h"

namespace fs = std::filesystem;

static std::string scratch_root;

static void remove_scratch()
{
	std::error_code ec;
	fs::remove_all(scratch_root, ec);
}

static const std::string& scratch()
{
	// Built once by the static's initializer, so later calls reuse the same folder; the
	// environment, the --fps_test option, the log and the thread layer are set up here too.
	static const std::string root = [] {
		std::string templ = (fs::temp_directory_path() / "velmora-fuzz-XXXXXX").string();
		if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
		std::string dir = templ + "/";
		scratch_root = dir;
		// Registered only after scratch_root holds the folder, so remove_scratch deletes it at
		// process exit.
		atexit(remove_scratch);
		for (const char* sub : {"home/.config/", "tmp/"}) fs::create_directories(dir + sub);
		setenv("HOME", (dir + "home").c_str(), 1);
		setenv("XDG_CONFIG_HOME", (dir + "home/.config").c_str(), 1);
		setenv("TMPDIR", (dir + "tmp").c_str(), 1);
		cmdline.options["--fps_test"] = "";
		diag_log.open("/dev/null");
		THREAD_init();
		return dir;
	}();
	return root;
}

std::string fuzz_path(const std::string& rel) { return scratch() + rel; }

std::string fuzz_file(const std::string& rel, const uint8_t* data, size_t size)
{
	std::string path = fuzz_path(rel);
	fs::create_directories(fs::path(path).parent_path());
	std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
	return path;
}

std::string fuzz_empty_folder(const std::string& rel)
{
	std::string path = fuzz_path(rel);
	// Removing and then creating leaves the folder empty even when an earlier input filled it.
	fs::remove_all(path);
	fs::create_directories(path);
	return path.back() == '/' ? path : path + "/";
}

static void* run_body(void* body)
{
	(*static_cast<const std::function<void()>*>(body))();
	return nullptr;
}

void fuzz_on_worker(const std::function<void()>& body)
{
	scratch();
	pthread_t thread;
	// The const_cast only carries the pointer through pthread's void* argument; run_body calls the
	// function without changing it.
	if (pthread_create(&thread, nullptr, run_body, const_cast<std::function<void()>*>(&body)) != 0) abort();
	pthread_join(thread, nullptr);
	THREAD_discard_exceptions();
}

static void expect_only(const std::string& folder, const std::set<std::string>& names)
{
	for (const fs::directory_entry& e : fs::directory_iterator(folder))
		if (!names.count(e.path().filename().string())) __builtin_trap();
}

void fuzz_expect_nothing_beside(const std::string& rel, const std::string& inside)
{
	// The top may hold only the three folders the helpers make and `rel`.
	expect_only(fuzz_path(""), {"home", "tmp", "in", rel});
	expect_only(fuzz_path(rel), {inside});
}

void fuzz_decode(const std::string& rel, const uint8_t* data, size_t size, const fuzz_decoder& read)
{
	// Static, so the TEX_max_image_bytes buffer is allocated once per process and reused by every
	// input.
	static std::vector<unsigned char> storage(TEX_max_image_bytes);
	static const unsigned formats[] = {GL_RGBA, GL_RGB, GL_ALPHA};
	const std::string path = fuzz_file(rel, data, size);
	fuzz_on_worker([&] {
		xmap_class file(path);
		unsigned char* buffer = storage.data();
		// For example, a size of 10 picks formats[10 % 3 = 1], GL_RGB, and a span flag of 10 / 3 =
		// 3, 3 % 2 = 1; a size of 7 gives GL_RGB with a span of 0.
		read(path, file, buffer, formats[size % 3], int(size / 3 % 2));
	});
}
