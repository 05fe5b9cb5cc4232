/*
 * Decides from status() why a folder could not be made and whether a file needs owner write, and
 * tests whether a path lies in the guarded tree.
 */
#include "platform/sys_tree.h"

// What both systems' guarded folders decide alike, from what status() says of a name.
#include <cerrno>

int sys_folder_class::existing_folder_error(const std::string& name) const
{
	sys_status_struct there;
	int err = status(name, there);
	if (err) return err;
	// A name that status() finds missing also gives ENOTDIR.
	return there.kind == sys_kind::folder ? EEXIST : there.kind == sys_kind::link ? ELOOP : ENOTDIR;
}

int sys_folder_class::needs_owner_write(const std::string& name, bool& needed) const
{
	sys_status_struct st;
	int err = status(name, st);
	if (err || st.kind == sys_kind::missing) return err ? err : ENOENT;
	if (st.kind == sys_kind::link) return ELOOP;
	needed = !st.owner_writes;
	return 0;
}

bool sys_tree_class::holds(const std::string& path, std::string& rel) const
{
	// root_path ends in '/': with /d/, path /d gives an empty rel, /d/x gives x, and /dx fails.
	if (root == -1 || path.compare(0, root_path.size() - 1, root_path, 0, root_path.size() - 1) != 0) return false;
	if (path.size() == root_path.size() - 1) {
		rel.clear();
		return true;
	}
	if (path[root_path.size() - 1] != '/') return false;
	rel = path.substr(root_path.size());
	return true;
}
