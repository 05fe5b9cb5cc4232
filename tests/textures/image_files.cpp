/*
 * Builds image files in memory for the texture tests: BMP, PNG through libpng, DDS headers, and
 * S3TC mip chains through squish, plus a helper that decodes S3TC blocks again. log_capture points
 * the diagnostic log at Log.txt in its box for the object's life, and text() flushes the log and
 * reads that file back, so a test compares what code logged.
 */
#include "image_files.h"

#include <gtest/gtest.h>
#include <png.h>
#include <squish.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/cmdline.h"
#include "runtime/diag_log.h"

namespace {
// Appends `value` little-endian in `bytes` bytes: 54 with 4 bytes gives 0x36, 0, 0, 0.
void put(std::string& out, uint32_t value, int bytes)
{
	for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 255);
}
}

std::string bmp_file(int width, int height, const std::vector<uint8_t>& rgb)
{
	// BMP rows are padded to a multiple of 4 bytes: width 5 takes 15 bytes, stored as 16.
	const int row = (width * 3 + 3) / 4 * 4;
	std::string out = "BM";
	// File size: a 54-byte header (14 file bytes plus a 40-byte info header) and the padded pixel
	// rows.
	put(out, 54 + row * height, 4);
	put(out, 0, 4);
	put(out, 54, 4);
	put(out, 40, 4);
	put(out, width, 4);
	put(out, height, 4);
	put(out, 1, 2);
	put(out, 24, 2);
	put(out, 0, 4);
	put(out, row * height, 4);
	put(out, 2835, 4), put(out, 2835, 4), put(out, 0, 4), put(out, 0, 4);
	// Rows go out bottom row first, as a positive height means, each pixel as blue, green, red.
	for (int y = height - 1; y >= 0; --y) {
		for (int x = 0; x < width; ++x) {
			const uint8_t* p = &rgb[(y * width + x) * 3];
			out += char(p[2]), out += char(p[1]), out += char(p[0]);
		}
		out.append(row - width * 3, '\0');
	}
	return out;
}

std::string png_file(int width, int height, int channels, const std::vector<uint8_t>& pixels, double gamma)
{
	std::string out;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	// libpng hands each chunk of output to this callback, which appends it to `out` through the io
	// pointer.
	png_set_write_fn(
	    png, &out,
	    [](png_structp p, png_bytep data, png_size_t n) {
		    static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
	    },
	    nullptr);
	const int type = channels == 1 ? PNG_COLOR_TYPE_GRAY : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
	png_set_IHDR(png, info, width, height, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
	             PNG_FILTER_TYPE_DEFAULT);
	// A gamma of 0 writes no gAMA chunk.
	if (gamma) png_set_gAMA(png, info, gamma);
	png_write_info(png, info);
	// Pixel rows are tightly packed, width × channels bytes each.
	for (int y = 0; y < height; ++y) png_write_row(png, pixels.data() + size_t(y) * width * channels);
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	return out;
}

std::string dds_file(const char* fourcc, int width, int height, bool mips, const std::string& data, int bits)
{
	std::string out = "DDS ";
	put(out, 124, 4);
	put(out, 0x1007 | (mips ? 0x20000 : 0), 4); // caps, height, width, pixel format (+ mipmap count)
	put(out, height, 4);
	put(out, width, 4);
	put(out, 0, 4);
	put(out, 0, 4);
	// Mip count is 1 + floor(log2(largest side)): 16 × 8 gives 5 levels, 16 × 8 down to 1 × 1.
	put(out, mips ? 1 + int(std::log2(std::max(width, height))) : 0, 4);
	out.append(44, '\0');
	put(out, 32, 4);
	// A null or empty code means an uncompressed file of `bits` per pixel with the masks below.
	const bool compressed = fourcc && *fourcc;
	put(out, compressed ? 0x4 : bits == 32 ? 0x41 : 0x40, 4); // four-character code, or RGB (+ alpha)
	out.append(compressed ? fourcc : "\0\0\0\0", 4);
	put(out, compressed ? 0 : bits, 4);
	put(out, 0xFF0000, 4), put(out, 0xFF00, 4), put(out, 0xFF, 4), put(out, 0xFF000000u, 4);
	put(out, 0x1000 | (mips ? 0x400008 : 0), 4);
	out.append(16, '\0');
	// The pixel data follows the 128-byte header (4 magic bytes plus 124).
	return out + data;
}

std::string s3tc_chain(int squish_flags, int width, int height, const std::vector<uint8_t>& rgba, bool mips)
{
	std::string out;
	std::vector<uint8_t> level = rgba;
	// Each pass compresses one level; halving stops at 1 × 1 or after the first level when `mips`
	// is false.
	for (;;) {
		std::string blocks(squish::GetStorageRequirements(width, height, squish_flags), '\0');
		squish::CompressImage(level.data(), width, height, blocks.data(), squish_flags);
		out += blocks;
		if (!mips || (width == 1 && height == 1)) return out;
		const int w = std::max(1, width / 2), h = std::max(1, height / 2);
		std::vector<uint8_t> half(size_t(w) * h * 4);
		for (int y = 0; y < h; ++y)
			for (int x = 0; x < w; ++x)
				for (int c = 0; c < 4; ++c)
					half[(y * w + x) * 4 + c] = level[((y * height / h) * width + x * width / w) * 4 + c];
		level = half, width = w, height = h;
	}
}

std::vector<uint8_t> s3tc_decode(int squish_flags, int width, int height, const unsigned char* blocks)
{
	std::vector<uint8_t> rgba(size_t(width) * height * 4);
	squish::DecompressImage(rgba.data(), width, height, blocks, squish_flags);
	return rgba;
}

log_capture::log_capture()
{
	// Closing and clearing first drops any log a previous test left open before Log.txt in the box
	// is opened.
	diag_log.close();
	diag_log.clear();
	diag_log_open(box.path("Log.txt"));
	cmdline.options["--fps_test"] = "";
	// Working inside the box root puts files the code under test writes there.
	if (chdir(box.root.c_str()) != 0) ADD_FAILURE();
}

log_capture::~log_capture()
{
	diag_log.close();
	diag_log.clear();
}

std::string log_capture::text()
{
	// Flushing first puts buffered lines in the file before it is read.
	diag_log.flush();
	return box.read("Log.txt");
}
