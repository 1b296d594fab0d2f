// Authoring numbers: our PackBits against libtiff's on the same pixels, and
// the picture fitting's quality and speed on photos at the show's budgets,
// next to pngquant cut to as many colours as still fit the same budget.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "authoring/audio.h"
#include "authoring/demo_show.h"
#include "authoring/image_io.h"
#include "authoring/packbits_encoder.h"
#include "authoring/picture_fit.h"
#include "authoring/picture_report.h"
#include "authoring/sound_measure.h"
#include "format/picture_file.h"
#include "format/show_files.h"

namespace {

// Photographs that Debian packages install (scripts/setup.sh): scikit-image's
// test photos, matplotlib's sample portrait and MATE's nature backgrounds.
struct Photo {
  const char* name;
  const char* path;
};
constexpr Photo kPhotos[] = {
    {"astronaut", "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"},
    {"coffee", "/usr/lib/python3/dist-packages/skimage/data/coffee.png"},
    {"chelsea", "/usr/lib/python3/dist-packages/skimage/data/chelsea.png"},
    {"grace_hopper", "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"},
    {"dune", "/usr/share/backgrounds/mate/nature/Dune.jpg"},
    {"ladybird", "/usr/share/backgrounds/mate/nature/LadyBird.jpg"},
    {"storm", "/usr/share/backgrounds/mate/nature/Storm.jpg"},
};
constexpr int kPhotoCount = static_cast<int>(std::size(kPhotos));

std::optional<authoring::RgbImage> photo(const Photo& p) {
  authoring::RgbImage img;
  std::string err;
  if (!authoring::load_image(p.path, img, err)) return std::nullopt;
  return authoring::fit_to_screen(img, false);
}

// libtiff's PackBits size for a 320x200 8-bit image: the strip's stored,
// compressed byte count after writing it as one strip.
size_t libtiff_packbits_size(std::span<const uint8_t> px, const std::filesystem::path& dir) {
  const auto path = dir / "packbits.tif";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return 0;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 320u);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 200u);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 200u);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  std::vector<uint8_t> copy(px.begin(), px.end());
  const tmsize_t n = TIFFWriteEncodedStrip(t, 0, copy.data(), static_cast<tmsize_t>(copy.size()));
  TIFFClose(t);
  size_t stored = 0;
  if (n > 0 && (t = TIFFOpen(path.c_str(), "r"))) {
    uint64_t* counts = nullptr;
    if (TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts) stored = static_cast<size_t>(counts[0]);
    TIFFClose(t);
  }
  std::filesystem::remove(path);
  return stored;
}

// A private directory under the system's temporary one, removed with it.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvra_bench_XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// The baseline the fitter has to beat: pngquant without dithering, given
// the most colours whose picture file still fits the budget.

// pngquant's path from PATH, empty when it is not installed.
std::string find_pngquant() {
  const char* env = std::getenv("PATH");
  std::string paths = env ? env : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= paths.size()) {
    const size_t end = std::min(paths.find(':', start), paths.size());
    const std::string dir = paths.substr(start, end - start);
    if (!dir.empty()) {
      const std::string exe = dir + "/pngquant";
      if (access(exe.c_str(), X_OK) == 0) return exe;
    }
    start = end + 1;
  }
  return {};
}

// Runs `argv` (no shell) with its output thrown away; true on exit status 0.
bool run_quietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A paletted 320x200 PNG's indices, one byte each whatever its bit depth,
// and its palette rounded to the DAC's 6 bits. False for anything else.
bool read_paletted_png(FILE* f, std::vector<uint8_t>& indices, authoring::Palette6& palette) {
  indices.assign(authoring::kScreenWidth * authoring::kScreenHeight, 0);
  palette.fill(0);
  std::vector<png_bytep> rows(authoring::kScreenHeight);
  for (int y = 0; y < authoring::kScreenHeight; ++y) rows[y] = indices.data() + y * authoring::kScreenWidth;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_info(png, info);
    png_colorp plte = nullptr;
    int count = 0;
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
        png_get_image_width(png, info) == authoring::kScreenWidth &&
        png_get_image_height(png, info) == authoring::kScreenHeight &&
        png_get_interlace_type(png, info) == PNG_INTERLACE_NONE &&
        png_get_PLTE(png, info, &plte, &count) && count >= 1 && count <= 256) {
      for (int i = 0; i < count; ++i) {
        palette[i * 3 + 0] = authoring::to_dac(plte[i].red);
        palette[i * 3 + 1] = authoring::to_dac(plte[i].green);
        palette[i * 3 + 2] = authoring::to_dac(plte[i].blue);
      }
      png_set_packing(png);  // 1, 2 and 4-bit indices to one byte each
      png_read_update_info(png, info);
      png_read_image(png, rows.data());
      ok = true;
    }
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  return ok;
}

bool read_paletted_png(const std::filesystem::path& path, std::vector<uint8_t>& indices,
                       authoring::Palette6& palette) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const bool ok = read_paletted_png(f, indices, palette);
  std::fclose(f);
  return ok;
}

struct QuantResult {
  size_t file_size = 0;  // 0: pngquant failed
  double psnr_db = 0;
};

// pngquant's output for one photo at each colour count, kept across budgets.
class PngquantBaseline {
 public:
  // "pngquant not installed", "no fit", or the PSNR and the colour count.
  std::string describe(const std::string& name, const authoring::RgbImage& screen, size_t budget) {
    if (exe_.empty()) return "pngquant not installed";
    if (dir_.path.empty()) return "pngquant: no temporary directory";
    const auto fits = [&](int n) {
      const auto& r = result(name, screen, n);
      return r.file_size && r.file_size <= budget;
    };
    if (!fits(2)) return "pngquant no fit";
    int lo = 2, hi = 257;  // lo fits; hi does not (or is past 256)
    if (fits(256)) lo = 256;
    else hi = 256;
    while (hi - lo > 1) {
      const int mid = (lo + hi) / 2;
      (fits(mid) ? lo : hi) = mid;
    }
    const auto& r = result(name, screen, lo);
    char text[96];
    std::snprintf(text, sizeof text, "pngquant %.1f dB (%d colours, %zu bytes)", r.psnr_db, lo, r.file_size);
    return text;
  }

 private:
  const QuantResult& result(const std::string& name, const authoring::RgbImage& screen, int colours) {
    const auto key = std::make_pair(name, colours);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    QuantResult& r = cache_[key];
    const auto in = dir_.path / (name + ".png");
    const auto out = dir_.path / (name + "-q.png");
    std::string err;
    if (!std::filesystem::exists(in) && !authoring::save_png(in, screen, err)) return r;
    std::filesystem::remove(out);
    if (!run_quietly({exe_, "--nofs", "--force", "--output", out.string(), std::to_string(colours), in.string()}))
      return r;
    std::vector<uint8_t> indices;
    authoring::Palette6 palette;
    if (!read_paletted_png(out, indices, palette)) return r;
    const auto file = authoring::make_picture_file(palette, indices);
    authoring::RgbImage shown;
    if (!authoring::picture_to_rgb(file, shown, err)) return r;
    r.file_size = file.size();
    r.psnr_db = authoring::psnr(screen, shown);
    return r;
  }

  std::string exe_ = find_pngquant();
  TempDir dir_;
  std::map<std::pair<std::string, int>, QuantResult> cache_;
};

// Prints, per image, our size, libtiff's and their ratio; times our encoder.
void BM_PackbitsAgainstLibtiff(benchmark::State& state) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> images;
  for (int slot = 0; slot < 8; ++slot) {
    const auto img = authoring::demo_picture(slot);
    authoring::FitOptions o;
    o.budget = 52000;
    o.palette = authoring::colours_of_art(img);
    o.max_rounds = 1;
    std::string err;
    if (auto r = authoring::fit_picture(img, o, err)) images.push_back({"demo " + std::to_string(slot), r->indices});
  }
  for (const auto& p : kPhotos)
    if (auto img = photo(p)) {
      std::string err;
      authoring::FitOptions o;
      o.budget = 27000;
      if (auto r = authoring::fit_picture(*img, o, err)) images.push_back({std::string(p.name) + " at 27000", r->indices});
    }
  static bool printed = false;
  if (!printed) {
    const TempDir dir;
    printed = true;
    std::fprintf(stderr, "%-20s %8s %8s %7s\n", "image", "ours", "libtiff", "ratio");
    for (const auto& [name, px] : images) {
      const size_t a = authoring::encode_packbits(px).size(), b = libtiff_packbits_size(px, dir.path);
      std::fprintf(stderr, "%-20s %8zu %8zu %7.4f%s\n", name.c_str(), a, b, b ? double(a) / b : 0.0,
                   b && a > b ? "  LARGER" : "");
    }
  }
  size_t ours = 0;
  for (auto _ : state)
    for (const auto& [name, px] : images) ours += authoring::encode_packbits(px).size();
  (void)ours;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * images.size() * format::screen_pixels));
}
BENCHMARK(BM_PackbitsAgainstLibtiff)->Unit(benchmark::kMillisecond);

void BM_FitPhoto(benchmark::State& state) {
  const Photo& p = kPhotos[state.range(0)];
  const std::string name = p.name;
  const auto img = photo(p);
  if (!img) {
    state.SkipWithError((std::string(p.path) + " is missing (scripts/setup.sh)").c_str());
    return;
  }
  authoring::FitOptions o;
  o.budget = static_cast<size_t>(state.range(1));
  double psnr = 0, ssim = 0;
  int colours = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    std::string err;
    auto r = authoring::fit_picture(*img, o, err);
    psnr = r ? r->psnr_db : 0;
    bytes = r ? r->file.size() : 0;
    if (r) {
      const auto report = authoring::report_picture(*img, *r, o.budget, 0);
      ssim = report.ssim;
      colours = report.colours;
    }
  }
  state.counters["psnr_db"] = psnr;
  state.counters["ssim"] = ssim;
  state.counters["colours"] = colours;
  state.counters["bytes"] = static_cast<double>(bytes);
  // The baseline, outside the timed loop.
  static PngquantBaseline baseline;
  state.SetLabel(name + "; " + baseline.describe(name, *img, o.budget));
}
BENCHMARK(BM_FitPhoto)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kPhotoCount - 1, 1), {16000, 27000, 39000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Each demo picture packed into its slot's buffer: PSNR against the art
// (quantised to its own colours) and against the full-colour render.
void BM_DemoPictures(benchmark::State& state) {
  const int slot = static_cast<int>(state.range(0));
  const auto render = authoring::demo_render(slot);
  const auto art = authoring::demo_picture(slot);
  authoring::FitOptions o;
  o.budget = format::picture_budgets[slot];
  o.palette = authoring::colours_of_art(art);
  std::optional<authoring::FitResult> r;
  for (auto _ : state) {
    std::string err;
    r = authoring::fit_picture(art, o, err);
  }
  authoring::RgbImage shown;
  std::string err;
  if (!r || !authoring::picture_to_rgb(r->file, shown, err)) {
    state.SkipWithError("the demo picture did not fit");
    return;
  }
  state.counters["psnr_art_db"] = authoring::psnr(art, shown);
  state.counters["psnr_render_db"] = authoring::psnr(render, shown);
  state.counters["bytes"] = static_cast<double>(r->file.size());
}
BENCHMARK(BM_DemoPictures)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(1);

// A sine sweep from 50 Hz to 20 kHz in a 44.1 kHz file, packed to 8 kHz:
// how far under the passband what was above 4 kHz comes out, on the 8-bit
// bytes with each kind of dither; and the demo samples' peaks.
void BM_SampleFoldBack(benchmark::State& state) {
  constexpr double kFrom = 50, kTo = 20000, kSeconds = 10;
  const auto sweep = authoring::sine_sweep(44100, kFrom, kTo, kSeconds, 0.5f);
  std::vector<int16_t> pcm(sweep.size());
  for (size_t i = 0; i < sweep.size(); ++i) pcm[i] = static_cast<int16_t>(std::lround(sweep[i] * 32767));
  const TempDir dir;
  const auto wav = dir.path / "sweep.wav";
  std::string err;
  if (!authoring::write_wav16(wav, pcm, 1, 44100, err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  const auto dither = static_cast<authoring::Dither>(state.range(0));
  authoring::FoldBack r;
  for (auto _ : state) {
    const auto mono = authoring::load_mono(wav, format::dac_rate_hz, err);
    double gain_db = 0;
    size_t clipped = 0;
    const auto bytes = authoring::to_unsigned8(authoring::set_level(*mono, {}, gain_db, clipped), 1, dither);
    std::vector<float> played(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) played[i] = (bytes[i] - 128) / 128.0f;
    r = authoring::measure_fold_back(played, format::dac_rate_hz, kFrom, kTo, kSeconds);
  }
  state.counters["rejection_db"] = r.rejection_db();
  static bool printed = false;
  if (!printed) {
    printed = true;
    for (const auto& f : authoring::make_demo_show())
      for (int i = 0; i < 3; ++i)
        if (f.name == format::sample_file_names[i])
          std::fprintf(stderr, "%s peak %.2f dBFS\n", f.name.c_str(),
                       authoring::peak_dbfs(std::span<const uint8_t>(f.bytes.data() + 32, f.bytes.size() - 33)));
  }
}
BENCHMARK(BM_SampleFoldBack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
