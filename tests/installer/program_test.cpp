// The destination named on the command line, and recognising an existing installation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "installer/program.h"
#include "installer/core/install_state.h"
#include "support/sandbox.h"

namespace {

TEST(destination, the_one_word_that_is_not_an_option_names_the_folder_made_absolute)
{
	sandbox_class box;
	char before[PATH_MAX];
	ASSERT_NE(getcwd(before, sizeof before), nullptr);
	// Working inside the sandbox makes relative arguments resolve there.
	ASSERT_EQ(chdir(box.root.c_str()), 0);
	const std::pair<std::vector<std::string>, std::string> cases[] = {
		{{}, ""},
		{{""}, ""},
		{{"/home/u/Velmora  9"}, "/home/u/Velmora  9/"},
		{{"/games/V9/"}, "/games/V9/"},
		{{"Games -old/Velmora 9"}, box.path("Games -old/Velmora 9/")},
		{{"../up/./V9"}, std::filesystem::path(box.root).parent_path().parent_path().string() + "/up/V9/"},
	};
	for (const auto& [args, dest] : cases) EXPECT_EQ(destination_from_args(args), dest) << (args.empty() ? "" : args[0]);
	// The old working directory is restored so later tests are not affected.
	ASSERT_EQ(chdir(before), 0);
}

TEST(path_is_to_a_sim, needs_all_four_folders_by_name_part)
{
	sandbox_class box;
	install_state.dest_dir_path = box.path("sim/");
	EXPECT_EQ(path_is_to_a_sim(), 0) << "a missing folder";
	for (const char* f : {"sim/Airfoils old/x", "sim/Instructions/x", "sim/Output/x"}) box.write(f, "");
	// A file named Resources does not count as the folder.
	box.write("sim/Resources", "a file does not count");
	EXPECT_EQ(path_is_to_a_sim(), 0);
	// A folder name only has to contain the word, so "My Resources" completes the set.
	box.write("sim/My Resources/x", "");
	EXPECT_EQ(path_is_to_a_sim(), 1);
	box.write("sim2/AirfoilsInstructionsOutputResources/x", "");
	install_state.dest_dir_path = box.path("sim2/");
	EXPECT_EQ(path_is_to_a_sim(), 1) << "one folder may hold all four names";
}

} // namespace
