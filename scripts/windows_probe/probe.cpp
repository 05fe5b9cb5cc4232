// Calls each library the Windows programs link, so that one run under Wine shows the static libraries
// work together: prints one line per library and exits non-zero at the first one that fails.
#include <SDL.h>
#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <minizip/unzip.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <png.h>
#include <squish.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Prints the message on stderr and exits with status 1, so the probes that main would call later
// never run.
[[noreturn]] void fail(const std::string& what)
{
  std::fprintf(stderr, "probe: %s\n", what.c_str());
  std::exit(1);
}

// Two lowercase digits per byte, high nibble first: for example, 0x3c becomes "3c".
std::string hex(const unsigned char* bytes, unsigned size)
{
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

const std::string sample = "The quick brown fox jumps over the lazy dog";
// The expected digest of sample, compared by probe_openssl against its own hex output.
const std::string sample_sha256 = "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592";

void probe_sdl()
{
  // Only the video subsystem is started, and it is shut down right after the driver name and
  // display count are printed.
  if (SDL_Init(SDL_INIT_VIDEO) != 0) fail(std::string("SDL_Init: ") + SDL_GetError());
  std::printf("SDL %d.%d.%d: video driver %s, %d display(s)\n", SDL_MAJOR_VERSION, SDL_MINOR_VERSION,
              SDL_PATCHLEVEL, SDL_GetCurrentVideoDriver(), SDL_GetNumVideoDisplays());
  SDL_Quit();
}

void probe_openssl()
{
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  // EVP_Digest sets size to the digest length, 32 for SHA-256, which hex then reads.
  if (!EVP_Digest(sample.data(), sample.size(), digest, &size, EVP_sha256(), nullptr)) fail("EVP_Digest");
  if (hex(digest, size) != sample_sha256) fail("SHA-256 of the sample is " + hex(digest, size));
  // Making a TLS client context needs the SSL library as well as the crypto one that the digest
  // uses.
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) fail("SSL_CTX_new");
  SSL_CTX_free(context);
  std::printf("%s: SHA-256 %s, TLS client context made\n", OpenSSL_version(OPENSSL_VERSION), hex(digest, size).c_str());
}

void probe_zlib()
{
  // compressBound is the worst-case packed size, so compress cannot run out of room; packed_size
  // goes in as the buffer's capacity and comes back as the length written.
  std::vector<Bytef> packed(compressBound(sample.size()));
  uLongf packed_size = packed.size();
  if (compress(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(sample.data()), sample.size()) != Z_OK)
    fail("compress");
  std::string unpacked(sample.size(), '\0');
  uLongf unpacked_size = unpacked.size();
  // The result must fill exactly the sample's length and match it byte for byte.
  if (uncompress(reinterpret_cast<Bytef*>(unpacked.data()), &unpacked_size, packed.data(), packed_size) != Z_OK ||
      unpacked != sample)
    fail("uncompress");
  std::printf("zlib %s: %zu bytes to %lu and back\n", zlibVersion(), sample.size(), packed_size);
}

void probe_lzma()
{
  // lzma_stream_buffer_bound is the largest size the encoder can produce for this input, so the
  // encode has room for it.
  std::vector<uint8_t> packed(lzma_stream_buffer_bound(sample.size()));
  size_t packed_size = 0;
  // Preset 6 with a CRC64 check; the null allocator means liblzma's default.
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(sample.data()),
                              sample.size(), packed.data(), &packed_size, packed.size()) != LZMA_OK)
    fail("lzma_easy_buffer_encode");
  std::string unpacked(sample.size(), '\0');
  // UINT64_MAX lifts the decoder's memory limit; in and out are positions that the call advances
  // from 0.
  uint64_t memory_limit = UINT64_MAX;
  size_t in = 0;
  size_t out = 0;
  if (lzma_stream_buffer_decode(&memory_limit, 0, nullptr, packed.data(), &in, packed_size,
                                reinterpret_cast<uint8_t*>(unpacked.data()), &out, unpacked.size()) != LZMA_OK ||
      unpacked != sample)
    fail("lzma_stream_buffer_decode");
  std::printf("liblzma %s: %zu bytes to %zu and back\n", lzma_version_string(), sample.size(), packed_size);
}

void probe_png()
{
  // Twelve bytes of 2 x 2 RGB: red, green, blue and white.
  const unsigned char pixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 2;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // This macro takes the image itself rather than a pointer and stores the needed size in size; a
  // row stride of 0 means rows packed at width times the channel count.
  if (!png_image_write_get_memory_size(image, size, 0, pixels, 0, nullptr)) fail("png size");
  std::vector<unsigned char> file(size);
  if (!png_image_write_to_memory(&image, file.data(), &size, 0, pixels, 0, nullptr)) fail(image.message);
  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&read, file.data(), size)) fail(read.message);
  // The format is set after begin_read, so the read converts to RGB whatever the file holds, and
  // PNG_IMAGE_SIZE comes to 2 * 2 * 3 = 12 bytes.
  read.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> back(PNG_IMAGE_SIZE(read));
  if (!png_image_finish_read(&read, nullptr, back.data(), 0, nullptr) ||
      std::vector<unsigned char>(pixels, pixels + sizeof pixels) != back)
    fail("png read back");
  std::printf("libpng %s: a 2x2 image to %lu bytes of PNG and back\n", png_get_libpng_ver(nullptr),
              static_cast<unsigned long>(size));
}

void probe_squish()
{
  // DXT1 stores each 4x4 block in 8 bytes and DXT5 in 16, so 4096 blocks come to 32768 and 65536
  // bytes.
  std::printf("libsquish: 256x256 takes %d bytes as DXT1, %d as DXT5\n",
              squish::GetStorageRequirements(256, 256, squish::kDxt1),
              squish::GetStorageRequirements(256, 256, squish::kDxt5));
}

void probe_libarchive(const char* path)
{
  archive* reader = archive_read_new();
  // Every format and filter is enabled, so any archive given is opened.
  archive_read_support_format_all(reader);
  archive_read_support_filter_all(reader);
  if (archive_read_open_filename(reader, path, 65536) != ARCHIVE_OK) fail(archive_error_string(reader));
  std::string names;
  archive_entry* entry = nullptr;
  while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
    // Each entry is read whole into a buffer of its header's size, and a short read fails the
    // probe.
    std::string content(archive_entry_size(entry), '\0');
    if (archive_read_data(reader, content.data(), content.size()) != static_cast<la_ssize_t>(content.size()))
      fail(archive_error_string(reader));
    names += " " + std::string(archive_entry_pathname(entry)) + " (" + std::to_string(content.size()) + " bytes)";
  }
  // The format name is the one libarchive detected while reading the headers.
  std::printf("%s, %s:%s\n", archive_version_details(), archive_format_name(reader), names.c_str());
  archive_read_free(reader);
}

void probe_minizip(const char* path)
{
  unzFile zip = unzOpen(path);
  if (!zip) fail(std::string("unzOpen ") + path);
  unz_global_info info{};
  unzGetGlobalInfo(zip, &info);
  // Only the first entry is opened and read.
  if (unzGoToFirstFile(zip) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK) fail("unzOpenCurrentFile");
  char buffer[256] = {};
  // Reading at most 255 bytes into the zeroed buffer leaves its last byte zero, so it prints as a
  // string.
  int read = unzReadCurrentFile(zip, buffer, sizeof buffer - 1);
  unzCloseCurrentFile(zip);
  unzClose(zip);
  if (read < 0) fail("unzReadCurrentFile");
  std::printf("minizip: %lu entries, the first begins \"%.20s\"\n", info.number_entry, buffer);
}

}

// The first argument is a zip archive; any more are archives for libarchive alone.
int main(int argc, char** argv)
{
  // fail prints this usage line and exits with status 1.
  if (argc < 2) fail("usage: windows_probe ZIP [ARCHIVE...]");
  probe_sdl();
  probe_openssl();
  probe_zlib();
  probe_lzma();
  probe_png();
  probe_squish();
  probe_minizip(argv[1]);
  // The loop starts at 1, so the zip that minizip read is opened by libarchive as well.
  for (int i = 1; i < argc; ++i) probe_libarchive(argv[i]);
  return 0;
}
