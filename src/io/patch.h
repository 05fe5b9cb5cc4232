#pragma once
// Applying a patch: a zstd frame made with the installed copy of a file as its prefix (the patch-from
// technique), so that it holds only what changed. The installed copy is mapped and only read; the new
// copy is written into a hidden sibling, mapped, since the frame refers back into what it has made, and
// renamed over the file once its size and signature are right. The decoder's own memory stays small for
// a file of any size: it keeps no window of its own, the two mappings are the window.
#include <string>

#include "io/replace_file.h"

// Applies the patch at `patch_path`, whose SHA-256 must be `patch_sha256`, to the file at `target` and
// puts the result in its place, checked against `expect`. 0, or a code of files.h (err_archive_* for a patch that cannot be decoded,
// err_wrong_signature for a result that is not the one expected) or the runtime's error number, with
// `reason` in words.
int apply_patch(const std::string& target, const std::string& patch_path, const std::string& patch_sha256, const one_file_struct& expect,
                std::string& reason);
