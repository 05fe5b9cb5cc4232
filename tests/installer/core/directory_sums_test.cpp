// The list of SHA-256 signatures beside the directory file: taken whole, or refused with the line that
// is wrong and then no list at all.
#include <gtest/gtest.h>

#include "installer/core/directory_sums.h"

namespace {

const std::string md5(32, 'a'), sha(64, 'b'), head = "I\n900 version\nSHA256\n\n";

TEST(directory_sums, a_list_is_taken_whole_or_not_at_all)
{
	struct {
		std::string text;
		// The cases show what is refused: a 901 header, a size that is not a number or is
		// negative, a short MD5, an uppercase SHA-256, a FILE with no name and an unknown SIZE
		// keyword.
		const char* problem; // empty when taken
	} cases[] = {
		{head + "DIR Velmora 9/A/\r\nFILE 5 " + md5 + " " + sha + " a b.txt\r\n", ""},
		{"I\n901 version\nSHA256\n", "line 2 of"},
		{head + "FILE x " + md5 + " " + sha + " a\n", "line 5 of"},
		{head + "FILE -5 " + md5 + " " + sha + " a\n", "line 5 of"},
		{head + "FILE 5 " + md5.substr(1) + " " + sha + " a\n", "line 5 of"},
		{head + "FILE 5 " + md5 + " " + std::string(64, 'B') + " a\n", "line 5 of"},
		{head + "FILE 5 " + md5 + " " + sha + "\n", "line 5 of"},
		{head + "DIR V/\nSIZE 5\n", "line 6 of"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.text);
		std::string problem = directory_sums.parse(c.text);
		// rfind(prefix, 0) == 0 holds when the problem text starts with the expected words; an
		// empty expectation matches any text, so the checks on the next lines settle those cases.
		EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
		EXPECT_EQ(directory_sums.present(), !*c.problem);
		// The first case gives the name "a b.txt" with a space and a CR LF line end; after any
		// refusal no entry is found, even one from a line before the bad one.
		EXPECT_EQ(directory_sums.by_md5("Velmora 9/A/a b.txt", md5) != nullptr, !*c.problem);
	}
	// The same path appears twice with different signatures, and each entry can be looked up by
	// either of its own signatures.
	ASSERT_EQ(directory_sums.parse(head + "DIR Velmora 9/A/\nFILE 5 " + md5 + " " + sha + " a.txt\nFILE 7 " + std::string(32, 'c') + " " +
	                               std::string(64, 'd') + " a.txt\n"),
	          "");
	EXPECT_EQ(directory_sums.by_sha256("Velmora 9/A/a.txt", std::string(64, 'd'))->md5, std::string(32, 'c'));
	EXPECT_EQ(directory_sums.by_md5("Velmora 9/A/a.txt", md5)->size, 5u);
	EXPECT_EQ(directory_sums.by_sha256("Velmora 9/B/a.txt", sha), nullptr);
	// Empty text is not a problem, but it leaves no list.
	EXPECT_EQ(directory_sums.parse(""), "");
	EXPECT_FALSE(directory_sums.present());
}

} // namespace
