#include "authoring/packbits_encoder.h"

#include <algorithm>
#include <cstdint>
#include <deque>

namespace authoring {
namespace {

constexpr size_t kMaxPacket = 128;

// Shortest path over prefix lengths: best[i] is the fewest bytes that encode
// the first i pixels, and how[i] the length of the last packet (negative for
// a run). best[] never falls as i grows (dropping a pixel from the last packet
// never costs more), so among the runs that end at i the longest is best, and
// the whole search is linear.
struct Plan {
  std::vector<uint32_t> best;
  std::vector<int16_t> how;
};

Plan plan(std::span<const uint8_t> px) {
  const size_t n = px.size();
  Plan p;
  p.best.assign(n + 1, 0);
  p.how.assign(n + 1, 0);
  size_t run = 0;  // equal pixels ending at i
  std::deque<size_t> window;
  auto key = [&](size_t j) { return static_cast<int64_t>(p.best[j]) - static_cast<int64_t>(j); };
  for (size_t i = 1; i <= n; ++i) {
    run = (i >= 2 && px[i - 1] == px[i - 2]) ? run + 1 : 1;
    // The cheapest literal ending at i starts where best[j] - j is least
    // over the last 128 prefixes: a sliding-window minimum.
    while (!window.empty() && key(window.back()) >= key(i - 1)) window.pop_back();
    window.push_back(i - 1);
    if (window.front() + kMaxPacket < i) window.pop_front();
    const size_t from = window.front();
    uint32_t best = p.best[from] + 1 + static_cast<uint32_t>(i - from);
    int16_t how = static_cast<int16_t>(i - from);
    const size_t run_max = std::min(kMaxPacket, run);
    if (run_max >= 2) {
      const uint32_t c = p.best[i - run_max] + 2;
      if (c < best) best = c, how = static_cast<int16_t>(-static_cast<int>(run_max));
    }
    p.best[i] = best;
    p.how[i] = how;
  }
  return p;
}

}  // namespace

size_t packbits_size(std::span<const uint8_t> pixels) { return plan(pixels).best.back(); }

std::vector<uint8_t> encode_packbits(std::span<const uint8_t> pixels) {
  const Plan p = plan(pixels);
  std::vector<int16_t> packets;
  for (size_t i = pixels.size(); i > 0;) {
    packets.push_back(p.how[i]);
    i -= static_cast<size_t>(std::abs(p.how[i]));
  }
  std::vector<uint8_t> out;
  out.reserve(p.best.back());
  size_t pos = 0;
  for (auto it = packets.rbegin(); it != packets.rend(); ++it) {
    if (*it > 0) {
      const size_t len = static_cast<size_t>(*it);
      out.push_back(static_cast<uint8_t>(len - 1));
      out.insert(out.end(), pixels.begin() + pos, pixels.begin() + pos + len);
      pos += len;
    } else {
      const size_t len = static_cast<size_t>(-*it);
      out.push_back(static_cast<uint8_t>(257 - len));
      out.push_back(pixels[pos]);
      pos += len;
    }
  }
  return out;
}

}  // namespace authoring
