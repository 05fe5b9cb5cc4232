// The PNG, BMP and DDS readers on small files written for each case.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <squish.h>

#include <memory>

#include "image_files.h"
#include "io/mapped_text.h"
#include "textures/bmp_reader.h"
#include "textures/dds_reader.h"
#include "textures/png_reader.h"
#include "textures/colour_table.h"

namespace {

// Fixture for the reader tests: log_capture supplies a sandbox folder, `file` keeps the current
// mapping alive while a loader reads it, and `storage` is a zero-filled buffer of
// TEX_max_image_bytes that the loaders write into through `buffer`.
class reader_test : public ::testing::Test {
protected:
	// Maps `content` written to a file of the sandbox.
	xmap_class& mapped(const std::string& name, const std::string& content)
	{
		log.box.write(name, content);
		// Assigning to the unique_ptr destroys the previous mapping, so a reference returned by an
		// earlier call must not be used after the next one; tests that load twice map again for
		// the second load.
		file = std::make_unique<xmap_class>(log.box.path(name));
		return *file;
	}
	log_capture log;
	std::unique_ptr<xmap_class> file;
	std::vector<unsigned char> storage = std::vector<unsigned char>(TEX_max_image_bytes);
	// A named pointer is handed to the loaders; the PNG loader allocates its own storage when
	// given null (see png_without_storage_allocates_it), so here it points at storage.
	unsigned char* buffer = storage.data();
};

// 3 x 2 pixels, top row first: a magenta pixel in the top left corner.
const std::vector<uint8_t> bmp_pixels = {255, 0, 255, 10, 20, 30, 128, 64, 0, 1, 2, 3, 200, 100, 50, 0, 0, 0};

TEST_F(reader_test, bmp_as_rgba_turns_magenta_transparent_and_corrects_gamma)
{
	TEX_image_desc desc;
	// power_of_two is 0 here, so rows are not padded: each buffer row holds 3 RGBA pixels, 12
	// bytes.
	ASSERT_EQ(TEX_load_bmp("a.bmp", &mapped("a.bmp", bmp_file(3, 2, bmp_pixels)), buffer, GL_RGBA, 0, 0, desc), 1);
	EXPECT_EQ(desc.format, unsigned(GL_RGBA));
	EXPECT_EQ(desc.width, 3);
	EXPECT_EQ(desc.height, 2);
	EXPECT_EQ(desc.padding, 0);
	// row 0 of the buffer is the bottom row of the picture
	const unsigned char* bottom = buffer;
	// The second buffer row starts 12 bytes in and holds the file's top row: magenta, then (10,
	// 20, 30), then (128, 64, 0).
	const unsigned char* top = buffer + 3 * 4;
	// The magenta key pixel becomes all zeros, alpha included, instead of a gamma-corrected
	// magenta.
	EXPECT_EQ(std::vector<unsigned char>(top, top + 4), (std::vector<unsigned char>{0, 0, 0, 0}));
	EXPECT_EQ(top[4], colour_table.win_gamma[10]);
	EXPECT_EQ(top[6], colour_table.win_gamma[30]);
	EXPECT_EQ(top[7], 255);
	EXPECT_EQ(bottom[0], colour_table.win_gamma[1]);
	// Byte 8 is the third bottom pixel, black; black is not the key, so it keeps alpha 255 while
	// its colour still goes through win_gamma.
	EXPECT_EQ(bottom[8 + 0], colour_table.win_gamma[0]);
	EXPECT_EQ(bottom[8 + 3], 255);
}

TEST_F(reader_test, bmp_as_rgb_keeps_magenta_and_as_alpha_averages)
{
	TEX_image_desc desc;
	// As GL_RGB the magenta pixel keeps its stored bytes, and rows are 3 * 3 = 9 bytes, so the top
	// row starts at byte 9.
	ASSERT_EQ(TEX_load_bmp("a.bmp", &mapped("a.bmp", bmp_file(3, 2, bmp_pixels)), buffer, GL_RGB, 0, 0, desc), 1);
	const unsigned char* top = buffer + 3 * 3;
	EXPECT_EQ(std::vector<unsigned char>(top, top + 3), (std::vector<unsigned char>{255, 0, 255}));

	// With power_of_two set, the 3-pixel rows are laid out 4 bytes wide at one byte per pixel, so
	// byte 3 is padding and the top row starts at byte 4.
	ASSERT_EQ(TEX_load_bmp("a.bmp", &mapped("b.bmp", bmp_file(3, 2, bmp_pixels)), buffer, GL_ALPHA, 0, 1, desc), 1);
	EXPECT_EQ(desc.padding, 1); // a span of 4 pixels of 1 byte
	// Each alpha byte is the plain mean of the pixel's three channels, with no gamma: (1 + 2 + 3)
	// / 3 = 2 for the bottom left pixel, and the magenta top left pixel gives 170 rather than
	// being keyed out.
	EXPECT_EQ(buffer[0], (1 + 2 + 3) / 3);
	EXPECT_EQ(buffer[4], (255 + 0 + 255) / 3);
	EXPECT_EQ(buffer[3], 0);
}

// Dropping the last 5 bytes leaves less pixel data than a width of 3 and a height of 2 call for,
// so the loader returns 0.
TEST_F(reader_test, bmp_shorter_than_its_header_says_is_refused)
{
	std::string content = bmp_file(3, 2, bmp_pixels);
	content.resize(content.size() - 5);
	TEX_image_desc desc;
	EXPECT_EQ(TEX_load_bmp("a.bmp", &mapped("a.bmp", content), buffer, GL_RGB, 0, 0, desc), 0);
}

// Header fields that promise more than the file holds, chosen so that the sizes computed from them
// overflow 32 or 64 bits when taken on trust.
TEST_F(reader_test, bmp_header_fields_past_the_file_are_refused)
{
	// One 32-bit value written over the header at byte `offset`; as the case notes show, 10 is the
	// pixel offset, 18 the width and 22 the height.
	struct field_struct {
		int offset;
		uint32_t value;
	};
	const std::vector<field_struct> cases[] = {
		{{18, 0x7fffffff}, {22, 0x7fffffff}}, // rows of 6 GB, times 2^31
		{{18, 0x55555556}, {22, 4}},          // a row of exactly 2^32 bytes
		{{18, 0x40000001}},                   // a power-of-two span past 2^30
		{{22, 0x40000001}},
		{{10, 0xffffffff}},                   // the pixels after the end of the file
		{{10, 0xfffffff0}, {22, 1}},
		{{18, 0x80000000}},                   // a negative width
	};
	for (const std::vector<field_struct>& fields : cases) {
		std::string content = bmp_file(3, 2, bmp_pixels);
		// Bytes are written least significant first, as BMP stores them.
		for (const field_struct& f : fields)
			for (int i = 0; i < 4; ++i) content[f.offset + i] = char(f.value >> (8 * i));
		// Each damaged header must be refused both without and with power-of-two padding.
		for (int power_of_two : {0, 1}) {
			TEX_image_desc desc;
			// Only the first field of a case is named in the failure message.
			EXPECT_EQ(TEX_load_bmp("a.bmp", &mapped("a.bmp", content), buffer, GL_RGBA, 0, power_of_two, desc), 0)
			    << "field at " << fields[0].offset << " = " << fields[0].value;
		}
	}
}

// The file's pixels encode their position: red is x, green is y, blue is 128 and alpha is 200 + x
// % 50, so a misplaced byte shows which pixel it came from.
TEST_F(reader_test, png_100_by_60_fills_the_lower_left_of_a_128_by_64_span)
{
	std::vector<uint8_t> pixels(100 * 60 * 4);
	for (int y = 0; y < 60; ++y)
		for (int x = 0; x < 100; ++x) {
			uint8_t* p = &pixels[(y * 100 + x) * 4];
			p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 128, p[3] = uint8_t(200 + x % 50);
		}
	// Filling with 0xEE before the load shows both that the padding is zeroed and, at the end,
	// that nothing past the 128 x 64 span was written.
	storage.assign(storage.size(), 0xEE);
	TEX_image_desc desc;
	// With power_of_two set, 100 x 60 rounds up to a 128 x 64 RGBA span, so each row carries 28
	// pixels, 112 bytes, of padding.
	ASSERT_EQ(TEX_load_png("p.png", &mapped("p.png", png_file(100, 60, 4, pixels)), buffer, GL_RGBA, 0, 1, 0, desc),
	          1);
	EXPECT_EQ(desc.width, 100);
	EXPECT_EQ(desc.height, 60);
	EXPECT_EQ(desc.padding, 28 * 4);
	const int stride = 128 * 4;
	// the top row of the file is the last picture row of the buffer
	const unsigned char* first_file_row = buffer + 59 * stride;
	// Green of the file's top row is y = 0, corrected through win_gamma.
	EXPECT_EQ(first_file_row[1], colour_table.win_gamma[0]);
	// The test allows colour channels to be one off win_gamma; alpha is copied uncorrected: 200 +
	// 99 % 50 = 249.
	EXPECT_NEAR(first_file_row[99 * 4 + 0], colour_table.win_gamma[99], 1);
	EXPECT_EQ(first_file_row[99 * 4 + 3], 200 + 99 % 50);
	// Buffer row 0 holds the file's last row, y = 59, and its blue channel holds 128.
	EXPECT_NEAR(buffer[1], colour_table.win_gamma[59], 1);
	EXPECT_NEAR(buffer[2], colour_table.win_gamma[128], 1);
	// zeros right of the picture and above it, up to 64 rows
	for (int y = 0; y < 64; ++y)
		for (int x = (y < 60 ? 100 : 0); x < 128; ++x)
			for (int c = 0; c < 4; ++c) ASSERT_EQ(buffer[y * stride + x * 4 + c], 0) << x << "," << y;
	// Byte 64 * stride is the first byte after 128 * 64 * 4 = 32768 and must still hold the fill.
	EXPECT_EQ(buffer[64 * stride], 0xEE); // nothing beyond the 128 x 64 buffer
}

TEST_F(reader_test, png_with_a_gamma_chunk_is_corrected_from_that_gamma)
{
	TEX_image_desc desc;
	const std::vector<uint8_t> grey = {100, 200};
	// a file gamma of 1 / 2.2 is already the display's: nothing changes
	ASSERT_EQ(TEX_load_png("g.png", &mapped("g.png", png_file(2, 1, 1, grey, 1 / 2.2)), buffer, GL_RGB, 0, 0, 0, desc),
	          1);
	// Grey is expanded to RGB, so buffer[3] is the second pixel's red channel.
	EXPECT_EQ(buffer[0], 100);
	EXPECT_EQ(buffer[3], 200);
	// Without a gamma chunk the file is corrected like a BMP, through win_gamma.
	ASSERT_EQ(TEX_load_png("g.png", &mapped("h.png", png_file(2, 1, 1, grey)), buffer, GL_RGB, 0, 0, 0, desc), 1);
	EXPECT_NEAR(buffer[0], colour_table.win_gamma[100], 1);
}

TEST_F(reader_test, png_format_follows_the_file_when_allowed)
{
	const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0};
	TEX_image_desc desc;
	// The last integer before desc lets the output format follow the file: when set, a 3-channel
	// file is reported as GL_RGB despite the GL_RGBA request; when clear, it is widened to
	// GL_RGBA.
	ASSERT_EQ(TEX_load_png("p.png", &mapped("p.png", png_file(2, 1, 3, rgb)), buffer, GL_RGBA, 0, 0, 1, desc), 1);
	EXPECT_EQ(desc.format, unsigned(GL_RGB));
	ASSERT_EQ(TEX_load_png("p.png", &mapped("q.png", png_file(2, 1, 3, rgb)), buffer, GL_RGBA, 0, 0, 0, desc), 1);
	EXPECT_EQ(desc.format, unsigned(GL_RGBA));
	EXPECT_EQ(buffer[3], 255); // the filler alpha
	// The second pixel's green, 255, shows the RGB bytes spread over 4-byte pixels.
	EXPECT_EQ(buffer[4 + 1], 255);

	const std::vector<uint8_t> grey = {0, 255, 255};
	ASSERT_EQ(TEX_load_png("g.png", &mapped("g.png", png_file(3, 1, 1, grey)), buffer, GL_ALPHA, 5, 0, 0, desc), 1);
	EXPECT_EQ(desc.padding, 2);
	// As GL_ALPHA, grey values are copied unchanged: 0 and 255 come out as stored.
	EXPECT_EQ(buffer[0], 0);
	EXPECT_EQ(buffer[1], 255);
}

TEST_F(reader_test, png_without_storage_allocates_it)
{
	// Given a null pointer, the loader allocates the image and the caller owns it, freeing it with
	// delete[] as this test does.
	unsigned char* allocated = nullptr;
	TEX_image_desc desc;
	ASSERT_EQ(TEX_load_png("p.png", &mapped("p.png", png_file(1, 1, 4, {9, 9, 9, 77})), allocated, GL_RGBA, 0, 0, 0,
	                       desc),
	          1);
	ASSERT_NE(allocated, nullptr);
	EXPECT_EQ(allocated[3], 77);
	delete[] allocated;
}

TEST_F(reader_test, png_that_stops_early_is_a_fatal_error)
{
	// The threadsafe style starts a fresh copy of the test binary for the dying child instead of
	// forking the running process.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	std::string content = png_file(16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 7));
	// Halving the file cuts the image data short; the loader ends the process with code 1 instead
	// of returning 0.
	content.resize(content.size() / 2);
	TEX_image_desc desc;
	EXPECT_EXIT(TEX_load_png("p.png", &mapped("p.png", content), buffer, GL_RGB, 0, 0, 0, desc),
	            ::testing::ExitedWithCode(1), "");
}

// DDS data is not copied: the loader points `pixels` just past the 128-byte header inside the
// mapping, so the mapping must outlive any use of that pointer.
TEST_F(reader_test, dds_points_into_the_mapping)
{
	std::vector<uint8_t> rgba(8 * 8 * 4, 200);
	const std::string blocks = s3tc_chain(squish::kDxt5, 8, 8, rgba, true);
	TEX_image_desc desc;
	unsigned char* pixels = nullptr;
	// Kept as a reference so the returned pointer can be compared with the mapping's start.
	xmap_class& file = mapped("t.dds", dds_file("DXT5", 8, 8, true, blocks));
	ASSERT_EQ(TEX_load_dds("t.dds", &file, pixels, desc), 1);
	EXPECT_EQ(desc.format, unsigned(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
	EXPECT_EQ(desc.width, 8);
	EXPECT_EQ(desc.height, 8);
	EXPECT_EQ(desc.has_mips, 1);
	EXPECT_EQ(pixels, reinterpret_cast<const unsigned char*>(file.mBegin) + 128);
}

TEST_F(reader_test, dds_formats_and_refusals)
{
	// Each case gives the expected result and, for accepted files, the GL format and mipmap flag;
	// "short" claims an 8 x 8 DXT1 with mipmaps, which needs 32 + 8 + 8 + 8 = 56 bytes of blocks
	// but holds 32.
	struct case_struct {
		const char* name;
		std::string content;
		int result;
		unsigned format;
		int has_mips;
	} cases[] = {
		{"dxt1", dds_file("DXT1", 4, 4, false, std::string(8, '\0')), 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0},
		{"dxt3", dds_file("DXT3", 4, 4, false, std::string(16, '\0')), 1, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0},
		{"bgra", dds_file("", 2, 2, true, std::string(16 + 4 + 4, '\0')), 1, GL_BGRA, 1},
		{"bgr", dds_file("", 2, 1, false, std::string(6, '\0'), 24), 1, GL_BGR, 0},
		{"other code", dds_file("ATI2", 4, 4, false, std::string(16, '\0')), 0, 0, 0},
		{"16-bit", dds_file("", 2, 2, false, std::string(8, '\0'), 16), 0, 0, 0},
		{"short", dds_file("DXT1", 8, 8, true, std::string(8 * 4, '\0')), 0, 0, 0},
		{"not dds", "DDX " + std::string(200, '\0'), 0, 0, 0},
	};
	for (const case_struct& c : cases) {
		TEX_image_desc desc;
		unsigned char* pixels = nullptr;
		EXPECT_EQ(TEX_load_dds(c.name, &mapped("t.dds", c.content), pixels, desc), c.result) << c.name;
		// A refused file's desc is not checked.
		if (!c.result) continue;
		EXPECT_EQ(desc.format, c.format) << c.name;
		EXPECT_EQ(desc.has_mips, c.has_mips) << c.name;
	}
}

}
