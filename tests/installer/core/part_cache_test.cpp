// The cache of partial downloads: what no run will finish is swept out.
#include "installer/core/part_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace {

const std::string folder = "home/.cache/velmora/";

// A file of the cache, last changed a day before the keep time ran out.
void put_stale(const sandbox_class& sb, const std::string& name)
{
	sb.write(folder + name, "x");
	time_t then = time(nullptr) - time_t(part_keep_days + 1) * 24 * 3600;
	const timespec times[2] = {{then, 0}, {then, 0}};
	utimensat(AT_FDCWD, sb.path(folder + name).c_str(), times, 0);
}

std::string key(char first) { return first + std::string("123456789abcdef0123456789abcdef"); }

} // namespace

// At a run's first claim, parts and validators untouched for longer than the keep time go, unless
// another run holds the part; newer parts, and files that are no parts, stay.
TEST(part_cache, the_first_claim_sweeps_out_stale_parts)
{
	sandbox_class sb;
	put_stale(sb, key('a') + ".zip");
	put_stale(sb, key('a') + ".zip.valid");
	put_stale(sb, key('b') + ".7z.valid"); // its part is gone already
	put_stale(sb, key('c') + ".zip");
	sb.write(folder + key('d') + ".zip", "x");
	sb.write(folder + key('d') + ".zip.valid", "\"v1\"\n");
	put_stale(sb, "signatures-" + key('e') + ".txt");
	int other_run = open(sb.path(folder + key('c') + ".zip").c_str(), O_RDONLY);
	ASSERT_EQ(flock(other_run, LOCK_EX | LOCK_NB), 0);

	http_resume_struct resume;
	EXPECT_NE(part_claim(0, "mirror.example", "/v/f.zip", key('f'), ".zip", resume), "");
	part_release(0, false);
	close(other_run);

	EXPECT_FALSE(sb.exists(folder + key('a') + ".zip"));
	EXPECT_FALSE(sb.exists(folder + key('a') + ".zip.valid"));
	EXPECT_FALSE(sb.exists(folder + key('b') + ".7z.valid"));
	EXPECT_TRUE(sb.exists(folder + key('c') + ".zip"));
	EXPECT_TRUE(sb.exists(folder + key('d') + ".zip"));
	EXPECT_TRUE(sb.exists(folder + key('d') + ".zip.valid"));
	EXPECT_TRUE(sb.exists(folder + "signatures-" + key('e') + ".txt"));
}
