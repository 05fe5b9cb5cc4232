#pragma once
// Patches of the install disc: the last release's copy of a file compressed with an earlier copy as its
// prefix (zstd's patch-from technique, long-distance matching on, a window that reaches back over the
// whole earlier copy), so that a patch holds only what changed. The updater applies one to the copy it
// finds installed (io/patch.h). Failures throw std::runtime_error with a message for the publisher.
#include <cstdint>
#include <string>

// Writes the patch from the file at `base_path` to the one at `target_path` into `patch_path`, unless it
// grows beyond `limit` bytes: it is then not kept. True when it was written.
bool make_patch(const std::string& base_path, const std::string& target_path, const std::string& patch_path, uint64_t limit);
