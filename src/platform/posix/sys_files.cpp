/*
 * Finds the places the program uses on a POSIX system, such as its own folder, home, desktop,
 * temporary, settings, state and cache folders and mounted drives. It also answers questions about
 * paths: ownership, writability, emptiness and free space. Folders are returned ending in a slash,
 * so callers can append names directly. env_or treats a variable that is set but empty as unset.
 */
#include "platform/sys_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>


static std::string with_slash(std::string s)
{
	if (s.empty() || s.back() != '/') s += '/';
	return s;
}

static std::string env_or(const char* name, const std::string& fallback)
{
	const char* v = getenv(name);
	return (v && *v) ? std::string(v) : fallback;
}

static bool is_dir(const std::string& p)
{
	struct stat st;
	return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string sys_program_folder()
{
	char buf[PATH_MAX];
	// readlink does not terminate the buffer, so the string is built from the returned length.
	// "/opt/app/bin/run" gives "/opt/app/bin/"; on failure the current directory is used.
	ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
	if (n <= 0) return "./";
	std::string exe(buf, n);
	return exe.substr(0, exe.rfind('/') + 1);
}

std::string sys_home_folder() { return with_slash(env_or("HOME", "/")); }

// The desktop as the desktop itself records it: the line XDG_DESKTOP_DIR="$HOME/..." of user-dirs.dirs.
static std::string desktop_from_user_dirs(const std::string& home)
{
	std::ifstream in(sys_prefs_folder() + "user-dirs.dirs");
	std::string line;
	const std::string key = "XDG_DESKTOP_DIR=\"";
	while (std::getline(in, line)) {
		// The key test comes first, so line.back() is only reached on lines long enough to hold
		// the key. With home "/home/u/", XDG_DESKTOP_DIR="$HOME/Desktop" gives "/home/u/Desktop/".
		// A value that is not an absolute path is passed over and later lines are tried.
		if (line.compare(0, key.size(), key) != 0 || line.back() != '"') continue;
		std::string d = line.substr(key.size(), line.size() - key.size() - 1);
		if (d.compare(0, 6, "$HOME/") == 0) d = home + d.substr(6);
		if (!d.empty() && d[0] == '/') return with_slash(d);
	}
	return "";
}

std::string sys_desktop_folder()
{
	// The order is the variable itself, then user-dirs.dirs, then a Desktop folder in home, then
	// home. Only the variable is taken without checking that the folder exists.
	std::string d = env_or("XDG_DESKTOP_DIR", "");
	if (!d.empty()) return with_slash(d);
	std::string home = sys_home_folder();
	d = desktop_from_user_dirs(home);
	if (!d.empty() && is_dir(d)) return d;
	if (is_dir(home + "Desktop")) return home + "Desktop/";
	return home;
}

std::string sys_temp_folder() { return with_slash(env_or("TMPDIR", "/tmp")); }

std::string sys_prefs_folder() { return with_slash(env_or("XDG_CONFIG_HOME", sys_home_folder() + ".config")); }

std::string sys_state_folder() { return with_slash(env_or("XDG_STATE_HOME", sys_home_folder() + ".local/state")); }

std::string sys_cache_folder() { return with_slash(env_or("XDG_CACHE_HOME", sys_home_folder() + ".cache")); }

std::string sys_make_private_folder(const std::string& parent, const std::string& prefix, bool for_everyone)
{
	std::string templ = parent + prefix + "XXXXXX";
	// mkdtemp replaces the six X characters and makes the folder accessible only to this user.
	// parent must already end in a slash.
	if (!mkdtemp(templ.data())) return "";
	if (for_everyone) {
		// umask can only be read by setting it, so it is set to 0 and put straight back; with a
		// mask of 022 the folder becomes 0755.
		mode_t mask = umask(0);
		umask(mask);
		chmod(templ.c_str(), 0777 & ~mask);
	}
	return templ + "/";
}

bool sys_is_system_folder(const std::string& folder)
{
	// Prefix tests need no trailing slash on the root, so "/lib" also matches "/lib64/". The
	// suffix tests need folder to end in a slash, as "/home/u/bin/" does.
	for (const char* root : {"/usr/", "/lib", "/opt/", "/snap/", "/etc/"})
		if (folder.compare(0, strlen(root), root) == 0) return true;
	for (const char* last : {"/bin/", "/sbin/", "/games/"})
		if (folder.size() >= strlen(last) && folder.compare(folder.size() - strlen(last), strlen(last), last) == 0) return true;
	return false;
}

bool sys_is_admin() { return geteuid() == 0; }

std::string sys_system_prefs_folder() { return "/etc/velmora/"; }

std::string sys_admin_log_folder() { return sys_is_admin() ? "/var/log/velmora/" : ""; }

std::string sys_admin_state_folder() { return sys_is_admin() ? "/var/lib/velmora/" : ""; }

bool sys_can_write(const std::string& folder) { return access(folder.c_str(), W_OK) == 0; }

bool sys_owned_by_this_user(const std::string& path)
{
	struct stat st;
	// lstat is used, so a link is judged by who owns the link itself, not its target.
	return lstat(path.c_str(), &st) == 0 && st.st_uid == geteuid();
}

// Once a path enters a folder of this user's, everything below it must be this user's too: a link or
// folder another user put there could lead the program anywhere that user chose.
bool sys_is_own_place(const std::string& path, std::string& why)
{
	const uid_t me = geteuid();
	bool entered = false, last_own = true;
	std::string part;
	struct stat st;
	// Parts grow one slash at a time: "/home/u/app" gives "/home", "/home/u", then the whole path.
	// Parts owned by others are allowed until the first part of this user's; after that, one
	// foreign part ends the walk. A link counts as own only when both it and its target are.
	for (size_t end = 0; end != std::string::npos;) {
		end = path.find('/', end + 1);
		part = path.substr(0, end);
		if (lstat(part.c_str(), &st) != 0) break; // what is missing, the program makes as its own
		last_own = st.st_uid == me && (!S_ISLNK(st.st_mode) || (stat(part.c_str(), &st) == 0 && st.st_uid == me));
		if (!last_own && entered) break;
		entered = entered || last_own;
	}
	// The deepest part that exists (the file, or the folder the program writes in) must be its own too.
	if (!last_own) why = part + " belongs to another user";
	return last_own;
}

// A rename replaces a file whoever holds it open.
std::string sys_programs_holding(const std::string&) { return ""; }

bool sys_folder_is_empty(const std::string& path)
{
	DIR* dir = opendir(path.c_str());
	if (!dir) return false;
	bool empty = true;
	while (const dirent* e = readdir(dir))
		if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
			empty = false;
			break;
		}
	closedir(dir);
	return empty;
}

bool sys_free_space(const std::string& path, uint64_t& bytes)
{
	// The destination may not exist yet: measure the nearest folder above it that does.
	std::string p = path;
	// For "/mnt/d/new/sub" with only "/mnt/d" existing, p goes "/mnt/d/new/", "/mnt/d/new", then
	// "/mnt/d/", which is a folder. A relative name with no slash left becomes empty and the call
	// fails.
	while (!p.empty() && !is_dir(p)) {
		if (p.back() == '/') p.pop_back();
		size_t cut = p.rfind('/');
		p = (cut == std::string::npos) ? std::string() : p.substr(0, cut + 1);
	}
	struct statvfs vs;
	if (p.empty() || statvfs(p.c_str(), &vs) != 0) return false;
	bytes = uint64_t(vs.f_bavail) * vs.f_frsize;
	return true;
}

// Mount points in /proc/self/mountinfo escape blanks and backslashes as octal.
static std::string unescape_mount(const std::string& s)
{
	std::string out;
	for (size_t i = 0; i < s.size(); ++i) {
		if (s[i] == '\\' && i + 3 < s.size() && isdigit((unsigned char)s[i + 1])) {
			// Three octal digits make one byte, so "/media/My\040Disk" gives "/media/My Disk".
			out += char(std::stoi(s.substr(i + 1, 3), nullptr, 8));
			i += 3;
		} else {
			out += s[i];
		}
	}
	return out;
}

std::vector<sys_drive_struct> sys_drives()
{
	std::vector<sys_drive_struct> drives;
	std::ifstream in("/proc/self/mountinfo");
	std::string line;
	while (std::getline(in, line)) {
		// id parent major:minor root mountpoint options [optional...] - fstype source superopts
		std::istringstream ss(line);
		std::string id, parent, dev, root, mount, field;
		ss >> id >> parent >> dev >> root >> mount;
		// Optional fields vary in number, so they are skipped up to the "-" separator before
		// fstype and source are read. Every line gives an entry, marked optical by an iso9660 or
		// udf filesystem or a /dev/sr source.
		while (ss >> field && field != "-") {}
		std::string fstype, source;
		ss >> fstype >> source;
		bool optical = fstype == "iso9660" || fstype == "udf" || source.rfind("/dev/sr", 0) == 0;
		drives.push_back({with_slash(unescape_mount(mount)), optical ? sys_drive_cdrom : sys_drive_fixed});
	}
	return drives;
}

int sys_sync_filesystem(const std::string& path)
{
	// O_DIRECTORY makes a path that is not a folder fail. The result is 0 or the errno of the
	// failing call.
	int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0) return errno;
	int err = syncfs(fd) == 0 ? 0 : errno;
	close(fd);
	return err;
}
