// Authoring numbers: our PackBits against libtiff's on the same pixels, and
// the picture fitting's quality and speed on photos at the show's budgets.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "authoring/demo_show.h"
#include "authoring/image_io.h"
#include "authoring/packbits_encoder.h"
#include "authoring/picture_fit.h"

namespace {

const char* kPhotoDir = "/usr/lib/python3/dist-packages/skimage/data/";
const char* kPhotos[] = {"astronaut", "coffee", "chelsea"};

std::optional<authoring::RgbImage> photo(const char* name) {
  authoring::RgbImage img;
  std::string err;
  if (!authoring::load_image(std::string(kPhotoDir) + name + ".png", img, err)) return std::nullopt;
  return authoring::fit_to_screen(img, false);
}

// libtiff's PackBits size for a 320x200 8-bit image, found through the
// shared library at run time so the benchmark needs no extra link.
struct Libtiff {
  void* lib = dlopen("libtiff.so.6", RTLD_NOW);
  using Open = void* (*)(const char*, const char*);
  using SetField = int (*)(void*, uint32_t, ...);
  using WriteStrip = long (*)(void*, uint32_t, void*, long);
  using Close = void (*)(void*);
  using GetField = int (*)(void*, uint32_t, ...);
  size_t packbits_size(std::span<const uint8_t> px) const {
    if (!lib) return 0;
    auto open = reinterpret_cast<Open>(dlsym(lib, "TIFFOpen"));
    auto set = reinterpret_cast<SetField>(dlsym(lib, "TIFFSetField"));
    auto get = reinterpret_cast<GetField>(dlsym(lib, "TIFFGetField"));
    auto encode = reinterpret_cast<WriteStrip>(dlsym(lib, "TIFFWriteEncodedStrip"));
    auto close = reinterpret_cast<Close>(dlsym(lib, "TIFFClose"));
    const auto path = std::filesystem::temp_directory_path() / "kelvra_bench_packbits.tif";
    void* t = open(path.c_str(), "w");
    if (!t) return 0;
    set(t, 256, 320u);   // width
    set(t, 257, 200u);   // length
    set(t, 258, 8);      // bits per sample
    set(t, 277, 1);      // samples per pixel
    set(t, 262, 1);      // black is zero
    set(t, 278, 200u);   // rows per strip: one strip
    set(t, 259, 32773);  // PackBits
    std::vector<uint8_t> copy(px.begin(), px.end());
    const long n = encode(t, 0, copy.data(), static_cast<long>(copy.size()));
    close(t);
    size_t stored = 0;
    if (n > 0 && (t = open(path.c_str(), "r"))) {
      uint64_t* counts = nullptr;  // the strip's stored, compressed size
      if (get(t, 279, &counts) && counts) stored = static_cast<size_t>(counts[0]);
      close(t);
    }
    std::filesystem::remove(path);
    return stored;
  }
};

// Prints, per image, our size, libtiff's and their ratio; times our encoder.
void BM_PackbitsAgainstLibtiff(benchmark::State& state) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> images;
  for (int slot = 0; slot < 8; ++slot) {
    const auto img = authoring::demo_picture(slot);
    authoring::FitOptions o;
    o.budget = 52000;
    o.palette = authoring::median_cut_palette(img);
    o.palette_rounds = 0;
    std::string err;
    if (auto r = authoring::fit_picture(img, o, err)) images.push_back({"demo " + std::to_string(slot), r->indices});
  }
  for (const auto& img_name : kPhotos)
    if (auto img = photo(img_name)) {
      std::string err;
      authoring::FitOptions o;
      o.budget = 27000;
      if (auto r = authoring::fit_picture(*img, o, err)) images.push_back({std::string(img_name) + " at 27000", r->indices});
    }
  static bool printed = false;
  const Libtiff tiff;
  if (!printed) {
    printed = true;
    std::fprintf(stderr, "%-20s %8s %8s %7s\n", "image", "ours", "libtiff", "ratio");
    for (const auto& [name, px] : images) {
      const size_t a = authoring::encode_packbits(px).size(), b = tiff.packbits_size(px);
      std::fprintf(stderr, "%-20s %8zu %8zu %7.4f%s\n", name.c_str(), a, b, b ? double(a) / b : 0.0,
                   b && a > b ? "  LARGER" : "");
    }
  }
  size_t ours = 0;
  for (auto _ : state)
    for (const auto& [name, px] : images) ours += authoring::encode_packbits(px).size();
  (void)ours;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * images.size() * 64000));
}
BENCHMARK(BM_PackbitsAgainstLibtiff)->Unit(benchmark::kMillisecond);

void BM_FitPhoto(benchmark::State& state) {
  const char* name = kPhotos[state.range(0)];
  const auto img = photo(name);
  if (!img) {
    state.SkipWithError("python3-skimage's photos are missing (scripts/setup.sh)");
    return;
  }
  authoring::FitOptions o;
  o.budget = static_cast<size_t>(state.range(1));
  double psnr = 0;
  for (auto _ : state) {
    std::string err;
    auto r = authoring::fit_picture(*img, o, err);
    psnr = r ? r->psnr_db : 0;
  }
  state.counters["psnr_db"] = psnr;
  state.SetLabel(name);
}
BENCHMARK(BM_FitPhoto)
    ->ArgsProduct({{0, 1, 2}, {16000, 27000, 39000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
