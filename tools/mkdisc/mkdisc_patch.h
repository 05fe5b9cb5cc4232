#pragma once
// Patches of the install disc: the last release's copy of a file cut into segments, each compressed with
// the slice of an earlier copy around the same place as its prefix (zstd's patch-from technique,
// long-distance matching on, a window that reaches back over the whole slice), so that a patch holds only
// what changed, for a file of any size. The updater applies one to the copy it finds installed
// (io/patch.h, which also describes the file). Failures throw std::runtime_error with a message for the
// publisher.
#include <cstdint>
#include <string>

// The bytes of the new copy in one segment. Its slice of the earlier copy reaches half a segment further
// on each side, so that prefix and segment together stay within zstd's largest window (2 GiB).
inline constexpr uint64_t patch_segment_size = 512ull << 20;

// Writes the patch from the file at `base_path` to the one at `target_path` into `patch_path`, in
// segments of `segment` bytes, unless it grows beyond `limit` bytes: it is then not kept. True when it
// was written.
bool make_patch(const std::string& base_path, const std::string& target_path, const std::string& patch_path, uint64_t limit,
                uint64_t segment = patch_segment_size);
