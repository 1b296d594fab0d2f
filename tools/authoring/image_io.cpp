#include "authoring/image_io.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
// jpeglib.h wants FILE and size_t declared before it.
#include <jpeglib.h>

#include "media/png.h"

namespace authoring {

bool write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error) {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  if (!o) {
    error = path.string() + ": cannot open for writing";
    return false;
  }
  o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!o) {
    error = path.string() + ": write failed";
    return false;
  }
  return true;
}

namespace {

bool load_png(const std::vector<uint8_t>& bytes, RgbImage& out, std::string& error) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    error = std::string("not a readable PNG (") + img.message + ")";
    return false;
  }
  if (!picture_size_allowed(img.width, img.height, error)) {
    png_image_free(&img);
    return false;
  }
  img.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  out.rgb.assign(PNG_IMAGE_SIZE(img), 0);
  // Transparent parts are composed over black, the colour of the show's bars.
  png_color black{0, 0, 0};
  if (!png_image_finish_read(&img, &black, out.rgb.data(), 0, nullptr)) {
    error = std::string("PNG decoding failed (") + img.message + ")";
    png_image_free(&img);
    return false;
  }
  return true;
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_fail(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

bool load_jpeg(const std::vector<uint8_t>& bytes, RgbImage& out, std::string& error) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  if (setjmp(err.jump)) {
    error = std::string("JPEG decoding failed (") + err.message + ")";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMostJpegDecoderBytes;
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (!picture_size_allowed(cinfo.image_width, cinfo.image_height, error)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.rgb.data() + static_cast<size_t>(cinfo.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

bool load_image(const std::filesystem::path& path, RgbImage& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, kMostImageFileBytes, bytes, error)) return false;
  bool ok = false;
  if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) {
    ok = load_png(bytes, out, error);
  } else if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    ok = load_jpeg(bytes, out, error);
  } else {
    error = "neither a PNG nor a JPEG picture";
  }
  if (!ok) error = path.string() + ": " + error;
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
