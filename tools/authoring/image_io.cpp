/*
 * Decodes PNG and JPEG files into packed RGB rows, three bytes a pixel, and writes bytes and PNGs
 * back out. load_image reads the whole file, picks a decoder by the leading bytes rather than the
 * extension, and turns a JPEG as its EXIF orientation says. Both decoders check the header's size
 * before they allocate pixels. A decoder that fails returns false with a sentence in `error`,
 * which load_image prefixes with the path; a damaged JPEG that still decodes gives a picture and a
 * warning.
 */
#include "authoring/image_io.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h wants FILE and size_t declared before it.
#include <jpeglib.h>

#include "files/whole_file.h"
#include "media/png.h"

namespace authoring {

bool write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error) {
  return files::write_whole(path, bytes, error);
}

namespace {

bool load_png(const std::vector<uint8_t>& bytes, RgbImage& out, std::string& error) {
  png_image img;
  // libpng's simplified API wants the struct zeroed and its version set before the first call.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    error = std::string("not a readable PNG (") + img.message + "); export it again from an editor";
    return false;
  }
  if (!picture_size_allowed(img.width, img.height, error)) {
    // The header read left decoder state attached to `img`; leaving before the finishing read
    // means freeing it here.
    png_image_free(&img);
    return false;
  }
  img.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  // PNG_IMAGE_SIZE works from the format as well as the width and height, so the format has to be
  // set first.
  out.rgb.assign(PNG_IMAGE_SIZE(img), 0);
  // Transparent parts are composed over black, the colour of the show's bars.
  png_color black{0, 0, 0};
  if (!png_image_finish_read(&img, &black, out.rgb.data(), 0, nullptr)) {
    error = std::string("the PNG is damaged (") + img.message + "); export it again from an editor";
    png_image_free(&img);
    return false;
  }
  return true;
}

// `mgr` must stay the first member: libjpeg holds only a pointer to it, which the two handlers
// cast back to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  std::string first_warning;  // libjpeg's own words, kept for our one line
};

// libjpeg requires that error_exit never return. The message is formatted while `cinfo` is still
// alive, then the jump lands in load_jpeg's setjmp branch, which destroys the decoder.
void jpeg_fail(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

// libjpeg would print its warnings ("Premature end of JPEG file") on
// standard error; the first one becomes part of our own message instead.
void jpeg_warn(j_common_ptr cinfo, int level) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  if (level >= 0) return;  // trace messages
  if (e->first_warning.empty()) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    e->first_warning = text;
  }
  ++cinfo->err->num_warnings;
}

constexpr unsigned kExifMarker = JPEG_APP0 + 1;

bool load_jpeg(const std::vector<uint8_t>& bytes, RgbImage& out, int& orientation, std::string& warning,
               std::string& error) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_warn;
  // Set before the first libjpeg call, since even creating the decoder can raise an error and jump
  // here.
  if (setjmp(err.jump)) {
    error = std::string("not a readable JPEG (") + err.message + "); export it again from an editor";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // The memory manager exists only once the decoder has been created.
  cinfo.mem->max_memory_to_use = kMostJpegDecoderBytes;
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // Must come before the header is read, or libjpeg skips the marker; 0xFFFF covers the longest a
  // marker can be.
  jpeg_save_markers(&cinfo, kExifMarker, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  if (!picture_size_allowed(cinfo.image_width, cinfo.image_height, error)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  orientation = 1;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
    if (m->marker == kExifMarker) orientation = exif_orientation({m->data, m->data_length});
  // Reading the header picks a default output space, so the choice of RGB goes after it and before
  // decompression starts.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
  // libjpeg advances output_scanline itself, so it serves as both loop counter and row index;
  // finishing before the last row would be an error.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.rgb.data() + static_cast<size_t>(cinfo.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (!err.first_warning.empty())
    warning = "the JPEG is damaged (" + err.first_warning + "): what could be read is used; export it again for all of it";
  return true;
}

// Bytes 01 12 big-endian and 12 01 little-endian both give 0x0112. The caller makes sure that
// `bytes` bytes are there to read.
uint32_t exif_number(const uint8_t* p, int bytes, bool big_endian) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[big_endian ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
  return v;
}

}  // namespace

// Gives 1, upright, for whatever it can't parse. The 14 bytes asked for first are the 6 of the
// signature and the 8 of the TIFF header, so the fixed reads stay inside.
int exif_orientation(std::span<const uint8_t> app1) {
  // "Exif\0\0", then a TIFF header: byte order, 42, the first IFD's offset.
  if (app1.size() < 14 || std::memcmp(app1.data(), "Exif\0\0", 6) != 0) return 1;
  const std::span<const uint8_t> tiff = app1.subspan(6);
  const bool big = tiff[0] == 'M' && tiff[1] == 'M';
  if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
  if (exif_number(&tiff[2], 2, big) != 42) return 1;
  const uint32_t ifd = exif_number(&tiff[4], 4, big);
  // Comparing before subtracting keeps the unsigned difference from wrapping; the two bytes are
  // the entry count.
  if (ifd > tiff.size() || tiff.size() - ifd < 2) return 1;
  const uint32_t entries = exif_number(&tiff[ifd], 2, big);
  for (uint32_t i = 0; i < entries; ++i) {
    // An entry is 12 bytes: tag 2, type 2, count 4, value 4. With the directory at 8, the first
    // entry starts at 10 and its value at 18.
    const size_t at = ifd + 2 + static_cast<size_t>(i) * 12;
    // The count comes from the file, so a truncated directory ends the walk here.
    if (at + 12 > tiff.size()) break;
    if (exif_number(&tiff[at], 2, big) != 0x0112) continue;  // Orientation, a SHORT
    // A SHORT sits in the first two bytes of the four-byte value field, whichever the byte order.
    const uint32_t value = exif_number(&tiff[at + 8], 2, big);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

RgbImage oriented(const RgbImage& in, int orientation) {
  if (orientation <= 1 || orientation > 8) return in;
  // 5 to 8 turn the picture a quarter: width and height change places.
  const bool turned = orientation >= 5;
  RgbImage out;
  out.width = turned ? in.height : in.width;
  out.height = turned ? in.width : in.height;
  out.rgb.resize(in.rgb.size());
  const int w = in.width, h = in.height;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      // The stored pixel that shows at (x, y).
      int sx = x, sy = y;
      // For 5 to 8, x runs over the stored height and y over the stored width, so sx comes from y
      // and sy from x. With orientation 6 and a stored 4 by 3 picture, (0, 0) takes stored (0, 2):
      // the bottom left corner goes to the top left.
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
      }
      std::memcpy(&out.rgb[(static_cast<size_t>(y) * out.width + x) * 3], &in.rgb[(static_cast<size_t>(sy) * w + sx) * 3], 3);
    }
  return out;
}

// The words describe the turn that oriented() applies; 1 and values out of range give an empty
// string.
std::string orientation_words(int orientation) {
  switch (orientation) {
    case 2: return "mirrored left to right";
    case 3: return "turned half a turn";
    case 4: return "mirrored top to bottom";
    case 5: return "turned a quarter clockwise and mirrored left to right";
    case 6: return "turned a quarter clockwise";
    case 7: return "turned a quarter anticlockwise and mirrored left to right";
    case 8: return "turned a quarter anticlockwise";
    default: return "";
  }
}

bool load_image(const std::filesystem::path& path, RgbImage& out, std::string& error,
                std::vector<std::string>* warnings, int* orientation_out) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, kMostImageFileBytes, bytes, error)) return false;
  bool ok = false;
  std::string warning;
  // Set before decoding, so a PNG or a failed decode reports 1; a file that can't be read leaves
  // it untouched.
  if (orientation_out) *orientation_out = 1;
  if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) {
    ok = load_png(bytes, out, error);
  } else if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    int orientation = 1;
    ok = load_jpeg(bytes, out, orientation, warning, error);
    // A camera's picture as it was held: turned as its EXIF says.
    if (ok) out = oriented(out, orientation);
    // This is the tag's value, though the pixels are already turned; a caller must not turn them
    // again.
    if (ok && orientation_out) *orientation_out = orientation;
  } else {
    error = "neither a PNG nor a JPEG picture; save it as one of them";
  }
  if (!ok) error = path.string() + ": " + error;
  else if (!warning.empty() && warnings) warnings->push_back(path.string() + ": " + warning);
  else if (out.width <= 0 || out.height <= 0) {
    error = path.string() + ": empty picture";
    ok = false;
  }
  return ok;
}

bool save_png(const std::filesystem::path& path, const RgbImage& image, std::string& error) {
  return media::write_png(path.string(), image, &error);
}

}  // namespace authoring
