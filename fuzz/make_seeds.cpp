// Writes the seed inputs of every fuzz target below the folder given as the argument, one folder per
// target: the directory file, marker, preference file and mirror list of the README's examples, images
// made by the readers' test fixtures, HTTP answers, and archives made by the real zip and 7z.
// Usage: fuzz_make_seeds FOLDER
#include <squish.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/sandbox.h"
#include "textures/image_files.h"

namespace fs = std::filesystem;

// main sets this once to the argument plus '/', and seed puts it in front of each target folder.
static std::string out_root;

// Makes the target folder first; the stream is a temporary, so the file is written and closed by
// the end of the statement.
static void seed(const std::string& target, const std::string& name, const std::string& content)
{
	fs::create_directories(out_root + target);
	std::ofstream(out_root + target + "/" + name, std::ios::binary) << content;
}

// Its lines end in \n, in \r\n and in a bare \r, so this one seed holds all three line endings.
static const char directory_text[] =
	"I\n900 version\nINSTALLER\n\n"
	"DIR Velmora 9.00/Global Scenery/+40-120/\n"
	"FILE 0 0 900 1 1 13181d8cc01e390bf64c9e4b0d7a79f3 +47-122.dsf\n"
	"DIR Velmora 9.00/Resources/plugins/\n"
	"FILE 0 0 840 1 1 f1658fa2db102b8473777f3441ca80af readme.txt\n"
	"FILE 0 2 840 1 1 6101e4032b33cf335367f1a8d939fdb1 tool.exe\r\n"
	"FILE 0 2 900 0 0 GONE tool.exe\r"
	"DIR Velmora 9.00/\n"
	"FILE 9 -3 900 1 1 eb07a68a04f2aebb7db085f1af6a224a Velmora\n";
// Seeded only for the text target.
static const char marker_text[] = "I\n900 version\nDVD\nVERSION Velmora 9.00\n";
static const char pref_text[] = "I\n9002 version\n_use_max_cpu 0\n_rename_folder 1\n_stream_count 0\n_log_actions 0\n"
                                "_always_ask_dir 0\n_dest_dir_path /home/u/Velmora 9/ \n_proxy_port_int 0\n";
// The signature target receives each of its seeds as one input, which it writes to the zip, sums
// and signature files alike.
static const char signature_text[] =
	"I\n900 version\nSIGNATURE\nRELEASE 900\nSIGNED 1797160870\nEXPIRES 1797420070\nED25519 "
	"e1aa6344385b5ab720cdf724ea0c2136359c4d733dbae6e0b0d378be9ef9cc1ea60fa7beab90a40ba14766cc60976529dbdadf277f3fc82f71d2e0ab0f684d04\n";
static const char sums_text[] =
	"I\n900 version\nSHA256\n\nDIR Velmora 9.00/A/\n"
	"FILE 4 5bbf5a52328e7439ae6e719dfe712200 2c8b08da5ce60398e1f19af0e5dccc744df274b826abe585eaba68c525434806 a.txt\n";
// The first entry ends in \r\n and the second starts with a tab.
static const char servers_text[] = "I\n900 version\nSERVERS\nSERVER mirror.example.com /velmora/ Main mirror (Europe)\r\n"
                                   "\tSERVER 192.0.2.10:8080 / Office server\n";

// Archives of two small files made by the real tools, with names as the authoring tool writes them.
static void archives()
{
	sandbox_class box;
	box.write("a/Velmora/readme.txt", "read me\n");
	box.write("a/Velmora/+47-122.dsf", std::string(3000, 'x') + "tail");
	const std::string a = shell_quote(box.path("a"));
	// s.* holds the whole folder and one.* a single entry; the .dsf file is long and repetitive so
	// that the archives hold compressed data, and -mx1 asks 7z for its fastest level.
	run_shell("cd " + a + " && zip -q -r ../s.zip Velmora && zip -q ../one.zip Velmora/readme.txt");
	run_shell("cd " + a + " && 7z a -bd -mx1 ../s.7z Velmora >/dev/null && 7z a -bd ../one.7z Velmora/readme.txt >/dev/null");
	for (const char* name : {"s.zip", "one.zip"}) seed("zip", name, box.read(name));
	for (const char* name : {"s.7z", "one.7z"}) seed("7z", name, box.read(name));
}

static void images()
{
	// 5 x 3 pixels at 3 bytes give 45 bytes, and 8 x 8 at 4 bytes give 256.
	std::vector<uint8_t> rgb(5 * 3 * 3), rgba(8 * 8 * 4);
	// The product wraps in uint8_t, so the values vary: for example, i = 7 gives 259, stored as 3.
	for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37);
	for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 11);
	seed("bmp", "5x3.bmp", bmp_file(5, 3, rgb));
	seed("bmp", "1x1.bmp", bmp_file(1, 1, {255, 0, 255}));
	// The first 15 bytes make a 5 x 3 image with one channel.
	seed("png", "grey.png", png_file(5, 3, 1, std::vector<uint8_t>(rgb.begin(), rgb.begin() + 15)));
	seed("png", "rgb.png", png_file(5, 3, 3, rgb, 0.45));
	seed("png", "rgba.png", png_file(8, 8, 4, rgba));
	seed("dds", "dxt1.dds", dds_file("DXT1", 8, 8, true, s3tc_chain(squish::kDxt1, 8, 8, rgba, true)));
	seed("dds", "dxt5.dds", dds_file("DXT5", 8, 8, false, s3tc_chain(squish::kDxt5, 8, 8, rgba, false)));
	// 4 x 2 pixels at 3 bytes each make 24 bytes of pixel data.
	seed("dds", "bgr.dds", dds_file("", 4, 2, false, std::string(4 * 2 * 3, '\x7f'), 24));
	seed("dds", "bgra.dds", dds_file("", 2, 2, true, std::string((4 + 1) * 4, '\x40'), 32));
}

int main(int argc, char** argv)
{
	// Returns 2 without writing anything.
	if (argc != 2) {
		fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
		return 2;
	}
	out_root = std::string(argv[1]) + "/";
	seed("directory", "readme_example.txt", directory_text);
	seed("pref", "written.prf", pref_text);
	seed("mirrors", "servers.txt", servers_text);
	seed("signature", "directory.sig", signature_text);
	seed("signature", "directory.sha256", sums_text);
	// The four texts are seeded again for the text target, each named after the std::hash of its
	// content.
	for (const char* text : {directory_text, marker_text, pref_text, servers_text})
		seed("text", std::to_string(std::hash<std::string>()(text)) + ".txt", text);
	// The HTTP answers cover a sized body, an interim 100 before the real answer, an error status,
	// and an HTTP/1.0 body with no length that ends only when the connection closes, which
	// fuzz_http does once the whole input is sent.
	seed("http", "200", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nServer: nginx\r\n\r\nhello");
	seed("http", "100_then_200", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
	seed("http", "404", "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\nnot found");
	seed("http", "unannounced", "HTTP/1.0 200 OK\r\n\r\nbody until the connection closes");
	images();
	// Needs zip and 7z on the shell's path.
	archives();
	return 0;
}
