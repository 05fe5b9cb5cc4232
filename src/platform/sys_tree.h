#pragma once
// Files reached below a folder opened once. In a guarded tree (the destination) every folder on the
// way to a name is opened in turn without following a link, and the name itself is never followed
// either: whoever can write inside the destination cannot send the program elsewhere, even by swapping
// a folder for a link while it runs. The plain tree takes paths as they stand.
// Every call returns 0 or the system's error number; a link met on the way is ELOOP.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class sys_kind { missing, file, folder, link, special };

struct sys_status_struct {
	sys_kind kind = sys_kind::missing; // link also when a link lies on the way to the name
	uint64_t size = 0, dev = 0, ino = 0;
	int64_t mtime_ns = 0, ctime_ns = 0;
	bool owner_writes = false; // the owner may write the file (else it counts as read-only)
	bool others_write = false; // users other than the owner may write it
	unsigned mode = 0;         // the permission bits (rwx for owner, group, others)
};

// An open file, closed when it goes.
class sys_file_class {
public:
	sys_file_class() = default;
	~sys_file_class() { close(); }
	sys_file_class(const sys_file_class&) = delete;
	sys_file_class& operator=(const sys_file_class&) = delete;

	bool is_open() const { return handle != -1; }
	int status(sys_status_struct& out) const;
	// Reads up to `size` bytes, fewer only at the end; `got` says how many.
	int read(void* data, size_t size, size_t& got);
	int write(const void* data, size_t size); // all of it, or the reason why not
	// Reads up to `size` bytes at `offset` without moving the file's position.
	int read_at(uint64_t offset, void* data, size_t size, size_t& got);
	int close();
	// Has the system start writing the file's bytes to the disk without waiting for it, so that a sync of
	// the file system at the end finds them there already; nothing where the system has no such call.
	void start_writeback();
	// The whole file mapped read-only (it stays mapped after the file is closed); null on failure with the
	// reason in `err`. sys_unmap gives the view back.
	const char* map(size_t size, int& err) const;
	// Sets the size of a file opened for writing and maps the whole of it for writing, shared with the
	// file; null on failure with the reason in `err`. sys_unmap gives the view back.
	char* map_output(uint64_t size, int& err);

	intptr_t handle = -1; // the system's descriptor or handle
};
void sys_unmap(const char* view, size_t size);
// Lets the system take back the pages of a mapped view below `up_to`; reading them again stays possible.
void sys_forget_mapped(const char* view, const char* up_to);

// One opened folder of a tree (or, in the plain tree, the working folder: names are then whole paths).
class sys_folder_class {
public:
	sys_folder_class() = default;
	~sys_folder_class();
	sys_folder_class(const sys_folder_class&) = delete;
	sys_folder_class& operator=(const sys_folder_class&) = delete;

	int status(const std::string& name, sys_status_struct& out) const;
	// Regular files only: a FIFO or device is never opened (nor waited on).
	int open_read(const std::string& name, sys_file_class& out) const;
	// EEXIST when the name is taken; with `owner_only`, nobody else may read it (a private key). The file
	// is opened for reading too, so that it can be mapped for writing.
	int create_new(const std::string& name, sys_file_class& out, bool owner_only = false) const;
	int remove(const std::string& name, bool is_folder) const;
	// In a guarded tree EEXIST only when a real folder is there already (ELOOP for a link).
	int make_folder(const std::string& name) const;
	int add_owner_write(const std::string& name) const;
	// Renames `name` to `to_name` in `to`; with `keep_existing`, EEXIST rather than replace what is there.
	int rename(const std::string& name, const sys_folder_class& to, const std::string& to_name, bool keep_existing) const;
	int list(std::vector<std::string>& names) const;
	// Why make_folder met EEXIST: EEXIST for a real folder, ELOOP for a link, ENOTDIR for anything else.
	int existing_folder_error(const std::string& name) const;
	// 0 with `needed` set when `name` is a file whose owner may not write it; ENOENT, ELOOP or the error.
	int needs_owner_write(const std::string& name, bool& needed) const;

	intptr_t handle = -100;  // POSIX: the folder's descriptor; the working folder (names are then whole paths)
	bool guarded = false;
	std::string path;        // Windows: the folder's path with a trailing '/'; empty for the working folder
	std::vector<void*> held; // Windows: the folders from the destination down, held open so that none
	                         // is renamed or replaced by a link meanwhile
};

class sys_tree_class {
public:
	sys_tree_class() = default;
	~sys_tree_class() { close(); }
	sys_tree_class(const sys_tree_class&) = delete;
	sys_tree_class& operator=(const sys_tree_class&) = delete;

	// Guards `folder` (with a trailing '/'): opened here, following links above it as a path does.
	int open(const std::string& folder);
	void close();
	bool is_open() const { return root != -1; }
	const std::string& folder() const { return root_path; }
	// True when `path` lies inside the guarded folder (or is it), with what lies below it in `rel`.
	bool holds(const std::string& path, std::string& rel) const;
	// Opens the folder holding the last name of `rel` (a path below the folder; in the plain tree, any
	// path), with that name in `name`. ELOOP when a link lies on the way.
	int folder_of(const std::string& rel, sys_folder_class& out, std::string& name) const;
	// Opens the folder `rel` itself, for listing it.
	int open_folder(const std::string& rel, sys_folder_class& out) const;

private:
	intptr_t root = -1;
	std::string root_path;
};
