// Path convention, well-known folders, file operations, error texts, folder listing, shared output file.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <functional>

#include "io/files.h"
#include "io/md5.h"
#include "io/replace_file.h"
#include "io_fixture.h"
#include "shell/commands.h"

using ::testing::ExitedWithCode;

// Each row pairs an input path with the exact string the function under test must produce; every
// loop prints the input on failure so the failing row is visible.
struct path_case {
	const char* in;
	const char* expected;
};

TEST(path_convention, separators_are_converted_after_the_drive_prefix)
{
	// Backslashes and colons after a drive prefix become slashes, but the prefix's own backslash
	// stays, e.g. "C:\\A\\B:D" gives "C:\\A/B/D". A path starting with "/" is left exactly as is,
	// backslashes and colons included.
	for (path_case c : {path_case{"C:\\A\\B:D", "C:\\A/B/D"}, {"\\\\server\\share", "//server/share"},
	                    {"C:\\", "C:\\"}, {"/home/a\\b:c/", "/home/a\\b:c/"}, {"a\\b:c", "a/b/c"}, {"", ""}}) {
		std::string p = c.in;
		set_path_to_right_dirchars(p);
		EXPECT_EQ(p, c.expected) << c.in;
	}
}

TEST(path_convention, last_component)
{
	// A trailing slash stays with the last folder name ("C:\\A/B/" gives "B/"), a bare drive root
	// comes back whole, and a name without separators is returned unchanged.
	for (path_case c : {path_case{"C:\\A/B/", "B/"}, {"C:\\A/B/c.txt", "c.txt"}, {"C:\\", "C:\\"},
	                    {"c.txt", "c.txt"}, {"", ""}, {"/home/u/f", "f"}, {"/home/u/", "u/"}, {"/f", "f"}}) {
		// out starts non-empty so the test proves the function overwrites its output instead of
		// appending to it.
		std::string out = "junk";
		get_file_with_path(out, c.in);
		EXPECT_EQ(out, c.expected) << c.in;
	}
}

TEST(path_convention, folder_part)
{
	// The folder part keeps its trailing separator; a path that already ends in a slash loses its
	// last folder ("C:\\A/B/" gives "C:\\A/"), while the roots "C:\\" and "/" map to themselves.
	for (path_case c : {path_case{"C:\\A/B/c.txt", "C:\\A/B/"}, {"C:\\A/B/", "C:\\A/"}, {"C:\\A/", "C:\\"},
	                    {"C:\\", "C:\\"}, {"/home/u/f", "/home/u/"}, {"/home/", "/"}, {"/f", "/"}, {"/", "/"}}) {
		std::string out = "junk";
		get_path_with_path(out, c.in);
		EXPECT_EQ(out, c.expected) << c.in;
	}
}

TEST(path_convention, archive_entry_names_must_stay_inside_their_folder)
{
	// ".." is accepted only inside a longer component ("a..b", "..."), "." is accepted, and a
	// drive-letter form counts as inside.
	for (const char* inside : {"a.txt", "A/b.txt", "A/", "a..b/c..", ".../x", "./x", "C:\\x"})
		EXPECT_TRUE(entry_name_stays_inside(inside)) << inside;
	// Empty and absolute names are rejected, as is any ".." component, even one that comes back
	// inside, as in "A/../b".
	for (const char* outside : {"", "/etc/x", "../x", "A/../../x", "A/..", "..", "A/../b"})
		EXPECT_FALSE(entry_name_stays_inside(outside)) << outside;
}

using well_known_folders = io_test;

TEST_F(well_known_folders, come_from_the_environment_with_a_trailing_slash)
{
	std::string out;
	// Each kind's expected folder is a path inside the fixture's box and ends with a slash.
	for (auto [kind, rel] : {std::pair{1, "home/Desktop/"}, {2, "home/"}, {3, "tmp/"}, {4, "home/.config/"}}) {
		get_OS_abs_path(os_folder(kind), out);
		EXPECT_EQ(out, box.path(rel)) << kind;
	}
	get_OS_abs_path(os_folder::program, out);
	// The program folder is the directory of the running executable, resolved through
	// /proc/self/exe.
	EXPECT_EQ(out, std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/");
}

// Without XDG_DESKTOP_DIR the desktop is where the desktop's own record says, if that folder exists.
TEST_F(well_known_folders, the_desktop_follows_user_dirs)
{
	// With the variable unset, only the user-dirs record written below can move the desktop.
	unsetenv("XDG_DESKTOP_DIR");
	// Row one names a folder that exists, so it is used. Row two skips the comment and the other
	// key, but its folder is absent, so the default wins. Row three resolves "$HOME/" to home
	// itself. An empty record gives the default.
	const std::pair<const char*, std::string> cases[] = {
		{"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "home/Schreibtisch/"},
		{"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", "home/Desktop/"}, // missing
		{"XDG_DESKTOP_DIR=\"$HOME/\"\n", "home/"},
		{"", "home/Desktop/"},
	};
	// Writing a file inside Schreibtisch creates that folder, which the first row needs to exist.
	box.write("home/Schreibtisch/x", "");
	std::string out;
	for (const auto& [user_dirs, rel] : cases) {
		box.write("home/.config/user-dirs.dirs", user_dirs);
		get_OS_abs_path(os_folder::desktop, out);
		EXPECT_EQ(out, box.path(rel)) << user_dirs;
	}
}

TEST_F(well_known_folders, unknown_kind_is_fatal)
{
	std::string out;
	// log_to_stderr runs inside the death test so that the fatal message reaches stderr, where
	// EXPECT_EXIT matches it; 5 is not one of the kinds used above.
	EXPECT_EXIT((log_to_stderr(), get_OS_abs_path(os_folder(5), out)), ExitedWithCode(1), "Bad get_OS_abs_path kind!");
}

using file_ops = io_test;

TEST_F(file_ops, delete_file_removes_files_and_only_empty_folders)
{
	box.write("f.txt", "x");
	box.write("full/g.txt", "x");
	std::filesystem::create_directory(box.path("empty"));

	// An empty path is answered with 2 instead of success.
	EXPECT_EQ(delete_file(""), 2);
	EXPECT_EQ(delete_file(box.path("f.txt")), 0);
	EXPECT_FALSE(box.exists("f.txt"));
	// Deleting the same file a second time reports ENOENT, so a repeat is distinguishable from
	// success.
	EXPECT_EQ(delete_file(box.path("f.txt")), ENOENT);
	EXPECT_EQ(delete_file(box.path("empty/")), 0);
	EXPECT_FALSE(box.exists("empty"));
	// A folder with contents is refused with ENOTEMPTY and its file survives.
	EXPECT_EQ(delete_file(box.path("full/")), ENOTEMPTY);
	EXPECT_TRUE(box.exists("full/g.txt"));
	// After the failing calls, sErrFile is expected to name "files".
	EXPECT_STREQ(sErrFile, "files");
}

TEST_F(file_ops, make_folder_creates_one_level)
{
	EXPECT_EQ(make_folder(box.path("new/")), 0);
	EXPECT_TRUE(std::filesystem::is_directory(box.path("new")));
	EXPECT_EQ(make_folder(box.path("new/")), EEXIST);
	// Only one level is made: a missing parent gives ENOENT.
	EXPECT_EQ(make_folder(box.path("a/b/")), ENOENT);
	// Success, 183 and EEXIST all return 0, so an existing folder is not reported; ENOENT and
	// EACCES are reported.
	for (auto [code, shown] : {std::pair{0, 0}, {183, 0}, {EEXIST, 0}, {ENOENT, 1}, {EACCES, 1}})
		EXPECT_EQ(show_make_dir_err(code), shown) << code;
	// show_del_err stays quiet for ENOENT, so deleting an absent file shows nothing.
	EXPECT_EQ(show_del_err(ENOENT), 0);
}

TEST_F(file_ops, unlock_file_gives_the_owner_write_access)
{
	namespace fs = std::filesystem;
	box.write("ro.txt", "x");
	// The file is read-only for everyone; afterwards only the owner's write bit may have been
	// added.
	fs::permissions(box.path("ro.txt"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
	EXPECT_EQ(unlock_file(box.path("ro.txt")), 0);
	EXPECT_EQ(fs::status(box.path("ro.txt")).permissions() & fs::perms::all,
	          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
	EXPECT_EQ(unlock_file(box.path("missing")), ENOENT);
}

TEST_F(file_ops, rename_file_never_replaces_an_existing_target)
{
	box.write("d/a.txt", "a");
	box.write("d/b.txt", "b");
	box.write("d/sub/x", "x");
	std::string d = box.path("d/");

	// An existing target gives EEXIST, and both files keep their contents.
	EXPECT_EQ(rename_file(d, "a.txt", "b.txt"), EEXIST);
	EXPECT_EQ(box.read("d/a.txt"), "a");
	EXPECT_EQ(box.read("d/b.txt"), "b");
	EXPECT_EQ(rename_file(d, "a.txt", "c.txt"), 0);
	EXPECT_EQ(box.read("d/c.txt"), "a");
	// Folders are renamed the same way as files.
	EXPECT_EQ(rename_file(d, "sub", "moved"), 0);
	EXPECT_EQ(box.read("d/moved/x"), "x");
	// a.txt was renamed away above, so renaming it again reports ENOENT.
	EXPECT_EQ(rename_file(d, "a.txt", "z.txt"), ENOENT);
}

// In the first block the object is destroyed without commit: the target keeps "old" and no
// temporary name is left in the folder.
TEST_F(file_ops, replaced_file_is_untouched_until_commit)
{
	box.write("d/t.bin", "old");
	{
		replace_file_class out(box.path("d/t.bin"));
		ASSERT_EQ(out.open(), 0);
		ASSERT_EQ(out.write("new data", 8), 0);
		// Before commit the written data is not visible at the target.
		EXPECT_EQ(box.read("d/t.bin"), "old");
	}
	EXPECT_EQ(box.read("d/t.bin"), "old");
	std::vector<std::string> names;
	for (auto& e : std::filesystem::directory_iterator(box.path("d"))) names.push_back(e.path().filename().string());
	EXPECT_EQ(names, std::vector<std::string>{"t.bin"});

	replace_file_class out(box.path("d/t.bin"));
	ASSERT_EQ(out.open(), 0);
	ASSERT_EQ(out.write("new data", 8), 0);
	ASSERT_EQ(out.commit(), 0);
	EXPECT_EQ(box.read("d/t.bin"), "new data");
	// A missing folder fails at open with ENOENT, before anything is written.
	EXPECT_EQ(replace_file_class(box.path("nowhere/t.bin")).open(), ENOENT);
}

// Below the guarded destination every operation refuses a link, at the name itself or on the way to
// it, and the folder the link leads to stays as it was.
TEST_F(file_ops, below_the_destination_no_operation_goes_through_a_link)
{
	namespace fs = std::filesystem;
	box.write("outside/f.txt", "theirs");
	// A stale-looking part name sits outside, so a sweep that followed the link would visibly
	// remove it.
	box.write("outside/.f.txt.velmora-part999999999-0", "a stale name");
	// f.txt is made read-only so that an unlock that followed a link would change the snapshot's
	// permission bits.
	fs::permissions(box.path("outside/f.txt"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
	box.write("dest/real/g.txt", "ours");
	// Two kinds of link: "linked" is a folder link on the way to a name, and real/f.txt is a name
	// that is itself a link.
	fs::create_directory_symlink(box.path("outside"), box.path("dest/linked"));
	fs::create_symlink(box.path("outside/f.txt"), box.path("dest/real/f.txt"));
	// The guard must succeed first; the refusals below apply to paths under this folder.
	ASSERT_EQ(guard_dest_folder(box.path("dest/")), 0);
	// The snapshot records every outside name with its contents and f.txt's permissions, so any
	// change done through a link shows up.
	auto outside = [&] {
		std::string seen;
		for (auto& e : fs::directory_iterator(box.path("outside")))
			seen += e.path().filename().string() + "=" + box.read("outside/" + e.path().filename().string()) + ";";
		return seen + std::to_string(int(fs::status(box.path("outside/f.txt")).permissions()));
	};
	const std::string before = outside();
	const std::string d = box.path("dest/");
	// Returns the open code, 1 if the write fails, or else the commit result, so a refusal at open
	// or at commit both surface.
	auto replace = [](const std::string& path) {
		replace_file_class out(path);
		int code = out.open();
		return code ? code : out.write("x", 1) ? 1 : out.commit();
	};
	// Status, digest and sweep do not return ELOOP themselves, so each row maps a link kind or a
	// failure to ELOOP; every row must then give ELOOP and leave the outside folder unchanged.
	struct {
		const char* what;
		std::function<int()> run;
	} const cases[] = {
		{"status on the way", [&] { sys_status_struct st; return file_status(d + "linked/f.txt", st) ?: st.kind == sys_kind::link ? ELOOP : 0; }},
		{"status of the name", [&] { sys_status_struct st; return file_status(d + "real/f.txt", st) ?: st.kind == sys_kind::link ? ELOOP : 0; }},
		{"signature on the way", [&] { std::string sig; return calc_file_digest(d + "linked/f.txt", digest_kind::md5, sig) ? ELOOP : 0; }},
		{"signature of the name", [&] { std::string sig; return calc_file_digest(d + "real/f.txt", digest_kind::md5, sig) ? ELOOP : 0; }},
		{"replace on the way", [&] { return replace(d + "linked/f.txt"); }},
		{"delete on the way", [&] { return delete_file(d + "linked/f.txt"); }},
		{"unlock on the way", [&] { return unlock_file(d + "linked/f.txt"); }},
		{"unlock of the name", [&] { return unlock_file(d + "real/f.txt"); }},
		{"folder on the way", [&] { return make_folder(d + "linked/new/"); }},
		{"folder at the name", [&] { return make_folder(d + "linked/"); }},
		{"rename on the way", [&] { return rename_file(d, "real/g.txt", "linked/g.txt"); }},
		{"sweep on the way", [&] { return sweep_stale_parts(d + "linked/") ? 0 : ELOOP; }},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(c.run(), ELOOP) << c.what;
		EXPECT_EQ(outside(), before) << c.what;
	}
	// The links themselves are the user's: a name that is a link is replaced or removed as a name.
	EXPECT_EQ(replace(d + "real/f.txt"), 0);
	// Replacing the linked name wrote a plain file at that name, and the outside target still
	// matches its snapshot.
	EXPECT_EQ(box.read("dest/real/f.txt"), "x");
	EXPECT_EQ(outside(), before);
	dest_tree.close();
}

#ifndef _WIN32 // files given to another user
// The user's own folders are used only when nobody else could have put a link or folder on the way:
// an administrator run with another user's HOME stays out of that user's files.
TEST_F(file_ops, a_place_is_the_users_own_only_when_everything_on_the_way_is)
{
	// Giving files to another user needs root, so the test skips otherwise.
	if (geteuid() != 0) GTEST_SKIP() << "needs to give files to another user (runs as root in CI)";
	namespace fs = std::filesystem;
	// other is the uid given to the files meant to belong to someone else.
	const uid_t other = 65534;
	box.write("mine/.cache/velmora/x", "x");
	box.write("theirs/.cache/velmora/x", "x");
	box.write("outside/file", "x");
	fs::create_directory_symlink(box.path("outside"), box.path("mine/linked"));
	fs::create_directory_symlink(box.path("outside"), box.path("mine/their-link"));
	// lchown changes the owner of the link itself, not of the outside folder it leads to.
	ASSERT_EQ(lchown(box.path("mine/their-link").c_str(), other, other), 0);
	ASSERT_EQ(chown(box.path("theirs").c_str(), other, other), 0);
	box.write("mine/planted/file", "x");
	// planted is a foreign folder inside the user's own tree.
	ASSERT_EQ(chown(box.path("mine/planted").c_str(), other, other), 0);
	// A path counts as own only if every existing step on the way is the user's; parts that do not
	// exist yet, such as new/file, take the verdict of the deepest existing folder.
	const struct {
		const char* rel;
		bool own;
	} cases[] = {
		{"mine/.cache/velmora/x", true},
		{"mine/.cache/velmora/new/file", true}, // made by the program as its own
		{"mine/linked/file", true},             // a link of the user's own is the user's to follow
		{"mine/their-link/file", false},
		{"mine/planted/file", false},
		{"mine/planted/new", false},
		{"theirs/.cache/velmora/x", false},
		{"theirs/new/file", false},
	};
	for (const auto& c : cases) EXPECT_EQ(users_own_place(box.path(c.rel), "the test's file"), c.own) << c.rel;
	// A refusal is logged with the requested path and the first foreign folder found on the way.
	EXPECT_NE(log_text().find("Not using the test's file " + box.path("theirs/new/file") + ": " + box.path("theirs") + " belongs to another user."), std::string::npos) << log_text();
}

#endif

TEST(error_texts, table_first_then_the_system)
{
	// Table entries take precedence: 28 has its own longer text, while codes missing from the
	// table, such as 5 and EOPNOTSUPP, fall back to the system's text, and an unknown code gives
	// "".
	EXPECT_EQ(error_str(20003), "We were unable to create a zip file");
	EXPECT_EQ(error_str(5), "Input/output error");
	EXPECT_EQ(error_str(0), "No error detected");
	EXPECT_EQ(error_str(28), "No space left on device. Perhaps your hard drive is full");
	EXPECT_EQ(error_str(EOPNOTSUPP), "Operation not supported");
	EXPECT_EQ(error_str(123456), "");
	int rows = 0;
	// The table ends at the first row with a null msg; pinning the count at 67 means any added or
	// removed entry must update this test.
	for (const error_msg_info* r = kErrMsgs; r->msg; ++r) ++rows;
	EXPECT_EQ(rows, 67);
	EXPECT_EQ(error_str(err_wrong_signature),
	          "The unpacked file is not the one the directory file lists. Its archive is damaged or out of date");
}

using folder_listing = io_test;

TEST_F(folder_listing, sorted_without_case_hidden_names_dropped_commands_listed_like_files)
{
	// Writing c/x makes c a folder, the only folder in the listing.
	for (const char* f : {"b.txt", "A.dat", ".hidden", "c/x", "ab", "B2", "a1"}) box.write(std::string("l/") + f, "");
	std::vector<std::string> names;
	std::vector<int> types;

	// .hidden is dropped, leaving 6 entries. The sort ignores case, so "A.dat" precedes "a1"
	// because '.' sorts before '1'. The .txt file gets type 19 and the folder type 1.
	EXPECT_EQ(opensave_getitems(box.path("l/"), 0, names, types), 6);
	EXPECT_EQ(names, (std::vector<std::string>{"A.dat", "a1", "ab", "b.txt", "B2", "c"}));
	EXPECT_EQ(types, (std::vector<int>{0, 0, 0, 19, 0, 1}));

	// Request 19 keeps only .txt files and folders.
	EXPECT_EQ(opensave_getitems(box.path("l/"), 19, names, types), 2);
	EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "c"}));

	EXPECT_EQ(opensave_getitems(box.path("l/"), 20, names, types), 0);
	ASSERT_FALSE(cmnd.cmnd_names.empty()); // the shell's command table registers its listing
	EXPECT_EQ(opensave_getitems(box.path("l/"), 21, names, types), 0);
	// Request 21 on "sim/" lists the shell's command table: "operation" as a folder (type 1) and
	// its entries as type 21.
	EXPECT_EQ(opensave_getitems("sim/", 21, names, types), 1);
	EXPECT_EQ(names, std::vector<std::string>{"operation"});
	EXPECT_EQ(types, std::vector<int>{1});
	EXPECT_EQ(opensave_getitems("sim/operation/", 21, names, types), 1);
	EXPECT_EQ(names, std::vector<std::string>{"none"});
	EXPECT_EQ(types, std::vector<int>{21});
	// names and types still hold the last results, so this also proves that a missing folder
	// clears both.
	EXPECT_EQ(opensave_getitems(box.path("missing/"), 0, names, types), 0);
	EXPECT_TRUE(names.empty() && types.empty());
}

TEST_F(folder_listing, path_without_trailing_slash_is_fatal)
{
	std::vector<std::string> names;
	std::vector<int> types;
	EXPECT_EXIT((log_to_stderr(), opensave_getitems(box.path("l"), 0, names, types)), ExitedWithCode(1),
	            "Working path does not appear to be a directory!");
}

TEST(entry_filter, suffix_types_and_panel_requests)
{
	// Suffixes match without case. A rejected file still gets its type, a folder named with a
	// known suffix takes that type, and ".." and empty names are dropped. For request 12,
	// "a-1.png" and anything in a "-panels-" folder are dropped.
	struct {
		const char *path, *name;
		int request, type_in, keep, type_out;
	} cases[] = {
		{"/x/", "pic.PnG", 0, 0, 1, 2},
		{"/x/", "notes.txt", 19, 0, 1, 19},
		{"/x/", "notes.txt", 2, 0, 0, 19},
		{"/x/", "dir.txt", 0, 1, 1, 19}, // a folder with a listed suffix takes its type
		{"/x/", "sub", 5, 1, 1, 1},      // folders are always kept
		{"/x/", "..", 0, 1, 0, 1},
		{"/x/", "", 0, 0, 0, 0},
		{"/x/", "a.png", 12, 0, 1, 2},
		{"/x/", "a-1.png", 12, 0, 0, 2},
		{"resources/BITMAPS/cockpit/-panels-/", "a.png", 12, 0, 0, 2},
	};
	for (auto& c : cases) {
		int type = c.type_in;
		EXPECT_EQ(opensave_takeit(c.path, c.name, c.request, type), c.keep) << c.path << c.name;
		EXPECT_EQ(type, c.type_out) << c.path << c.name;
	}
}

using shared_output = io_test;

TEST_F(shared_output, text_header_and_lower_case_suffix)
{
	// ouf_open returns 1 on success. Text type 10001 writes "I", then the version and "version",
	// and the suffix is lowered, so Prefs.PRF is saved as Prefs.prf.
	ASSERT_EQ(ouf_open(box.path("Prefs.PRF"), 10001, 9002), 1);
	ouf << 1.5f << "\n";
	ouf.close();
	EXPECT_EQ(box.read("Prefs.prf"), "I\n9002 version\n1.500000\n");
}

TEST_F(shared_output, binary_header_is_little_endian)
{
	ASSERT_EQ(ouf_open(box.path("data.bin"), 10000, 0x01020304), 1);
	ouf.close();
	// Binary type 10000 writes 'i' and then the version low byte first: 0x01020304 becomes 04 03
	// 02 01.
	EXPECT_EQ(box.read("data.bin"), std::string("i\x04\x03\x02\x01", 5));
}

TEST_F(shared_output, creates_one_missing_folder_and_alerts_beyond)
{
	EXPECT_EQ(ouf_open(box.path("new/f.txt"), 10001, 1), 1);
	ouf.close();
	EXPECT_EQ(box.read("new/f.txt"), "I\n1 version\n");

	// Two missing levels are not created: the call returns 0, the stream stays closed, and the
	// alert names the path.
	EXPECT_EQ(ouf_open(box.path("no/such/f.txt"), 10001, 1), 0);
	EXPECT_FALSE(ouf.is_open());
	EXPECT_NE(log_text().find("I could not save the file!"), std::string::npos);
	EXPECT_NE(log_text().find(box.path("no/such/f.txt")), std::string::npos);
}

TEST_F(shared_output, programming_errors_are_fatal)
{
	EXPECT_EXIT((log_to_stderr(), ouf_open(box.path("f.txt"), 3, 1)), ExitedWithCode(1), "Bad ouf_open type!");
	EXPECT_EXIT((log_to_stderr(), ouf_open(box.path(std::string(4096, 'x')), 10001, 1)), ExitedWithCode(1),
	            "String too long!");
	// A 4095-character string passes the length check without exiting.
	check_len(std::string(4095, 'x'));
}
