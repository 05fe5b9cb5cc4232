#pragma once
// What the fuzz targets share: a scratch folder of their own, alerts that are logged (to nowhere)
// instead of shown, and a thread per input on which the program's readers run.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class xmap_class;

// A path in the scratch folder (made at the first call; HOME, XDG_CONFIG_HOME and TMPDIR point into it).
std::string fuzz_path(const std::string& rel);
// Writes the input to a file of the scratch folder and returns its path.
std::string fuzz_file(const std::string& rel, const uint8_t* data, size_t size);
// An empty folder of the scratch folder (emptied when it exists); its path ends with '/'.
std::string fuzz_empty_folder(const std::string& rel);
// Runs `body` on a thread of its own, as the program's workers run: a fatal alert there ends the
// thread, not the process, so that an input the program refuses with a fatal alert ends only that
// input. The alerts are then dropped.
void fuzz_on_worker(const std::function<void()>& body);
// Traps (a crash for the fuzzer) when the scratch folder holds anything at its top or in `rel` (a
// folder holding the extraction's folder) besides what the targets make there: an archive entry
// landed outside the folder it was unpacked into.
void fuzz_expect_nothing_beside(const std::string& rel, const std::string& inside);
// Runs an image reader that decodes into a buffer (`read`) on the input written to `rel`, on a worker,
// with the decode buffer of TEX_max_image_bytes, and a format (GL_RGBA, GL_RGB or GL_ALPHA) and the
// power-of-two span picked by the input's size.
typedef std::function<void(const std::string& path, xmap_class& file, unsigned char*& buffer, unsigned format,
                           int span_power_of_two)>
	fuzz_decoder;
void fuzz_decode(const std::string& rel, const uint8_t* data, size_t size, const fuzz_decoder& read);
