// The rounds: from each starting palette, the index choice (its lambda
// searched for the budget) and the palette's refit and clustering in turn,
// while the picture gets better; the best start weighed first.
#include "authoring/picture_fit.h"

#include <libimagequant.h>

#include <algorithm>
#include <cmath>

#include "authoring/fit_lambda_search.h"
#include "authoring/fit_palette_refit.h"
#include "authoring/fit_recluster.h"
#include "authoring/fit_runs_palette.h"
#include "authoring/fit_space.h"
#include "authoring/packbits_encoder.h"
#include "format/packbits.h"

namespace authoring::fit {
namespace {

// What the indices come to in plain RGB, whatever the measure the fit used.
double rgb_psnr(const Target& t, const Palette6& palette, std::span<const uint8_t> idx) {
  const Colours pal = colours_of(palette, space_of(ErrorMeasure::Rgb));
  double e = 0;
  for (int p = 0; p < kPixels; ++p) {
    const uint8_t* px = &t.rgb.rgb[static_cast<size_t>(p) * 3];
    const Vec3& c = pal.rgb[idx[p]];
    e += sq(px[0] - static_cast<int>(c[0])) + sq(px[1] - static_cast<int>(c[1])) + sq(px[2] - static_cast<int>(c[2]));
  }
  const double mse = e / (3.0 * kPixels);
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct Outcome {
  std::vector<uint8_t> indices;
  Palette6 palette{};
  double error = 0;  // in the measure's space
  double lambda = 0;
};

// Alternates the index choice and the palette refit from one starting
// palette while the error at the budget keeps falling. `first` is the first
// round's index choice when it is known already; `warm` its lambda.
std::optional<Outcome> fit_from(const Target& t, Palette6 palette, const FitOptions& o, int start,
                                std::optional<Trial> first, double warm, double below,
                                std::vector<FitRound>& rounds) {
  constexpr double kMinGain = 2e-3;  // a round must cut the error by this share to go on
  std::optional<Outcome> best;
  for (int round = 0; round < std::max(1, o.max_rounds); ++round) {
    std::optional<Trial> trial;
    if (round == 0 && first) {
      trial = std::move(first);
    } else {
      LambdaSearch search(t, palette, o);
      trial = search.run(warm, below);
      below = search.below();
    }
    if (!trial) break;
    Palette6 refitted = refit(t, palette, trial->indices);
    recluster(t, refitted, trial->indices, kReclusterSteps);
    trial->bytes = format::palette_bytes + packbits_size(trial->indices);
    const double error = measured_error(t, colours_of(refitted, t.space), trial->indices);
    FitRound r;
    r.start = start;
    r.round = round;
    r.lambda = trial->lambda;
    r.bytes = trial->bytes;
    r.psnr_db = rgb_psnr(t, refitted, trial->indices);
    if (o.keep_rounds) r.palette = refitted, r.indices = trial->indices;
    rounds.push_back(std::move(r));
    const bool going_on = !best || error < best->error * (1 - kMinGain);
    if (!best || error < best->error) best = Outcome{std::move(trial->indices), refitted, error, trial->lambda};
    if (!going_on) break;
    palette = refitted;
    warm = trial->lambda;
  }
  return best;
}

// The starting palettes libimagequant offers, in the order taken: at its
// own default speed (the one weighed by default: made for the pixels, it
// only wins where the runs' palette does badly, and its slowest speed costs
// twice the time for a palette a tenth of a percent better), at its slowest,
// and faster with half the colours and a quarter, which leaves entries for
// the refit to seed where the runs need them.
struct Start {
  int colours;
  int speed;
};
constexpr std::array<Start, 4> kStarts = {{{256, 4}, {256, 1}, {128, 3}, {64, 3}}};

// Searches lambda from the first palette to be weighed, then weighs the
// others at that lambda (error + lambda x bytes, which is what the index
// choice minimises) and goes on with the best alone: a full search for each
// would double the time for a few hundredths of a dB. With `for_runs`, a
// palette made for the runs comes after the others in `starts`, but is
// searched first: it wins the weighing on photographs, and its cut into
// runs tells where lambda lies, so its search starts close.
std::optional<Outcome> fit_best_start(const Target& t, std::vector<Palette6> starts, bool for_runs,
                                      const FitOptions& o, int& winner, std::vector<FitRound>& rounds) {
  int searched = 0;
  double warm = 0;
  if (for_runs) {
    starts.push_back(palette_for_runs(t, o.budget, warm));
    searched = static_cast<int>(starts.size()) - 1;
  }
  LambdaSearch search(t, starts[searched], o);
  auto first = search.run(warm);
  if (!first) return std::nullopt;
  const double lambda = first->lambda;
  winner = searched;
  double best_cost = first->error + lambda * static_cast<double>(first->bytes);
  for (int s = 0; s < static_cast<int>(starts.size()); ++s) {
    if (s == searched) continue;
    const Trial other = LambdaSearch(t, starts[s], o).trial_at(lambda);
    const double cost = other.error + lambda * static_cast<double>(other.bytes);
    if (cost < best_cost) best_cost = cost, winner = s;
  }
  if (winner != searched) first.reset();
  return fit_from(t, starts[winner], o, winner, std::move(first), lambda, winner == searched ? search.below() : 0,
                  rounds);
}

}  // namespace
}  // namespace authoring::fit

namespace authoring {

std::optional<Palette6> choose_palette(const RgbImage& screen, std::string& error, int max_colours, int speed) {
  std::vector<uint8_t> rgba(static_cast<size_t>(screen.width) * screen.height * 4);
  for (size_t p = 0; p < rgba.size() / 4; ++p) {
    for (int c = 0; c < 3; ++c) rgba[p * 4 + c] = screen.rgb[p * 3 + c];
    rgba[p * 4 + 3] = 255;
  }
  liq_attr* attr = liq_attr_create();
  liq_set_max_colors(attr, std::clamp(max_colours, 2, 256));
  liq_set_speed(attr, std::clamp(speed, 1, 10));
  liq_image* img = liq_image_create_rgba(attr, rgba.data(), screen.width, screen.height, 0);
  liq_result* res = nullptr;
  std::optional<Palette6> out;
  if (img && liq_image_quantize(img, attr, &res) == LIQ_OK) {
    const liq_palette* lp = liq_get_palette(res);
    Palette6 p{};
    for (unsigned i = 0; i < lp->count && i < 256; ++i) {
      p[3 * i] = to_dac(lp->entries[i].r);
      p[3 * i + 1] = to_dac(lp->entries[i].g);
      p[3 * i + 2] = to_dac(lp->entries[i].b);
    }
    out = p;
  } else {
    error = "libimagequant could not choose a palette";
  }
  if (res) liq_result_destroy(res);
  if (img) liq_image_destroy(img);
  liq_attr_destroy(attr);
  return out;
}

std::optional<FitResult> fit_picture(const RgbImage& screen, const FitOptions& o, std::string& error) {
  if (screen.width != kScreenWidth || screen.height != kScreenHeight) {
    error = "the picture must be laid out at 320x200 first";
    return std::nullopt;
  }
  const fit::Target t(screen, o.measure, o.threads);
  std::vector<Palette6> starts;
  if (o.palette) {
    starts.push_back(*o.palette);
  } else {
    for (int s = 0; s < std::clamp(o.starts, 1, static_cast<int>(fit::kStarts.size())); ++s)
      if (auto p = choose_palette(screen, error, fit::kStarts[s].colours, fit::kStarts[s].speed)) starts.push_back(*p);
    if (starts.empty()) return std::nullopt;
  }
  FitResult r;
  auto best = fit::fit_best_start(t, std::move(starts), o.runs_start && !o.palette, o, r.start, r.rounds);
  if (!best) {
    error = "no picture fits " + std::to_string(o.budget) + " bytes (the palette alone takes 768)";
    return std::nullopt;
  }
  r.indices = std::move(best->indices);
  r.palette = best->palette;
  r.file = make_picture_file(r.palette, r.indices);
  r.lambda = best->lambda;
  r.psnr_db = fit::rgb_psnr(t, r.palette, r.indices);
  if (r.file.size() > o.budget) {  // the encoder, not the estimate, has the last word
    error = "internal: encoded file of " + std::to_string(r.file.size()) + " bytes passes the budget";
    return std::nullopt;
  }
  return r;
}

}  // namespace authoring
