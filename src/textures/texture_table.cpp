/*
 * Loads textures by path or by manual ref into ref_dat, whose index is also the OpenGL name each
 * entry uses. load_texture picks or reuses an entry under the lock. load_texture_io then fills a
 * decode buffer from the scratch array or from the first .dds, .png or .bmp that opens, sized by
 * TEX_get_scale, and load_texture_ogl uploads it with its mip levels and sets the sampling
 * parameters. tex_hash maps paths to refs and is kept in step with each entry's path on load and
 * unload. A failed read borrows the t_blank_gray entry, which must already exist.
 */
#include "textures/texture_table.h"
#include "runtime/source_place.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "io/mapped_text.h"
#include "runtime/cmdline.h"
#include "runtime/alert.h"
#include "runtime/diag_log.h"
#include "runtime/frame_clock.h"
#include "textures/gl_extensions.h"
#include "textures/texture_bind.h"
#include "textures/bmp_reader.h"
#include "textures/dds_reader.h"
#include "textures/png_reader.h"
#include "textures/image_utils.h"

// The single table the program uses; its lock guards ref_dat and tex_hash.
texture_table_class texture_table;

namespace {
std::unordered_map<std::string, int> tex_hash; // path -> ref of the entry loaded under it

unsigned char scratch_array_storage[scratch_array_bytes];
// Loads without tex_in_scratch decode here, so the shared scratch array keeps the caller's
// picture.
unsigned char scratch_array_temp[scratch_array_bytes]; // the private decode buffer for files

unsigned char* aligned_16(unsigned char* p)
{
	// Rounds p up to the next multiple of 16: an address ending in 4 gains 12 bytes, and an
	// aligned one gains 0 because of the outer % 16.
	return p + (16 - reinterpret_cast<uintptr_t>(p) % 16) % 16;
}

// Holds the critical section for one scope and releases it on every return path; copying is
// deleted so it is released exactly once.
class StLocker {
public:
	explicit StLocker(UTL_critical_section& cs) : cs_(cs) { UTL_critical_section_lock(&cs_); }
	~StLocker() { UTL_critical_section_unlock(&cs_); }
	StLocker(const StLocker&) = delete;
	StLocker& operator=(const StLocker&) = delete;

private:
	UTL_critical_section& cs_;
};

bool begins_with(const std::string& s, const char* prefix)
{
	// A string shorter than the prefix compares unequal, so it yields false.
	return s.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string fmt(const char* format, double value)
{
	char text[64];
	// Output longer than 63 characters is cut short by snprintf.
	std::snprintf(text, sizeof text, format, value);
	return text;
}

// The range is inclusive. The alert shows the value rounded to a whole number, along with the
// caller's place through the defaulted source_place.
void check_range(const std::string& path, float value, float low, float high, const char* message,
                 source_place where = source_place::current())
{
	if (value < low || value > high)
		raise_alert(0, message, path, "value:", fmt("%1.0f", value), t_exit, where);
}

// The start-up progress line names a texture that follows a pause of more than a second, except for
// the scratch-buffer pictures and the well-known refs that are loaded while the screen is being set up.
void show_progress(int manual_ref, tex_load_time load_time, const std::string& path)
{
	static double previous = 0;
	// Both statics start at the first call, which therefore sees no pause (0 - 0), so the first
	// load is never announced.
	static const uint64_t first_call = frame_clock_class::microsecs_tot();
	const double now = (frame_clock_class::microsecs_tot() - first_call) * 1e-6;
	const bool quiet_ref = manual_ref == 0 || manual_ref == 312 || manual_ref == t_interface || manual_ref == 396 ||
	                       manual_ref == t_blank_gray || (manual_ref >= 427 && manual_ref <= 442);
	if (now - previous > 1.0 && load_time == tex_load_now && !begins_with(path, "scratch_array") && !quiet_ref)
		if (texture_table.show_loading) texture_table.show_loading("Loading bitmap " + path + ".");
	// Updated on every call, shown or not, so only a gap since the previous load of any kind
	// counts.
	previous = now;
}

bool is_nearest_filtered(int ref)
{
	// These refs get GL_NEAREST for both minification and magnification.
	return ref == t_interface || ref == t_letters || ref == 419 || ref == 425 || ref == 426 || (ref >= 427 && ref <= 442);
}

bool is_power_of_two(float v)
{
	// Tests whether log2 is whole to within 0.0001: 512 gives 9 and passes, while 600 gives about
	// 9.23 and fails.
	const float l = std::log2(v);
	return std::fabs(l - std::round(l)) < 0.0001f;
}

// The path with its last four characters replaced by `ext` when they form an extension.
std::string with_extension(const std::string& path, const char* ext)
{
	const size_t n = path.size();
	// Example: "tex/sky.png" with ".dds" gives "tex/sky.dds", and "tex/sky" stays as it is, so all
	// three candidates become the same path.
	return n > 4 && path[n - 4] == '.' ? path.substr(0, n - 4) + ext : path;
}

unsigned reader_format(int bytes_per_pix)
{
	// One byte maps to GL_ALPHA, four to GL_RGBA, and any other count to GL_RGB.
	return bytes_per_pix == 1 ? GL_ALPHA : bytes_per_pix == 4 ? GL_RGBA : GL_RGB;
}

int bytes_of_format(unsigned format)
{
	// Compressed formats count as the bytes of what they decode to, 3 for DXT1 without alpha and 4
	// otherwise; the count feeds the video-memory estimate.
	if (format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT) return 3;
	if (TEX_is_compressed(format)) return 4;
	return TEX_bytes_per_pixel(format);
}

// Moves the rows of a reduced image to the pitch of the texture and clears what the picture leaves
// uncovered, so the upload reads exactly the image of dx_tot by dy_tot.
void repack(unsigned char* buf, const TEX_image_desc& desc, int dx_tot, int dy_tot)
{
	const int bpp = TEX_bytes_per_pixel(desc.format);
	// The source pitch includes the reader's row padding. Example: a 300 by 200 image in a 512 by
	// 256 texture keeps 300 texels per row, zeroes the other 212, and zeroes rows 200 to 255.
	const int src_stride = desc.width * bpp + desc.padding, dst_stride = dx_tot * bpp;
	const int w = std::min(desc.width, dx_tot), h = std::min(desc.height, dy_tot);
	for (int y = 0; y < h; ++y) {
		std::memmove(buf + y * dst_stride, buf + y * src_stride, w * bpp);
		std::memset(buf + y * dst_stride + w * bpp, 0, (dx_tot - w) * bpp);
	}
	std::memset(buf + h * dst_stride, 0, size_t(dy_tot - h) * dst_stride);
}

// Gives every fully transparent texel the average colour of the visible texels around it, so that
// filtering does not pull a dark fringe into the edges of a picture.
void clean_edges(unsigned char* buf, int dx, int dy)
{
	// The buffer must be tightly packed RGBA, dx texels wide. Filled texels keep alpha 0, so they
	// never count as neighbours of later ones. The window is 5 by 5, clipped at the edges, and a
	// texel with no visible neighbour keeps its colour.
	for (int y = 0; y < dy; ++y)
		for (int x = 0; x < dx; ++x) {
			unsigned char* texel = buf + (y * dx + x) * 4;
			if (texel[3]) continue;
			int sum[3] = {0, 0, 0}, count = 0;
			for (int j = std::max(0, y - 2); j <= std::min(dy - 1, y + 2); ++j)
				for (int i = std::max(0, x - 2); i <= std::min(dx - 1, x + 2); ++i) {
					const unsigned char* n = buf + (j * dx + i) * 4;
					if (!n[3]) continue;
					sum[0] += n[0], sum[1] += n[1], sum[2] += n[2];
					++count;
				}
			if (count)
				for (int c = 0; c < 3; ++c) texel[c] = static_cast<unsigned char>(sum[c] / count);
		}
}

// The internal format OpenGL keeps for data of `format` under the flags of `filter_type`.
GLint internal_format(unsigned format, int filter_type)
{
	// BGR orders are stored as RGB. The half-float and 8-bit flags only change ALPHA, RGB and
	// RGBA; for example, GL_BGRA with tex_half_float becomes GL_RGBA16F_ARB. Depth data always
	// gets 24 bits.
	GLint internal = format == GL_BGRA ? GL_RGBA : format == GL_BGR ? GL_RGB : format;
	if (filter_type & tex_half_float) {
		if (internal == GL_ALPHA) internal = GL_ALPHA16F_ARB;
		if (internal == GL_RGB) internal = GL_RGB16F_ARB;
		if (internal == GL_RGBA) internal = GL_RGBA16F_ARB;
	}
	if (format == GL_DEPTH_COMPONENT) internal = GL_DEPTH_COMPONENT24;
	if (filter_type & tex_plain_8bit) {
		if (internal == GL_RGB) internal = GL_RGB8;
		if (internal == GL_RGBA) internal = GL_RGBA8;
	}
	return internal;
}

// The DDS path: levels too large for the scale are skipped without decoding, the rest is copied into the
// decode buffer and turned upright.
int take_dds(tex_load_vars& vars, TEX_image_desc desc, const unsigned char* pixels, float reduction, unsigned char* buf)
{
	// Each skipped level moves past its own bytes and halves both sides, never below 1. Example: a
	// 1024-square file with reduction 4 skips the 1024 and 512 levels and starts at 256.
	while (reduction > 1 && (desc.width > 1 || desc.height > 1)) {
		pixels += TEX_bytes_needed_for_image(TEX_image_desc{desc.format, desc.width, desc.height, 0, 0});
		desc.width = std::max(1, desc.width / 2);
		desc.height = std::max(1, desc.height / 2);
		reduction /= 2;
	}
	// The levels are uploaded at their own size, so they must be the texture's size.
	const int bytes = TEX_bytes_needed_for_image(desc);
	if (desc.width != vars.dx_tot || desc.height != vars.dy_tot || bytes > TEX_max_image_bytes) return 0;
	std::memcpy(buf, pixels, bytes);
	// When TEX_flip_y returns nonzero for a DXT1 image, the texture is uploaded as the
	// alpha-capable DXT1 format with 4 bytes per pixel.
	if (TEX_flip_y(desc, buf) && vars.rgb_type == GL_COMPRESSED_RGB_S3TC_DXT1_EXT) {
		vars.rgb_type = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
		vars.bytes_per_pix = 4;
	}
	return 1;
}
}

// Set when the program is initialised: 0 to 15 bytes into the storage, at its first 16-byte
// boundary.
unsigned char* scratch_array = aligned_16(scratch_array_storage);
// Size of the picture the caller last placed in scratch_array, used by loads whose path begins
// with "scratch_array".
int scratch_dx = 0, scratch_dy = 0;

void check_dxy(const std::string& path, float value)
{
	check_range(path, value, 1, 2048, "Trying to create a texture either less than 1 or greater than 2048!");
}

void check_load_time(const std::string& path, float value)
{
	// Load times run from tex_load_now (100) to tex_load_never (102).
	check_range(path, value, tex_load_now, tex_load_never, "Trying to create an invalid texture load_time!");
}

void check_filter_type(const std::string& path, float value)
{
	check_range(path, value, 0, 16383, "Trying to bind an invalid filter type!");
}

void check_bytes(const std::string& path, float value)
{
	check_range(path, value, 1, 4, "Trying to bind too low or high a number of bytes!");
}

void check_manual_ref(const std::string& path, float value)
{
	// Manual refs run from 0, which asks the manager to choose, up to first_dynamic_ref inclusive.
	check_range(path, value, 0, first_dynamic_ref, "Trying to bind too low or high a manual_ref!");
}

float TEX_get_scale(const std::string& path, int filter_type, int dx_file, int dy_file, int& dx_vis, int& dy_vis,
                    int& dx_tot, int& dy_tot, int source)
{
	static const float by_setting[6] = {1.0f / 32, 1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 2, 1.0f};
	// tex_res outside 0 to 5 means full scale. The finer and coarser flags apply in that order,
	// each capped at 1, so both set at tex_res 5 gives 1, then 1/2.
	float scale = texture_table.tex_res >= 0 && texture_table.tex_res <= 5 ? by_setting[texture_table.tex_res] : 1.0f;
	if (filter_type & tex_res_finer) scale = std::min(1.0f, scale * 2);
	if (filter_type & tex_res_coarser) scale = std::min(1.0f, scale / 2);
	if ((filter_type & tex_res_full) || source == 1) scale = 1;
	// Keeps at least one texel per side: a 20-texel side caps the reduction at 20 even at 1/32.
	scale = std::max({scale, 1.0f / dx_file, 1.0f / dy_file});
	// Halves until both sides fit the driver's limit; a max_texdim of 0 or less skips the loop.
	while (glExt.max_texdim > 0 && (dx_file * scale > glExt.max_texdim || dy_file * scale > glExt.max_texdim))
		scale /= 2;
	// a little tolerance keeps 600 x (1 / 600) from truncating to 0; an image never shrinks below a texel
	dx_vis = std::max(1, int(dx_file * scale + 1e-4f));
	dy_vis = std::max(1, int(dy_file * scale + 1e-4f));
	const bool exact = filter_type & tex_exact_size;
	// Example: 600 x 300 at scale 1/2 gives a visible 300 x 150 in a 512 x 256 texture, unless
	// tex_exact_size keeps 300 x 150.
	dx_tot = exact ? dx_vis : TEX_next_power_of_two(dx_vis);
	dy_tot = exact ? dy_vis : TEX_next_power_of_two(dy_vis);
	for (float v : {dx_file, dy_file, dx_vis, dy_vis, dx_tot, dy_tot}) check_dxy(path, v);
	return scale;
}

int load_buf_into_scratch(tex_load_vars& vars)
{
	check_dxy(vars.path, scratch_dx);
	check_dxy(vars.path, scratch_dy);
	// The picture is already in scratch_array at the texture pitch, so only the sizes are worked
	// out, at full scale as source 1. The 1 returned is that source number.
	TEX_get_scale(vars.path, vars.filter_type, scratch_dx, scratch_dy, vars.dx_vis, vars.dy_vis, vars.dx_tot,
	              vars.dy_tot, 1);
	vars.used_buf = scratch_array;
	return 1;
}

int load_any_into_scratch(tex_load_vars& vars)
{
	check_bytes(vars.path, vars.bytes_per_pix);
	// tex_in_scratch makes the file decode straight into the shared scratch array.
	unsigned char* buf = vars.filter_type & tex_in_scratch ? scratch_array : scratch_array_temp;
	// Tried in order DDS, PNG, BMP. With --no_dds the first candidate is the path itself, so a DDS
	// is only read when the path names one.
	const std::string names[3] = {cmdline.has_option("--no_dds") ? vars.path : with_extension(vars.path, ".dds"),
	                              with_extension(vars.path, ".png"), with_extension(vars.path, ".bmp")};
	xmap_class file("");
	const std::string* name = nullptr;
	for (const std::string& candidate : names)
		if (file.retry(candidate)) {
			name = &candidate;
			break;
		}
	// No file opened, or fewer than the 8 bytes the PNG test reads, gives source 0, and the caller
	// substitutes the blank texture.
	if (!name || file.mEnd - file.mBegin < 8) return 0;

	const auto* head = reinterpret_cast<const unsigned char*>(file.mBegin);
	static const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
	TEX_image_desc desc;
	unsigned char* pixels = buf;
	const unsigned format = reader_format(vars.bytes_per_pix);
	// The reader is chosen by the file's first bytes, not by which candidate name opened.
	const bool dds = !std::memcmp(head, "DDS ", 4);
	const bool exact = vars.filter_type & tex_exact_size;
	if (dds) {
		if (!TEX_load_dds(*name, &file, pixels, desc) || !desc.has_mips) return 0;
		// without compressed textures in the driver an S3TC file cannot be uploaded
		if (TEX_is_compressed(desc.format) && !glExt.glCompressedTexImage2DARB) return 0;
	} else if (head[0] == 'B' && head[1] == 'M') {
		// !exact asks the reader for power-of-two rows and height, which repack then rearranges to
		// the final sizes.
		if (!TEX_load_bmp(*name, &file, pixels, format, 0, !exact, desc)) return 0;
	} else if (!std::memcmp(head, png_signature, 8)) {
		// depth_change_ok lets the PNG's own alpha channel decide between RGB and RGBA.
		if (!TEX_load_png(*name, &file, pixels, format, 0, !exact, vars.depth_change_ok, desc)) return 0;
	} else {
		return 0;
	}
	// The decoded format replaces the one filter_type asked for.
	vars.bytes_per_pix = bytes_of_format(desc.format);
	vars.rgb_type = desc.format;
	vars.pre_mip = desc.has_mips;
	const float scale = TEX_get_scale(vars.path, vars.filter_type, desc.width, desc.height, vars.dx_vis, vars.dy_vis,
	                                  vars.dx_tot, vars.dy_tot, 2);
	// Example: scale 1/4 gives reduction 4, used as the factor on both axes but capped at each
	// side, so a 2-texel-tall image shrinks by only 2 vertically.
	const float reduction = 1 / scale;
	vars.used_buf = buf;
	if (dds) return take_dds(vars, desc, pixels, reduction, buf);
	if (reduction != 1) {
		const int n = int(reduction);
		TEX_downscale(desc, buf, std::min(n, desc.width), std::min(n, desc.height));
	}
	repack(buf, desc, vars.dx_tot, vars.dy_tot);
	return 1;
}

texture_table_class::texture_table_class()
{
	UTL_critical_section_create(&lock);
}

texture_table_class::~texture_table_class()
{
	UTL_critical_section_destroy(&lock);
}

int texture_table_class::load_texture(tex_fail_mode require_tex, int manual_ref, int filter_type, tex_load_time load_time,
                             const std::string& path)
{
	// An empty path returns 0 before taking the lock and without touching the table.
	if (path.empty()) return 0;
	show_progress(manual_ref, load_time, path);
	StLocker hold(lock);
	check_load_time(path, load_time);
	check_manual_ref(path, manual_ref);

	// Only a request by path reuses an entry: it counts one more user, then either returns at once
	// if loaded or reloads the entry under its ref.
	if (manual_ref == 0) {
		const auto known = tex_hash.find(path);
		if (known != tex_hash.end()) {
			const int ref = known->second;
			++ref_dat[ref].ref_count;
			if (ref_dat[ref].load_time == tex_load_now) return ref;
			return load_texture_int(require_tex, ref, filter_type, path);
		}
	}
	int ref = manual_ref;
	// A new ref is the highest free entry (tex_mode 0) at or above first_dynamic_ref, or the first
	// index past the end. Example: with 1140 entries and only 1138 free, it is 1138.
	if (!ref) {
		ref = std::max<int>(first_dynamic_ref, ref_dat.size());
		for (int r = int(ref_dat.size()) - 1; r >= first_dynamic_ref; --r)
			if (!ref_dat[r].tex_mode) {
				ref = r;
				break;
			}
	}
	// Growing adds default entries with tex_mode 0, which count as free.
	if (ref >= int(ref_dat.size())) ref_dat.resize(ref + 1);

	ref_dat_struct& entry = ref_dat[ref];
	const auto previous = tex_hash.find(entry.path);
	// The old path is unmapped only while it still points here, so an entry that took over that
	// path keeps it.
	if (previous != tex_hash.end() && previous->second == ref) tex_hash.erase(previous);
	// emplace leaves an existing mapping untouched, so a path loaded under two refs stays with the
	// first.
	tex_hash.emplace(path, ref);
	// An entry already in use keeps its record and counters; only the picture is loaded again.
	if (!entry.tex_mode) {
		entry = ref_dat_struct{};
		entry.path = path;
		entry.load_time = tex_load_now;
		entry.ref_count = manual_ref ? -1 : 1;
		entry.filter_type = filter_type;
		entry.required = require_tex;
		entry.tex_mode = GL_RGBA; // in use from here on; the upload records the real format
		++total_texes_ctr;
	}
	const int loaded = load_texture_int(require_tex, ref, filter_type, path);
	// A failed manual load returns 0, while a failed dynamic load still returns its ref. Both
	// entries show the blank gray texture.
	return !loaded && manual_ref ? 0 : ref;
}

int texture_table_class::load_texture_int(tex_fail_mode require_tex, int ref, int filter_type, const std::string& path)
{
	check_filter_type(path, filter_type);
	tex_load_vars vars;
	vars.require_tex = require_tex;
	vars.manual_ref = ref;
	vars.filter_type = filter_type;
	vars.path = path;
	// The source tells the upload where the pixels came from: 1 the scratch buffer, 2 a file, 0
	// nowhere.
	const int source = load_texture_io(vars);
	return load_texture_ogl(vars, source);
}

int texture_table_class::load_texture_io(tex_load_vars& vars)
{
	// The low three bits pick the format. 1 and 7 fall to plain RGB, and 4 and 5 let the reader
	// change the depth.
	switch (vars.filter_type & 7) {
	case 0:
		raise_alert(0, "BAD color enum for the texture table - see texture_table.h for valid colors!  We cannot pass 0.", "", "", "",
		               t_exit);
		break;
	case 2: vars.rgb_type = GL_RGBA, vars.bytes_per_pix = 4; break;
	case 3: vars.rgb_type = GL_ALPHA, vars.bytes_per_pix = 1; break;
	case 4: vars.rgb_type = GL_RGB, vars.bytes_per_pix = 3, vars.depth_change_ok = 1; break;
	case 5: vars.rgb_type = GL_RGBA, vars.bytes_per_pix = 4, vars.depth_change_ok = 1; break;
	case 6: vars.rgb_type = GL_DEPTH_COMPONENT, vars.bytes_per_pix = 1; break;
	default: vars.rgb_type = GL_RGB, vars.bytes_per_pix = 3; break;
	}
	vars.pre_mip = 0;
	int source = 0;
	if (begins_with(vars.path, "scratch_array")) source = load_buf_into_scratch(vars);
	else if (load_any_into_scratch(vars)) source = 2;
	// With tex_in_scratch the file was decoded into scratch_array, so the upload reads from there.
	if (vars.filter_type & tex_in_scratch) vars.used_buf = scratch_array;
	return source;
}

int texture_table_class::substitute_blank(tex_load_vars& vars)
{
	// The entry takes the blank gray texture's name, sizes and format with no video memory of its
	// own, and is marked loaded so binds succeed.
	ref_dat_struct& entry = ref_dat[vars.manual_ref];
	const ref_dat_struct& blank = ref_dat[t_blank_gray];
	entry.ogl_num = blank.ogl_num;
	entry.tex_dx_vis = blank.tex_dx_vis, entry.tex_dy_vis = blank.tex_dy_vis;
	entry.tex_dx_tot = blank.tex_dx_tot, entry.tex_dy_tot = blank.tex_dy_tot;
	entry.tex_mode = blank.tex_mode;
	entry.tex_vram = 0;
	entry.load_time = tex_load_now;
	unsigned char* flag = nullptr;
	// Ignore stays silent, and quit ends the program. Each warn mode moves its flag from okay to
	// fail; a muted or already failed flag stays as it is. The result is always 0.
	switch (vars.require_tex) {
	case tex_fail_ignore: return 0;
	case tex_fail_warn_scene: flag = &scene_load_fail; break;
	case tex_fail_warn_plane: flag = &plane_load_fail; break;
	case tex_fail_warn_install: flag = &instl_load_fail; break;
	case tex_fail_quit:
		raise_alert(0, "Trying to load a texture that you do not have!",
		               "This smacks of a mis-installed copy of Velmora!",
		               "Please get a new download from the Kestava web site. The missing file is:", vars.path,
		               t_exit);
		return 0;
	}
	if (*flag == status_okay) *flag = status_fail;
	diag_log << "WARNING: we are missing the texture: " << vars.path << ".\n";
	return 0;
}

int texture_table_class::load_texture_ogl(tex_load_vars& vars, int source)
{
	const int ref = vars.manual_ref;
	// Only a failed read needs the blank gray entry.
	const bool blank_missing = source == 0 && t_blank_gray >= int(ref_dat.size());
	if (ref >= int(ref_dat.size()) || blank_missing)
		raise_alert(0, "(manual_ref>=ref_dat.size()!",
		               "maybe we tried to load some texture that is not available, and we have not loaded the "
		               "t_blank_gray yet?",
		               "", "", t_exit);
	if (source == 0) return substitute_blank(vars);

	ref_dat_struct& entry = ref_dat[ref];
	const int filter = vars.filter_type;
	const unsigned format = vars.rgb_type;
	const int dx_tot = vars.dx_tot, dy_tot = vars.dy_tot;
	const bool compressed = TEX_is_compressed(format);
	// Edges are cleaned only for 4-byte texels decoded from a file; scratch pictures, compressed
	// data and ready-made mip chains are uploaded as given.
	const bool clean = vars.bytes_per_pix == 4 && source != 1 && !compressed && !vars.pre_mip;
	// tex_clamp clamps both axes, tex_clamp_s only S.
	const bool clamp_s = filter & (tex_clamp | tex_clamp_s), clamp_t = filter & tex_clamp;
	const bool nearest = is_nearest_filtered(ref);
	const bool mipmapped = filter & tex_mipmap;
	const GLint internal = internal_format(format, filter);
	const bool auto_mips = mipmapped && glExt.automini_avail && !compressed && !(filter & tex_plain_8bit);
	// The existing storage is overwritten only when the entry already holds a texture of this
	// format and size under its own name. An entry borrowing the blank name, for instance, is
	// reallocated.
	const bool in_place = entry.load_time == tex_load_now && entry.tex_mode == int(format) &&
	                      entry.tex_dx_tot == dx_tot && entry.tex_dy_tot == dy_tot && entry.ogl_num == ref &&
	                      (!mipmapped || auto_mips);
	// Hand-made mips halve the buffer in place after each level is sent.
	const bool hand_mips = mipmapped && !vars.pre_mip && !auto_mips;

	if (ref == 0) {
		const std::string refs = fmt("ref=%6.0f, ", ref) + fmt("tex=%6.0f", ref);
		raise_alert(0, "Trying to bind a null ref!", refs, "", entry.path, t_exit);
	}
	// Entries that already hold uploaded memory are not counted again on reload.
	if (!entry.tex_vram) ++loaded_texes_ctr;
	entry.path = vars.path;
	entry.load_time = tex_load_now;
	entry.ogl_num = ref;
	entry.tex_dx_vis = vars.dx_vis, entry.tex_dy_vis = vars.dy_vis;
	entry.tex_dx_tot = dx_tot, entry.tex_dy_tot = dy_tot;
	entry.tex_mode = format;
	entry.filter_type = filter;
	// Example: 512 x 256 RGBA with mips gives 512*256*4*1.33, about 697,000 bytes; the extra third
	// covers the mip chain.
	entry.tex_vram = int(double(dx_tot) * dy_tot * vars.bytes_per_pix * (mipmapped ? 1.33 : 1.0));

	if (clean) clean_edges(vars.used_buf, dx_tot, dy_tot);
	if (!(filter & tex_exact_size)) {
		if (!is_power_of_two(dx_tot))
			raise_alert(0, "load_tex: Trying to read a texture that is not a power of 2!", vars.path, "", "",
			               t_exit);
		if (!is_power_of_two(dy_tot))
			raise_alert(0, "load_tex: Trying to read a texture that is not a power of 2!", vars.path, "", "",
			               t_exit);
	}
	check_dxy(vars.path, dx_tot);
	check_dxy(vars.path, dy_tot);

	// Texturing is switched on just for the upload if it was off, and switched back off at the
	// end.
	const bool texturing_was_on = glIsEnabled(GL_TEXTURE_2D);
	if (!texturing_was_on) glEnable(GL_TEXTURE_2D);
	// The name is the ref itself, bound on unit 0 through the cache.
	TEX_bind_ref(ref, 0, 0);
	if (auto_mips) glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
	TEX_image_desc level{format, dx_tot, dy_tot, 0, 0};
	unsigned char* data = vars.used_buf;
	// A ready-made chain steps through the buffer by each level's bytes; without mips only level 0
	// is sent. The loop ends after the 1 by 1 level, so a 4 by 1 chain sends 4x1, 2x1 and 1x1.
	for (int lev = 0;; ++lev) {
		const int bytes = TEX_bytes_needed_for_image(level);
		if (compressed)
			glExt.glCompressedTexImage2DARB(GL_TEXTURE_2D, lev, format, level.width, level.height, 0, bytes, data);
		else if (in_place)
			glTexSubImage2D(GL_TEXTURE_2D, lev, 0, 0, level.width, level.height, format, GL_UNSIGNED_BYTE, data);
		else
			glTexImage2D(GL_TEXTURE_2D, lev, internal, level.width, level.height, 0, format, GL_UNSIGNED_BYTE, data);
		if (level.width == 1 && level.height == 1) break;
		if (vars.pre_mip) {
			data += bytes;
			level.width = std::max(1, level.width / 2);
			level.height = std::max(1, level.height / 2);
		} else if (hand_mips) {
			TEX_downscale(level, data, level.width > 1 ? 2 : 1, level.height > 1 ? 2 : 1);
		} else {
			break;
		}
	}
	// For compressed data the estimate becomes the size the driver reports for level 0, times 1.33
	// with mips.
	if (compressed) {
		GLint is_compressed = 0, size = 0;
		glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &is_compressed);
		glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
		if (is_compressed) entry.tex_vram = int(size * (mipmapped ? 1.33 : 1.0));
	}

	const GLint clamp = glExt.tex_clamp_avail ? GL_CLAMP_TO_EDGE : GL_CLAMP;
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, clamp_s ? clamp : GL_REPEAT);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, clamp_t ? clamp : GL_REPEAT);
	// Anisotropy is set back to 1 on every upload.
	if (glExt.aniso_avail) glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
	const GLint minify = nearest ? GL_NEAREST : mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minify);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
	// Depth textures sample as a comparison, giving 1 where r is at most the stored depth.
	if (format == GL_DEPTH_COMPONENT) {
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
	}
	if (!texturing_was_on) glDisable(GL_TEXTURE_2D);
	return ref;
}

void texture_table_class::bind_ref(int ref, int unit, int multi_tex_mode)
{
	if (no_gl) return;
	StLocker hold(lock);
	int name = 0;
	// Ref 0 binds name 0, no texture. Any other ref must be a loaded entry, or the program ends.
	if (ref) {
		const bool known = ref > 0 && ref < int(ref_dat.size());
		if (!known || ref_dat[ref].load_time != tex_load_now)
			raise_alert(0, "missing non-scenery texture - how?", "", fmt("ref=%6.0f", ref),
			               known ? ref_dat[ref].path : "", t_exit);
		name = ref_dat[ref].ogl_num;
	}
	TEX_bind_ref(name, unit, multi_tex_mode);
}

void texture_table_class::unload_texture(int ref)
{
	StLocker hold(lock);
	const bool known = ref >= 0 && ref < int(ref_dat.size());
	// Only refs below first_dynamic_ref may be unloaded; an unknown ref below that, such as a
	// negative one, is ignored.
	if (ref >= first_dynamic_ref)
		raise_alert(0, "Error: dynamic textures should be released, not unloaded.", known ? ref_dat[ref].path : "",
		               fmt("%f", ref), "", t_exit);
	if (known) unload_texture_internal(ref);
}

void texture_table_class::unload_texture_internal(int ref)
{
	ref_dat_struct& entry = ref_dat[ref];
	// Entries showing the blank gray texture share its name, so that name is not deleted here;
	// name 0 was never created.
	if (entry.ogl_num != 0 && entry.ogl_num != t_blank_gray) {
		const GLuint name = entry.ogl_num;
		glDeleteTextures(1, &name);
	}
	// Undoes the counts made by load_texture and load_texture_ogl.
	if (entry.load_time == tex_load_now && entry.tex_vram) --loaded_texes_ctr;
	if (entry.tex_mode) --total_texes_ctr;
	const auto mapped = tex_hash.find(entry.path);
	if (mapped != tex_hash.end() && mapped->second == ref) tex_hash.erase(mapped);
	// Default values leave tex_mode 0, marking the entry free.
	entry = ref_dat_struct{};
	// OpenGL unbinds a deleted texture; the cache must not believe the name is still bound
	TEX_reset_bind();
}

std::string texture_table_class::get_path(int ref)
{
	StLocker hold(lock);
	// An out-of-range ref yields an empty string.
	return ref >= 0 && ref < int(ref_dat.size()) ? ref_dat[ref].path : std::string();
}

void texture_table_class::reset_bind()
{
	// Needed after code outside the table changes bindings, so the cache stops skipping binds it
	// no longer matches.
	TEX_reset_bind();
}
