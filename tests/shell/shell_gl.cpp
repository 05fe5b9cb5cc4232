/*
 * Gives the drawing tests their shared set-up and helpers. shell_ready prepares once per process
 * the surface size, GL capabilities, built-in images, palette and face culling. Each test's SetUp
 * then opens the main screen and clears it to black. The helpers read pixels and record vertices
 * through the global OGL_vertex_record pointer, which TearDown clears so that no test keeps
 * recording. They also write PNG crops, rebuild letter metrics from recorded glyph quads, and
 * capture the log of a fatal alert in a child process.
 */
#include "shell_gl.h"

#include <GL/gl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "runtime/cmdline.h"
#include "runtime/diag_log.h"
#include "shell/main_loop.h"
#include "support/sandbox.h"
#include "textures/gl_extensions.h"
#include "textures/colour_table.h"
#include "textures/builtin_images.h"
#include "textures/glyph_sheets.h"
#include "textures/texture_table.h"

namespace {

// What the start-up does once the context exists: capabilities, the built-in images, the palette.
void shell_ready()
{
	// Runs once per process; later SetUps skip straight to opening the main screen.
	static bool ready = false;
	if (ready) return;
	window_state.x_res_now = gl_fixture_width;
	window_state.y_res_now = gl_fixture_height;
	// -1 leaves no top window open, so the open_window(0) in SetUp starts the main screen.
	window_state.top_win_now = -1;
	OGL_pix_specs(0);
	glExt.init_extensions();
	recall_ins_texes();
	colour_table.read_palette(scratch_array);
	OGL_nrml_colors();
	// Back faces are culled with clockwise fronts, as the program's context set-up has it: every quad
	// must be wound clockwise on screen to show.
	glFrontFace(GL_CW);
	glEnable(GL_CULL_FACE);
	ready = true;
}

} // namespace

void shell_gl_test::SetUp()
{
	shell_ready();
	open_window(0);
	clear();
}

void shell_gl_test::TearDown()
{
	OGL_vertex_record = nullptr;
}

void shell_gl_test::open_window(int id)
{
	shell_start_window(id, 0);
	// -1000 puts the mouse far outside every widget, and menu_up -1 means no menu is open.
	window_state.mx = window_state.my = -1000;
	window_state.mouse_clicked = 0;
	window_state.menu_up = -1;
}

rgba_struct shell_gl_test::pixel(int x, int y) const
{
	const std::vector<unsigned char> p = gl_read_pixels(x, y, 1, 1);
	// gl_read_pixels returns 4 bytes a pixel, in RGBA order.
	return {p[0], p[1], p[2], p[3]};
}

void shell_gl_test::clear()
{
	glClearColor(0, 0, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT);
}

void shell_gl_test::record()
{
	vertices_.clear();
	OGL_vertex_record = &vertices_;
}

std::vector<OGL_vertex_struct> shell_gl_test::recorded()
{
	OGL_vertex_record = nullptr;
	return vertices_;
}

void shell_gl_test::save_png(const std::string& path, int x, int y, int w, int h) const
{
	std::vector<unsigned char> rgba = gl_read_pixels(x, y, w, h);
	// Alpha is every fourth byte from index 3. It is set to 255 so the file is opaque whatever
	// alpha the frame left.
	for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
	EXPECT_TRUE(gl_write_png(path, rgba, w, h)) << path;
}

std::vector<letter_struct> recorded_letters(const std::vector<OGL_vertex_struct>& v)
{
	const glyph_sheet_struct& g = glyph_sheet_bind(11);
	std::vector<letter_struct> out;
	// Vertices come in quads of four. The bound `i + 3 < size` ignores a trailing partial quad,
	// and quads that are not glyphs are skipped.
	for (size_t i = 0; i + 3 < v.size(); i += 4) {
		if (!v[i].glyph) continue;
		// Texture coordinates scaled to cell units give the glyph's cell: column 3 and row 2 make
		// cell 2 * glyph_sheet_columns + 3. That cell then indexes the sheet's pen offset and
		// advance.
		const int cell = int(std::lround(v[i + 1].t * g.tex_h / g.cell_h)) * glyph_sheet_columns + int(std::lround(v[i].s * g.tex_w / g.cell_w));
		out.push_back({v[i].x + g.pen[cell], float(g.advance[cell]), v[i].y + float(g.baseline)});
	}
	return out;
}

std::string fatal_alert_log(const std::function<void()>& draw)
{
	sandbox_class box;
	const std::string folder = box.root;
	// EXPECT_EXIT runs the block in a child process. The child moves into the sandbox (exit 2 if
	// it cannot), reopens the log as Log.txt, sets the --fps_test option and draws. The test
	// passes only if the child exits with code 1; a draw that returns leads to exit(0) and fails
	// the check.
	EXPECT_EXIT(
		{
			if (chdir(folder.c_str()) != 0) exit(2);
			diag_log.close();
			diag_log.clear();
			diag_log_open("Log.txt");
			cmdline.options["--fps_test"] = "";
			draw();
			exit(0);
		},
		::testing::ExitedWithCode(1), "");
	return box.read("Log.txt");
}

std::string screenshot_path(const std::string& name)
{
	const char* update = getenv("VELMORA_UPDATE_DOCS");
	// An empty value counts as unset, so the file goes to the build folder.
	return std::string(update && *update ? VELMORA_SOURCE_DIR "/docs/" : VELMORA_BIN_DIR "/") + name;
}
