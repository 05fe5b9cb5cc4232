#pragma once
// The index of patches beside the directory file (directory.patches): for a file whose installed copy
// is an earlier version, a patch from that copy to the current version, which the updater downloads in
// place of the whole archive. The list of SHA-256 signatures vouches for the index by its own record
// (path "directory.patches", which no file of an installation can have), so the directory file's
// signature covers it without a change to what is signed: a program that knows nothing of patches
// takes the same directory file, and a mirror without patches serves the same updates.
// The form, in the common header's style:
//
//   I
//   900 version
//   PATCHES
//
//   DIR Velmora 9.00/Resources/plugins/
//   PATCH <base MD5> <bytes> <SHA-256 of the patch> <patch's name below the directory file's folder> readme.txt
//
// A DIR line gives the folder of the PATCH lines after it, as in the directory file.
#include <cstdint>
#include <string>
#include <vector>

inline const char* const patch_index_name = "directory.patches";

struct patch_struct {
	std::string path;     // the manifest path of the file it patches
	std::string base_md5; // the installed version it applies to
	std::string name;     // where it lies on a mirror, below the directory file's folder
	std::string sha256;
	uint64_t size = 0;
};

class patch_index_class {
public:
	// Takes the index from its text; an empty text, else what is wrong with it, and then no index.
	std::string parse(const std::string& text);
	// Takes the index fetched into `file` when the list of SHA-256 signatures vouches for it (or there is
	// no list: each result is then checked by its MD5, as an archive's is); else none, said in the log.
	void load(const std::string& file);
	void clear() { patches.clear(); }
	// The patch of `path` (a manifest path) from the version whose MD5 is `base_md5`; null when none.
	const patch_struct* find(const std::string& path, const std::string& base_md5) const;

private:
	std::vector<patch_struct> patches; // by path, then base
};

extern patch_index_class patch_index;

struct file_version_struct;
// The patch that brings the current version `v` from the copy the examination found installed; null
// when there is none.
const patch_struct* patch_for(const file_version_struct& v);
// Kilobytes (of 1000 bytes) to download for `v`: those of its patch `p`, else of its archive.
float patch_kilobytes(const patch_struct* p, const file_version_struct& v);
