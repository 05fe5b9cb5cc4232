// The texture manager on a real offscreen OpenGL context: the size rule, loads from the scratch buffer and
// from files, shared paths, missing files and their flags, uploads, binding and unloading.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <squish.h>

#include <cstring>

#include "image_files.h"
#include "runtime/cmdline.h"
#include "shell/main_loop.h"
#include "support/gl_fixture.h"
#include "textures/gl_extensions.h"
#include "textures/colour_table.h"
#include "textures/texture_table.h"

namespace {

// Fixture on the offscreen context of gl_test; texture_table, glExt and the scratch buffer are
// globals shared by every test, so each test starts from the state SetUp sets.
class texture_table_test : public gl_test {
protected:
	static void SetUpTestSuite()
	{
		gl_test::SetUpTestSuite();
		// Extensions are read once the context exists; glExt.max_texdim, used by the size rule, is
		// set here.
		glExt.init_extensions();
	}
	void SetUp() override
	{
		texture_table.tex_res = 5;
		// Flags raised by one test's missing files would otherwise still be set in the next.
		texture_table.scene_load_fail = texture_table.plane_load_fail = texture_table.instl_load_fail = status_okay;
		// Reloaded before each test because missing files are given the blank texture's ref.
		load_blank();
	}
	// Removes the option that one test sets so it does not reach later tests.
	void TearDown() override { cmdline.options.erase("--no_dds"); }

	// The blank texture must exist before any file can be missing.
	static void load_blank()
	{
		scratch_dx = scratch_dy = 1;
		std::memcpy(scratch_array, "\x80\x80\x80\xFF", 4);
		// The "scratch_array:" prefix makes load_texture read scratch_array, sized by scratch_dx
		// and scratch_dy, instead of a file; here it is one opaque grey texel under t_blank_gray.
		texture_table.load_texture(tex_fail_quit, t_blank_gray, 0x502, tex_load_now, "scratch_array:blank");
	}
	std::string file(const std::string& name, const std::string& content)
	{
		log.box.write(name, content);
		return log.box.path(name);
	}
	// The texels of a texture's level as OpenGL holds them (RGBA, bottom row first).
	static std::vector<unsigned char> texels(int ref, int level = 0)
	{
		// Binds with OpenGL directly, then calls reset_bind before returning, as level_size does.
		glBindTexture(GL_TEXTURE_2D, ref);
		GLint w = 0, h = 0;
		glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
		glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
		// The size_t cast keeps w * h * 4 from being computed in int.
		std::vector<unsigned char> out(size_t(w) * h * 4);
		glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
		texture_table.reset_bind();
		return out;
	}
	static GLint level_size(int ref, int level, GLenum what)
	{
		glBindTexture(GL_TEXTURE_2D, ref);
		GLint v = 0;
		glGetTexLevelParameteriv(GL_TEXTURE_2D, level, what, &v);
		texture_table.reset_bind();
		return v;
	}
	log_capture log;
};

// Each row gives the settings, the request, the expected scale, visible size and total size; at
// tex_res 3 a 1024 x 512 file is scaled by 0.25 to 256 x 128, tex_res 5 keeps 600 x 300 visible
// but rounds the total up to 1024 x 512 unless tex_exact_size is set, and in the 600 x 3 row the
// 3-texel side limits the reduction to 1/3, so 200 texels remain and round up to 256.
TEST_F(texture_table_test, size_rule)
{
	struct case_struct {
		int tex_res, max_texdim, filter, dx, dy, source;
		float scale;
		int vis_x, vis_y, tot_x, tot_y;
	} cases[] = {
		{3, 4096, 0, 1024, 512, 2, 0.25f, 256, 128, 256, 128},
		{3, 4096, tex_res_full, 1024, 512, 2, 1, 1024, 512, 1024, 512},
		{5, 512, 0, 1024, 512, 2, 0.5f, 512, 256, 512, 256},
		{5, 4096, 0, 600, 300, 2, 1, 600, 300, 1024, 512},
		{5, 4096, tex_exact_size, 600, 300, 2, 1, 600, 300, 600, 300},
		{4, 4096, tex_res_finer, 64, 64, 2, 1, 64, 64, 64, 64},
		{5, 4096, tex_res_coarser, 64, 64, 2, 0.5f, 32, 32, 32, 32},
		{0, 4096, 0, 16, 8, 2, 0.125f, 2, 1, 2, 1},   // never below one texel
		{2, 4096, 0, 600, 3, 2, 1.0f / 3, 200, 1, 256, 1},
		{1, 4096, 0, 1010, 764, 1, 1, 1010, 764, 1024, 1024}, // the scratch buffer is always full size
		{9, 4096, 0, 40, 20, 2, 1, 40, 20, 64, 32},     // an unknown setting counts as full resolution
	};
	// SetUp does not restore max_texdim, so both globals are put back by hand.
	const int saved_res = texture_table.tex_res, saved_max = glExt.max_texdim;
	for (const case_struct& c : cases) {
		texture_table.tex_res = c.tex_res;
		glExt.max_texdim = c.max_texdim;
		int vx = 0, vy = 0, tx = 0, ty = 0;
		EXPECT_FLOAT_EQ(TEX_get_scale("t", c.filter, c.dx, c.dy, vx, vy, tx, ty, c.source), c.scale) << c.dx << "x" << c.dy;
		EXPECT_EQ(std::vector<int>({vx, vy, tx, ty}), std::vector<int>({c.vis_x, c.vis_y, c.tot_x, c.tot_y}))
		    << c.dx << "x" << c.dy << " res " << c.tex_res;
	}
	texture_table.tex_res = saved_res;
	glExt.max_texdim = saved_max;
}

TEST_F(texture_table_test, scratch_buffer_load_reads_the_power_of_two_layout)
{
	// a 3 x 2 picture laid out in rows of 4 pixels
	scratch_dx = 3, scratch_dy = 2;
	// Eight pixels of (1, 2, 3, 4) fill two rows of four, including the unused fourth column.
	for (int i = 0; i < 8; ++i) std::memcpy(scratch_array + i * 4, std::vector<unsigned char>{1, 2, 3, 4}.data(), 4);
	// Pixel 4 begins the second row because scratch rows are 4 pixels wide, not 3.
	scratch_array[4 * 4 + 0] = 99; // first pixel of the second row
	const int loaded = texture_table.loaded_texes_ctr;
	// A ref chosen by the caller comes back unchanged and is used as the OpenGL texture name too.
	ASSERT_EQ(texture_table.load_texture(tex_fail_quit, 400, 0x502, tex_load_now, "scratch_array:test"), 400);
	const ref_dat_struct& e = texture_table.ref_dat[400];
	EXPECT_EQ(e.ogl_num, 400);
	EXPECT_EQ(e.tex_dx_vis, 3);
	EXPECT_EQ(e.tex_dy_vis, 2);
	EXPECT_EQ(e.tex_dx_tot, 4);
	EXPECT_EQ(e.tex_dy_tot, 2);
	EXPECT_EQ(e.tex_mode, GL_RGBA);
	// VRAM counts the total 4 x 2 texels at 4 bytes each, not the visible 3 x 2.
	EXPECT_EQ(e.tex_vram, 4 * 2 * 4);
	// A hand-chosen ref carries -1, while a ref found by path counts its loads from 1, as the next
	// test shows.
	EXPECT_EQ(e.ref_count, -1);
	EXPECT_EQ(e.load_time, tex_load_now);
	EXPECT_EQ(texture_table.get_path(400), "scratch_array:test");
	EXPECT_EQ(texture_table.loaded_texes_ctr, loaded + 1);
	const std::vector<unsigned char> t = texels(400);
	EXPECT_EQ(t[0], 1);
	EXPECT_EQ(t[3], 4);
	// Byte 16 is the first texel of texture row 1, so scratch rows reach OpenGL in the same order.
	EXPECT_EQ(t[16], 99);
	// Unloaded so that ref 400 is free again in the shared table.
	texture_table.unload_texture(400);
}

TEST_F(texture_table_test, a_path_is_shared_and_found_under_another_extension)
{
	const std::string png = file("tex/name.png", png_file(2, 2, 4, std::vector<uint8_t>(16, 255), 1 / 2.2));
	// Only name.png exists; asking for name.bmp still finds it under the other extension.
	const std::string requested = log.box.path("tex/name.bmp");
	const int ref = texture_table.load_texture(tex_fail_warn_scene, 0, 2, tex_load_now, requested);
	ASSERT_GE(ref, first_dynamic_ref);
	EXPECT_EQ(texture_table.ref_dat[ref].ref_count, 1);
	EXPECT_EQ(texture_table.ref_dat[ref].tex_dx_tot, 2);
	EXPECT_EQ(texture_table.ref_dat[ref].ogl_num, ref);
	// The file is spoiled before the second request, which can succeed only if the texture is
	// shared by path instead of read again; sharing raises ref_count to 2.
	log.box.write("tex/name.png", "gone");
	EXPECT_EQ(texture_table.load_texture(tex_fail_warn_scene, 0, 2, tex_load_now, requested), ref);
	EXPECT_EQ(texture_table.ref_dat[ref].ref_count, 2);
	EXPECT_EQ(texture_table.has_scene_load_fail(), 0);

	// ".tga" is never looked for: only ".dds", ".png" and ".bmp" in its place
	file("tex/other.tga", png_file(2, 2, 4, std::vector<uint8_t>(16, 255)));
	// A different ref, backed by the blank texture, and the scene flag is raised.
	const int missing = texture_table.load_texture(tex_fail_warn_scene, 0, 2, tex_load_now, log.box.path("tex/other.tga"));
	EXPECT_NE(missing, ref);
	EXPECT_EQ(texture_table.ref_dat[missing].ogl_num, t_blank_gray);
	EXPECT_EQ(texture_table.has_scene_load_fail(), 1);
}

TEST_F(texture_table_test, missing_files_raise_their_flag_once_and_log_each_time)
{
	struct case_struct {
		tex_fail_mode mode;
		// Each mode raises its own flag, reached through a member pointer.
		unsigned char texture_table_class::*flag;
	} cases[] = {{tex_fail_warn_scene, &texture_table_class::scene_load_fail},
	             {tex_fail_warn_plane, &texture_table_class::plane_load_fail},
	             {tex_fail_warn_install, &texture_table_class::instl_load_fail}};
	for (const case_struct& c : cases) {
		// A distinct name per mode, so no earlier load of the same path is shared.
		const std::string path = log.box.path("none_" + std::to_string(c.mode) + ".png");
		const int ref = texture_table.load_texture(c.mode, 0, 2, tex_load_now, path);
		ASSERT_GE(ref, first_dynamic_ref);
		const ref_dat_struct& e = texture_table.ref_dat[ref];
		EXPECT_EQ(e.ogl_num, t_blank_gray);
		// The missing texture uses the blank one, with no VRAM and a total size of 1 x 1.
		EXPECT_EQ(e.tex_vram, 0);
		EXPECT_EQ(e.tex_dx_tot, 1);
		EXPECT_EQ(texture_table.*c.flag, status_fail);
		EXPECT_NE(log.text().find("WARNING: we are missing the texture: " + path + ".\n"), std::string::npos);
		// A flag set to status_mute stays muted on the next miss, but the path is still logged.
		texture_table.*c.flag = status_mute;
		texture_table.load_texture(c.mode, 0, 2, tex_load_now, path + "2");
		EXPECT_EQ(texture_table.*c.flag, status_mute);
		EXPECT_NE(log.text().find(path + "2"), std::string::npos);
	}
	// Muted flags count as no failure in all three has_*_load_fail results.
	EXPECT_EQ(texture_table.has_scene_load_fail() + texture_table.has_plane_load_fail() + texture_table.has_instl_load_fail(), 0);

	const size_t logged = log.text().size();
	// tex_fail_ignore still gives a dynamic ref, but writes nothing to the log.
	EXPECT_GE(texture_table.load_texture(tex_fail_ignore, 0, 2, tex_load_now, log.box.path("quiet.png")), first_dynamic_ref);
	EXPECT_EQ(log.text().size(), logged);
	// a manual ref whose image cannot be read gives 0
	EXPECT_EQ(texture_table.load_texture(tex_fail_ignore, 500, 2, tex_load_now, log.box.path("quiet2.png")), 0);
}

TEST_F(texture_table_test, transparent_texels_take_the_colour_of_their_visible_neighbours)
{
	// Pixels are opaque (200, 100, 50), transparent, opaque (100, 0, 250), transparent; the file
	// gamma of 1 / 2.2 leaves colours unchanged.
	const std::vector<uint8_t> pixels = {200, 100, 50, 255, 0, 0, 0, 0, 100, 0, 250, 255, 0, 0, 0, 0};
	const int ref = texture_table.load_texture(tex_fail_quit, 0, 2, tex_load_now,
	                                  file("edge.png", png_file(4, 1, 4, pixels, 1 / 2.2)));
	const std::vector<unsigned char> t = texels(ref);
	// Texel 1 takes the mean of both neighbours: (200 + 100) / 2 = 150, (100 + 0) / 2 = 50, (50 +
	// 250) / 2 = 150, and keeps alpha 0.
	EXPECT_EQ(std::vector<unsigned char>(t.begin() + 4, t.begin() + 8), (std::vector<unsigned char>{150, 50, 150, 0}));
	// the last texel sees only the blue one: its transparent neighbour does not count
	EXPECT_EQ(std::vector<unsigned char>(t.begin() + 12, t.end()), (std::vector<unsigned char>{100, 0, 250, 0}));
}

TEST_F(texture_table_test, coarser_resolution_reduces_files_into_the_texture_pitch)
{
	texture_table.tex_res = 4;
	// 6 x 2 grey picture at half resolution: 3 x 1 visible in a 4 x 1 texture
	const std::vector<uint8_t> grey = {10, 20, 30, 40, 50, 60, 30, 40, 50, 60, 70, 80};
	const int ref = texture_table.load_texture(tex_fail_quit, 0, 1, tex_load_now, file("small.png", png_file(6, 2, 1, grey, 1 / 2.2)));
	const ref_dat_struct& e = texture_table.ref_dat[ref];
	EXPECT_EQ(e.tex_dx_vis, 3);
	EXPECT_EQ(e.tex_dx_tot, 4);
	EXPECT_EQ(e.tex_dy_tot, 1);
	const std::vector<unsigned char> t = texels(ref);
	// Each texel is the mean of a 2 x 2 block over both file rows: columns 0 and 1 give (10 + 20 +
	// 30 + 40) / 4 = 25; the fourth texel is padding and reads 0.
	EXPECT_EQ(t[0], (10 + 20 + 30 + 40) / 4);
	EXPECT_EQ(t[4], (30 + 40 + 50 + 60) / 4);
	EXPECT_EQ(t[8], (50 + 60 + 70 + 80) / 4);
	EXPECT_EQ(t[12], 0);
}

TEST_F(texture_table_test, hand_built_mipmaps_average_each_level)
{
	std::vector<uint8_t> pixels(4 * 4 * 4, 255);
	// The red of file pixel i, counted from the top row, is i * 16; every other channel is 255.
	for (int i = 0; i < 16; ++i) pixels[i * 4] = uint8_t(i * 16);
	const int ref = texture_table.load_texture(tex_fail_quit, 0, 2 | tex_mipmap | tex_plain_8bit, tex_load_now,
	                                  file("mip.png", png_file(4, 4, 4, pixels, 1 / 2.2)));
	// Mipmaps add about a third: int(64 * 1.33) = 85 bytes.
	EXPECT_EQ(texture_table.ref_dat[ref].tex_vram, int(4 * 4 * 4 * 1.33));
	EXPECT_EQ(level_size(ref, 2, GL_TEXTURE_WIDTH), 1);
	// the bottom left texel of level 1 averages file rows 2 and 3, columns 0 and 1
	EXPECT_EQ(texels(ref, 1)[0], (8 * 16 + 9 * 16 + 12 * 16 + 13 * 16) / 4);
	// Level 2 averages the four texels of level 1: 168 at the bottom left, 200 at the bottom right
	// (file pixels 10, 11, 14 and 15), 40 at the top left (0, 1, 4, 5) and 72 at the top right (2,
	// 3, 6, 7).
	EXPECT_EQ(texels(ref, 2)[0], (168 + 200 + 40 + 72) / 4);
}

TEST_F(texture_table_test, dds_levels_are_skipped_flipped_and_uploaded_compressed)
{
	// 8 x 8, red in the top half of the file and blue in the bottom half
	std::vector<uint8_t> rgba(8 * 8 * 4, 255);
	// The top half (i < 32) zeroes green and blue, leaving red; the bottom half zeroes red and
	// green, leaving blue.
	for (int i = 0; i < 64; ++i) rgba[i * 4 + 1] = 0, rgba[i * 4 + (i < 32 ? 2 : 0)] = 0;
	const std::string dds = dds_file("DXT1", 8, 8, true, s3tc_chain(squish::kDxt1, 8, 8, rgba, true));
	const std::string path = file("sky.dds", dds);
	const int full = texture_table.load_texture(tex_fail_quit, 0, 2, tex_load_now, path);
	EXPECT_EQ(texture_table.ref_dat[full].tex_mode, GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
	EXPECT_EQ(texture_table.ref_dat[full].tex_dx_tot, 8);
	EXPECT_EQ(level_size(full, 0, GL_TEXTURE_COMPRESSED), GL_TRUE);
	// The VRAM figure equals the driver's compressed size of level 0.
	EXPECT_EQ(texture_table.ref_dat[full].tex_vram, level_size(full, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE));
	const std::vector<unsigned char> t = texels(full);
	EXPECT_EQ(t[2], 255); // texture row 0 is the bottom of the picture: blue
	// Texel 0 of row 7, the top texture row, is red.
	EXPECT_EQ(t[7 * 8 * 4 + 0], 255);

	texture_table.tex_res = 4;
	// At tex_res 4 the first level of the file is skipped, so its 4 x 4 level is uploaded as level
	// 0.
	const int half = texture_table.load_texture(tex_fail_quit, 0, 2, tex_load_now, file("half.dds", dds));
	EXPECT_EQ(texture_table.ref_dat[half].tex_dx_tot, 4);
	EXPECT_EQ(level_size(half, 0, GL_TEXTURE_WIDTH), 4);

	// "--no_dds" looks for the name as given first
	cmdline.options["--no_dds"] = "";
	// A DDS lies beside the PNG; with the option set, the PNG named in the request is the one
	// loaded.
	file("both.dds", dds);
	const int png = texture_table.load_texture(tex_fail_quit, 0, 2, tex_load_now,
	                                  file("both.png", png_file(2, 2, 4, std::vector<uint8_t>(16, 9))));
	EXPECT_EQ(texture_table.ref_dat[png].tex_mode, GL_RGBA);
}

TEST_F(texture_table_test, binding_follows_unload_and_reload)
{
	scratch_dx = scratch_dy = 1;
	std::memcpy(scratch_array, "\x01\x02\x03\xFF", 4);
	ASSERT_EQ(texture_table.load_texture(tex_fail_quit, 401, 0x502, tex_load_now, "scratch_array:a"), 401);
	// bind_ref binds the ref's OpenGL texture, which is also named 401.
	texture_table.bind_ref(401, 0, 0);
	GLint bound = 0;
	glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
	EXPECT_EQ(bound, 401);

	const int total = texture_table.total_texes_ctr, loaded = texture_table.loaded_texes_ctr;
	// Unloading lowers both counters and resets the path; a second unload of the same ref changes
	// nothing.
	texture_table.unload_texture(401);
	EXPECT_EQ(texture_table.total_texes_ctr, total - 1);
	EXPECT_EQ(texture_table.loaded_texes_ctr, loaded - 1);
	EXPECT_EQ(texture_table.ref_dat[401].path, "un-inited");
	texture_table.unload_texture(401);
	EXPECT_EQ(texture_table.ref_dat[401].tex_mode, 0);
	EXPECT_EQ(texture_table.total_texes_ctr, total - 1);

	// OpenGL unbound the deleted texture; the reload must land in texture 401 again
	std::memcpy(scratch_array, "\x07\x08\x09\xFF", 4);
	// The reload reuses the same ref and OpenGL name and holds the new scratch data, with red 7.
	ASSERT_EQ(texture_table.load_texture(tex_fail_quit, 401, 0x502, tex_load_now, "scratch_array:b"), 401);
	EXPECT_EQ(texels(401)[0], 7);
	// Ref 0 binds no texture.
	texture_table.bind_ref(0, 0, 0);
	glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
	EXPECT_EQ(bound, 0);
}

TEST_F(texture_table_test, invalid_requests_end_the_program)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const std::string missing = log.box.path("absent.png");
	// Each call must end the process with code 1: a missing file under tex_fail_quit, a scratch
	// load with flags 0x500, a hand-picked ref inside the dynamic range, unloading
	// first_dynamic_ref, and binding ref 403, which this test never loads.
	EXPECT_EXIT(texture_table.load_texture(tex_fail_quit, 0, 2, tex_load_now, missing), ::testing::ExitedWithCode(1), "");
	EXPECT_EXIT(texture_table.load_texture(tex_fail_quit, 402, 0x500, tex_load_now, "scratch_array:x"),
	            ::testing::ExitedWithCode(1), "");
	EXPECT_EXIT(texture_table.load_texture(tex_fail_quit, first_dynamic_ref + 1, 2, tex_load_now, missing),
	            ::testing::ExitedWithCode(1), "");
	EXPECT_EXIT(texture_table.unload_texture(first_dynamic_ref), ::testing::ExitedWithCode(1), "");
	EXPECT_EXIT(texture_table.bind_ref(403, 0, 0), ::testing::ExitedWithCode(1), "");
}

}
