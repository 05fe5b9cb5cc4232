#pragma once
// Applying a patch to an installed file. The new copy is cut into segments, each made by one zstd frame
// whose prefix is the slice of the installed copy around the same place (the patch-from technique), so
// that a patch holds only what changed and its frames reach within zstd's largest window however large
// the file. The installed copy is mapped and only read; the new copy is written into a hidden sibling,
// mapped, since a frame refers back into what it has made, and renamed over the file once its size and
// signature are right. The decoder's own memory stays small for a file of any size: it keeps no window
// of its own, the two mappings are the window.
//
// A patch file: the marker "VLMPATCH", the format's version and the number of segments (4 bytes each),
// then for each segment the offset and length of its slice of the installed copy, its length in the new
// copy and the length of its frame (8 bytes each; all numbers little-endian), then the frames in the
// order of the segments, which follow one another in the new copy.
#include <cstdint>
#include <string>
#include <vector>

#include "io/replace_file.h"

struct patch_segment_struct {
	uint64_t old_offset = 0, old_size = 0; // the slice of the installed copy that is the frame's prefix
	uint64_t new_size = 0;                  // the bytes of the new copy it makes
	uint64_t frame_size = 0;                // the bytes of its frame in the patch
};

// The header of a patch of `segments`, which the authoring tool writes before their frames.
std::string patch_header(const std::vector<patch_segment_struct>& segments);

// Applies the patch at `patch_path`, whose SHA-256 must be `patch_sha256`, to the file at `target` and
// puts the result in its place, checked against `expect`. 0, or a code of files.h (err_archive_* for a
// patch that cannot be decoded or is of another format, err_wrong_signature for a result that is not the
// one expected) or the runtime's error number, with `reason` in words.
int apply_patch(const std::string& target, const std::string& patch_path, const std::string& patch_sha256, const one_file_struct& expect,
                std::string& reason);
