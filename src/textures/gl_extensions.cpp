/*
 * Decides which OpenGL features the program may use and fills glExt and ren. init_extensions_from
 * first sets each flag from the version number or the extension string, then applies vendor
 * workarounds. It then fetches entry points, clearing a group's flag when one is missing, and
 * prunes features whose prerequisites are gone. After that it reads hardware limits, applies
 * command-line options, logs a report and finally raises alerts about weak drivers. From the fetch
 * on, each step only clears *_avail flags, so a flag that guards a group of entry points and is
 * still 1 means that whole group was found.
 */
#include "textures/gl_extensions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/sys_video.h"
#include "runtime/cmdline.h"
#include "runtime/alert.h"
#include "runtime/diag_log.h"

OGL_extensions glExt;
ren_class ren;

// The header's #defines turn each name into its ogl_multitex member, so these lines define, as
// null, the pointers declared there.
#define OGL_DEFINE(type, name) type name = nullptr;
OGL_MULTITEXTURE_PROCS(OGL_DEFINE)
#undef OGL_DEFINE

namespace {
// Fetches one entry point; a missing one is logged and turns its group's flag off (when it has one).
template <typename T> void fetch(T& slot, const char* name, int* flag, void* (*get_proc)(const char*))
{
	// T is the slot's own pointer type, deduced from the argument; the looked-up address is cast
	// to it.
	slot = reinterpret_cast<T>(get_proc(name));
	if (slot) return;
	diag_log << "WARNING: extension missing proc " << name << "\n";
	// Multitexture entry points are fetched with a null flag, so a missing one is only logged.
	if (flag) *flag = 0;
}

bool option(const char* name)
{
	return cmdline.has_option(name);
}
}

// Limits that only the log report shows.
struct OGL_program_limits {
	// The native instruction limit of vertex programs; a value of 0 turns them off unless
	// --use_vprogs is given.
	GLint vp_instructions = 0;
	GLint fp[4] = {0, 0, 0, 0}; // native instructions, ALU instructions, texture instructions, indirections
	// Vertex attributes, vertex uniform components, varying floats, combined texture image units
	// and vertex texture image units, in the order they are queried.
	GLint vshader[5] = {0, 0, 0, 0, 0};
	GLint fshader_uniforms = 0;
	// Stays "n/a" when GLSL is off, and becomes "<null string>" when the driver returns none.
	std::string glsl_version = "n/a";
	// The smallest and largest point size; only the largest is logged.
	GLfloat point_range[2] = {0, 0};
};

// #name stringizes the unexpanded argument, so the plain GL name is looked up even for
// multitexture names that the header redirects. flag is the local variable of fetch_entry_points.
#define OGL_FETCH(type, name) fetch(name, #name, flag, get_proc);

int OGL_version_number(const char* version)
{
	int major = 0, minor = 0;
	// For example, "2.1.2" gives 210 and "1.5" gives 150, while a null or unparsable string counts
	// as 100, that is 1.0.
	if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2) return 100;
	return 100 * major + 10 * minor;
}

void OGL_extensions::init_extensions()
{
	const auto text = [](GLenum which) {
		const char* s = reinterpret_cast<const char*>(glGetString(which));
		// A null driver string becomes "", so the later strcmp and strstr calls never see a null
		// pointer.
		return s ? s : "";
	};
	init_extensions_from(text(GL_VENDOR), text(GL_RENDERER), text(GL_VERSION), text(GL_EXTENSIONS), sys_gl_proc);
}

void OGL_extensions::init_extensions_from(const char* vend, const char* rend, const char* vers, const char* exte,
                                          void* (*get_proc)(const char*))
{
	// Only the pointers are stored, so the strings must outlive every later use of ren's fields.
	ren.cVEND = vend, ren.cREND = rend, ren.cVERS = vers, ren.cEXTE = exte;
	const int version = OGL_version_number(vers);
	// This is a plain substring search, so a name also matches when it is only the start of a
	// longer extension name.
	const auto has = [exte](const char* name) { return std::strstr(exte, name) != nullptr; };
	// Gives 1 when the parsed version reaches the threshold or the extension is named. With
	// version 150, from(150, false) is 1 and from(210, false) is 0.
	const auto from = [version](int threshold, bool named) { return int(version >= threshold || named); };

	multitex_avail = from(130, has("GL_ARB_multitexture"));
	tex_clamp_avail = from(120, has("GL_EXT_texture_edge_clamp") || has("GL_SGIS_texture_edge_clamp"));
	add_env_avail = from(130, has("GL_ARB_texture_env_add") || has("GL_EXT_texture_env_add"));
	combine_avail = from(130, has("GL_ARB_texture_env_combine") || has("GL_EXT_texture_env_combine"));
	// Features that have no core version are taken only from their extension names.
	dis_fog_avail = has("GL_NV_fog_distance");
	tex_comp_avail = from(130, has("GL_ARB_texture_compression"));
	vbo_avail = from(150, has("GL_ARB_vertex_buffer_object"));
	pbo_avail = from(210, has("GL_ARB_pixel_buffer_object"));
	vprog_avail = has("GL_ARB_vertex_program");
	fprog_avail = has("GL_ARB_fragment_program");
	automini_avail = from(140, has("GL_SGIS_generate_mipmap"));
	aniso_avail = has("GL_EXT_texture_filter_anisotropic");
	fsaa_avail = from(130, has("GL_ARB_multisample"));
	sprites_avail = from(200, has("GL_ARB_point_sprite"));
	depth_tex_avail = from(140, has("GL_ARB_depth_texture"));
	occlude_avail = from(150, has("GL_ARB_occlusion_query"));
	shad_objs_avail = from(200, has("GL_ARB_shader_objects"));
	vshader_avail = from(200, has("GL_ARB_vertex_shader"));
	fshader_avail = from(200, has("GL_ARB_fragment_shader"));
	gshader_avail = has("GL_EXT_geometry_shader4");
	glsl_avail = from(200, has("GL_ARB_shading_language_100"));
	framebuf_avail = has("GL_EXT_framebuffer_object");
	// Both extensions are needed, because each of the two separate-blend entry points comes from
	// one of them.
	sblend_avail = has("GL_EXT_blend_func_separate") && has("GL_EXT_blend_equation_separate");

	// The vendor workarounds compare the driver strings exactly, and each can be overridden by its
	// --use_ option.
	if (vbo_avail && !std::strcmp(vend, "Intel") && !option("--use_vbos")) {
		diag_log << "Disabling VBOs for Intel hardware.\n";
		vbo_avail = 0;
	}
	if (glsl_avail && !std::strcmp(vend, "3Dlabs") && !std::strcmp(rend, "Wildcat Realizm") && !option("--use_glsl")) {
		diag_log << "Disabling GLSL for Wildcat Realizm drivers.\n";
		glsl_avail = 0;
	}
	// Marks shading as limited when the vendor string merely contains the name and the named
	// extension is absent.
	if (glsl_avail && std::strstr(vend, "NVIDIA") && !has("GL_NV_fragment_program2")) glsl_limited = 1;

	// This runs before the pruning below, so a group that lost an entry point also disables the
	// features built on it. For example, a missing shader-object entry point clears
	// shad_objs_avail, then both shader flags, then glsl_avail.
	fetch_entry_points(get_proc);

	// Fragment program limits are queried through glGetProgramivARB, which belongs to the vertex
	// program group.
	if (!vprog_avail) fprog_avail = 0;
	if (!shad_objs_avail) fshader_avail = vshader_avail = gshader_avail = 0;
	if (!vshader_avail || !fshader_avail) glsl_avail = 0;

	OGL_program_limits limits;
	if (fprog_avail) {
		const GLenum names[4] = {GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB,
		                         GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB,
		                         GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB};
		// After the pruning, fprog_avail implies vprog_avail, so the group holding
		// glGetProgramivARB was fetched without a gap.
		for (int i = 0; i < 4; ++i) glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, names[i], &limits.fp[i]);
		// A driver reporting 0 native instructions loses fragment programs unless --use_fprogs is
		// given. Fewer than 100 marks shading as limited even when fragment programs stay on.
		if (!limits.fp[0] && !option("--use_fprogs")) fprog_avail = 0;
		if (limits.fp[0] < 100) glsl_limited = 1;
	}
	if (vprog_avail) {
		glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, &limits.vp_instructions);
		if (!limits.vp_instructions && !option("--use_vprogs")) vprog_avail = 0;
	}
	if (vshader_avail) {
		const GLenum names[5] = {GL_MAX_VERTEX_ATTRIBS_ARB, GL_MAX_VERTEX_UNIFORM_COMPONENTS_ARB,
		                         GL_MAX_VARYING_FLOATS_ARB, GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS_ARB,
		                         GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB};
		for (int i = 0; i < 5; ++i) glGetIntegerv(names[i], &limits.vshader[i]);
	}
	if (fshader_avail) glGetIntegerv(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS_ARB, &limits.fshader_uniforms);
	if (glsl_avail) {
		const char* s = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION_ARB));
		limits.glsl_version = s ? s : "<null string>";
	}

	// These are the defaults used when a query is skipped: no anisotropy, and image and coordinate
	// units equal to the fixed-function count.
	ren.max_iso = 1.0f;
	ren.num_tex_units = 0;
	glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &ren.num_tex_units);
	ren.num_img_units = ren.num_tex_units;
	if (fprog_avail) glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS_ARB, &ren.num_img_units);
	ren.num_cor_units = ren.num_tex_units;
	if (vprog_avail) glGetIntegerv(GL_MAX_TEXTURE_COORDS_ARB, &ren.num_cor_units);
	if (aniso_avail) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &ren.max_iso);
	glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texdim);
	glGetFloatv(GL_POINT_SIZE_RANGE, limits.point_range);
	// A failed or zero query still leaves one unit.
	if (!ren.num_tex_units) ren.num_tex_units = 1;

	// Options come after probing, so they can only turn features off. The report then shows
	// num_tex_units before GLSL raises it, and glsl_avail before warn_about_driver may clear it.
	apply_command_line();
	write_report(version, limits);
	// With GLSL on, the count becomes the larger of fixed-function and image units; for example, 4
	// and 16 give 16.
	if (glsl_avail) ren.num_tex_units = std::max(ren.num_tex_units, ren.num_img_units);
	warn_about_driver(version);
}

void OGL_extensions::fetch_entry_points(void* (*get_proc)(const char*))
{
	int* flag = nullptr;
	if (vbo_avail) {
		// flag points at this group's own flag, which OGL_FETCH passes to each fetch.
		flag = &vbo_avail;
		OGL_VBO_PROCS(OGL_FETCH)
	}
	// This is checked after the VBO fetch, so a missing VBO entry point also drops PBOs.
	if (pbo_avail && !vbo_avail) {
		diag_log << "Disabling PBOs because VBOs are not available.  This probably means that VBOs are disabled for "
		       "compatibility reasons.\n";
		pbo_avail = 0;
	}
	if (vprog_avail) {
		flag = &vprog_avail;
		OGL_VERTEX_PROGRAM_PROCS(OGL_FETCH)
	}
	// Multitexture is fetched whatever the flags say, with no flag to clear.
	flag = nullptr;
	OGL_MULTITEXTURE_PROCS(OGL_FETCH)
	if (occlude_avail) {
		flag = &occlude_avail;
		OGL_OCCLUSION_PROCS(OGL_FETCH)
	}
	if (shad_objs_avail) {
		flag = &shad_objs_avail;
		OGL_SHADER_OBJECTS_PROCS(OGL_FETCH)
	}
	if (gshader_avail) {
		flag = &gshader_avail;
		OGL_GEOMETRY_SHADER_PROCS(OGL_FETCH)
	}
	if (vshader_avail) {
		flag = &vshader_avail;
		OGL_VERTEX_SHADER_PROCS(OGL_FETCH)
	}
	if (framebuf_avail) {
		flag = &framebuf_avail;
		OGL_FRAMEBUFFER_PROCS(OGL_FETCH)
	}
	if (tex_comp_avail) {
		flag = &tex_comp_avail;
		OGL_TEXTURE_COMPRESSION_PROCS(OGL_FETCH)
	}
	// The second fetch is skipped when the first one failed, because that failure cleared
	// sblend_avail.
	if (sblend_avail) fetch(glBlendEquationSeparateEXT, "glBlendEquationSeparateEXT", &sblend_avail, get_proc);
	if (sblend_avail) fetch(glBlendFuncSeparateEXT, "glBlendFuncSeparateEXT", &sblend_avail, get_proc);
}

void OGL_extensions::apply_command_line()
{
	// Turning VBOs off also turns PBOs off, the same rule that fetch_entry_points keeps.
	if (option("--no_vbos")) vbo_avail = pbo_avail = 0;
	if (option("--no_pbos")) pbo_avail = 0;
	if (option("--no_sprites")) sprites_avail = 0;
	if (option("--no_pixel_counters")) occlude_avail = 0;
	if (option("--no_aniso_filtering")) {
		aniso_avail = 0;
		// The maximum anisotropy is reset here, so the reported and used value matches the
		// disabled feature.
		ren.max_iso = 1.0f;
	}
	if (option("--no_hw_mipmap")) automini_avail = 0;
	if (option("--no_vshaders")) vprog_avail = 0;
	if (option("--no_fshaders")) fprog_avail = 0;
	if (option("--no_glsl")) glsl_avail = 0;
	if (option("--no_fbos")) framebuf_avail = 0;
	if (option("--no_threaded_ogl")) threaded_avail = 0;
	if (option("--no_sblend")) sblend_avail = 0;
	threaded_avail = 0; // workers never get OpenGL contexts in this program
}

void OGL_extensions::write_report(int version, const OGL_program_limits& limits)
{
	diag_log << "OpenGL Vendor    : " << ren.cVEND << "\n";
	diag_log << "OpenGL Render    : " << ren.cREND << "\n";
	diag_log << "OpenGL Version   : " << ren.cVERS << " (" << version << ")\n";
	diag_log << "OpenGL Extensions: " << ren.cEXTE << "\n";
	diag_log << "tex_clamp_avail  : " << tex_clamp_avail << "\n";
	diag_log << "add_env_avail    : " << add_env_avail << "\n";
	diag_log << "combine_avail    : " << combine_avail << "\n";
	diag_log << "dis_fog_avail    : " << dis_fog_avail << "\n";
	diag_log << "tex_comp_avail   : " << tex_comp_avail << "\n";
	diag_log << "vbo_avail        : " << vbo_avail << "\n";
	diag_log << "pbo_avail        : " << pbo_avail << "\n";
	diag_log << "vprog_avail      : " << vprog_avail << " (" << limits.vp_instructions << ")\n";
	diag_log << "fprog_avail      : " << fprog_avail << " (" << limits.fp[0] << "/" << limits.fp[1] << "/"
	    << limits.fp[2] << "/" << limits.fp[3] << ")\n";
	diag_log << "automini_avail   : " << automini_avail << "\n";
	diag_log << "aniso_avail      : " << aniso_avail << "\n";
	diag_log << "fsaa_avail       : " << fsaa_avail << "\n";
	diag_log << "sprites_avail    : " << sprites_avail << "\n";
	diag_log << "depth_tex_avail  : " << depth_tex_avail << "\n";
	diag_log << "occlude_avail    : " << occlude_avail << "\n";
	diag_log << "shad_objs_avail  : " << shad_objs_avail << "\n";
	// The vertex shader line lists its five limits, each followed by a slash, and then the
	// fragment uniform count.
	diag_log << "vshader_avail    : " << vshader_avail << " (";
	for (int i = 0; i < 5; ++i) diag_log << limits.vshader[i] << "/";
	diag_log << limits.fshader_uniforms << ")\n";
	diag_log << "fshader_avail    : " << fshader_avail << " (" << limits.fshader_uniforms << ")\n";
	diag_log << "gshader_avail    : " << gshader_avail << "\n";
	diag_log << "glsl_avail       : " << glsl_avail << " (" << limits.glsl_version << ")\n";
	diag_log << "framebuf_avail   : " << framebuf_avail << "\n";
	diag_log << "sblend_avail     : " << sblend_avail << "\n";
	diag_log << "threaded_avail   : " << threaded_avail << "\n";
	diag_log << "first-gen shaders: " << glsl_limited << "\n";
	diag_log << "max tex units    : " << ren.num_tex_units << " (" << ren.num_img_units << "/" << ren.num_cor_units << ")\n";
	diag_log << "max iso filtering: " << ren.max_iso << "\n";
	diag_log << "max texture size : " << max_texdim << "\n";
	diag_log << "max point size   : " << limits.point_range[1] << "\n";
}

void OGL_extensions::warn_about_driver(int version)
{
	// This triggers when there is no multitexture and the version is below 1.1, which includes an
	// unparsable version counted as 100. With --force_run, the same complaint is raised with
	// t_alert instead of t_exit.
	if (!multitex_avail && version < 110) {
		const std::string first = "Your graphics hardware cannot support Velmora. Velmora requires a graphics card "
		                          "with 16 MB of VRAM and multitexturing.";
		if (!option("--force_run"))
			raise_alert(0, first, "First, try updating your graphics drivers.",
			               "If this does not help, check what your graphics card supports.",
			               "For help, write to Kestava technical support; the address is on the Kestava web site.",
			               t_exit);
		else
			raise_alert(0, first, "Your system does not meet Velmora's hardware requirements.",
			               "You have used the force-run command inline option to run Velmora anyway, but it may crash.",
			               "See the Kestava web site for the system requirements and for support.", t_alert);
	}
	const char* rend = ren.cREND;
	// These are exact matches against renderer names that the message treats as having no 3-D
	// accelerator; the alert uses t_alert only.
	if (!std::strcmp(rend, "GENERIC") || !std::strcmp(rend, "Generic") || !std::strcmp(rend, "generic") ||
	    !std::strcmp(rend, "Mesa GLX Indirect"))
		raise_alert(0, "I can not find a 3-D accelerator card that can handle OpenGL that has correctly installed drivers.",
		               "I will still let you run the simulator, but the frame rate will NOT allow for a good simulation.",
		               "Please use an older edition of Velmora, or get a 3-D accelerator card that can handle OpenGL.",
		               "See the Kestava web site for a list of compatible video cards.", t_alert);
	// Only a version of exactly 150 with GLSL on reaches the two vendor checks below. Each raises
	// an alert and turns GLSL off after the report has already logged it as available.
	const bool old_shader_driver = version == 150 && glsl_avail;
	const char* second = "Velmora may run slower, crash, or show artifacts if you do not update your drivers.";
	if (old_shader_driver && !std::strcmp(ren.cVEND, "ATI Technologies Inc.")) {
		raise_alert(0, "You have a newer ATI graphics card with pixel shaders, but you do not have new drivers.",
		               second, "", "Please download the latest drivers for your card from the ATI web site.", t_alert);
		glsl_avail = 0;
	}
	if (old_shader_driver && !std::strcmp(ren.cVEND, "NVIDIA Corporation")) {
		raise_alert(0, "You have a newer nVidia graphics card with pixel shaders, but you do not have new drivers.",
		               second, "", "Please download the latest drivers for your card from the nVidia web site.",
		               t_alert);
		glsl_avail = 0;
	}
}

void OGL_extensions::threaded_ogl_failed()
{
	// The flag is cleared before the alert, so the alert appears at most once. Because
	// apply_command_line already sets threaded_avail to 0, a call made after initialisation
	// returns at once.
	if (!threaded_avail) return;
	threaded_avail = 0;
	raise_alert(0, "There was a problem setting up OpenGL.",
	               "You can still fly, but you may experience pauses during flight while scenery loads.", "",
	               "(Please send your log.txt file to Quorvik for debugging purposes.)", t_alert);
}
