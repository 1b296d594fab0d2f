/*
 * Passes samples from one producer to one consumer through a circular buffer without locks. The
 * write and read positions only count upward; their difference is what is queued, and each modulo
 * the capacity is an index. frames() stores what fits and pull() pads a short read with zeros,
 * booking them as rest, underrun or the sound's end. Rest silence becomes a debt that frames()
 * later pays by skipping leading zeros.
 */
#include "hosts/desktop/audio_ring.h"

#include <algorithm>

namespace desktop {

// At least one slot, since positions are taken modulo the size.
AudioRing::AudioRing(size_t capacity_frames) : buffer_(std::max<size_t>(capacity_frames, 1), 0) {}

size_t AudioRing::queued() const {
  return static_cast<size_t>(write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
}

void AudioRing::frames(const int16_t* data, size_t count) {
  // Silence already played for a resting producer is not played twice; its
  // first sound ends the debt.
  if (int64_t owed = rest_owed_.load(std::memory_order_acquire); owed > 0) {
    size_t skip = 0;
    while (skip < count && static_cast<int64_t>(skip) < owed && data[skip] == 0) ++skip;
    if (skip < count && static_cast<int64_t>(skip) < owed) {
      // A nonzero sample came before the debt was paid: with 5 owed and 0, 0, 7 arriving, two
      // zeros are skipped and 7 is queued.
      rest_owed_.store(0, std::memory_order_release);
    } else {
      // Subtracting, not storing, keeps what pull() may add meanwhile.
      rest_owed_.fetch_sub(static_cast<int64_t>(skip), std::memory_order_acq_rel);
    }
    data += skip;
    count -= skip;
  }
  const int64_t w = write_.load(std::memory_order_relaxed);
  const int64_t r = read_.load(std::memory_order_acquire);
  const size_t room = buffer_.size() - static_cast<size_t>(w - r);
  const size_t n = std::min(room, count);
  // At most two pieces: up to the buffer's end, then from its start.
  const size_t at = static_cast<size_t>(w % static_cast<int64_t>(buffer_.size()));
  // With 8 slots, w = 14 and n = 5, at is 6: two samples go to the end, three to the start.
  const size_t first = std::min(n, buffer_.size() - at);
  std::copy(data, data + first, buffer_.begin() + static_cast<std::ptrdiff_t>(at));
  std::copy(data + first, data + n, buffer_.begin());
  // Published only after the copy, so a consumer that sees the new position also sees its samples.
  write_.store(w + static_cast<int64_t>(n), std::memory_order_release);
  if (n < count) dropped_.fetch_add(static_cast<int64_t>(count - n), std::memory_order_relaxed);
}

void AudioRing::discard_queued() {
  read_.store(write_.load(std::memory_order_relaxed), std::memory_order_release);
  rest_owed_.store(0, std::memory_order_release);
  in_gap_ = false;
}

size_t AudioRing::pull(int16_t* out, size_t count) {
  const int64_t r = read_.load(std::memory_order_relaxed);
  const int64_t w = write_.load(std::memory_order_acquire);
  const size_t n = std::min(static_cast<size_t>(w - r), count);
  const size_t at = static_cast<size_t>(r % static_cast<int64_t>(buffer_.size()));
  const size_t first = std::min(n, buffer_.size() - at);
  std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(at),
            buffer_.begin() + static_cast<std::ptrdiff_t>(at + first), out);
  std::copy(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n - first), out + first);
  // Moved only after the copy out, as this lets the producer overwrite those slots.
  read_.store(r + static_cast<int64_t>(n), std::memory_order_release);
  std::fill(out + n, out + count, int16_t{0});
  if (n < count && resting_.load(std::memory_order_acquire)) {
    const auto played = static_cast<int64_t>(count - n);
    rest_frames_.fetch_add(played, std::memory_order_relaxed);
    rest_owed_.fetch_add(played, std::memory_order_acq_rel);
    in_gap_ = false;
  } else if (n < count && !ended_.load(std::memory_order_acquire)) {
    const auto missing = static_cast<int64_t>(count - n);
    underruns_.fetch_add(missing, std::memory_order_relaxed);
    // An empty pull right after silence continues the same gap.
    if (n > 0 || !in_gap_) {
      gaps_.fetch_add(1, std::memory_order_relaxed);
      gap_frames_ = 0;
    }
    in_gap_ = true;
    // Pulls of 100 that get 40 and then 0 make one gap of 160.
    gap_frames_ += missing;
    if (gap_frames_ > longest_gap_.load(std::memory_order_relaxed))
      longest_gap_.store(gap_frames_, std::memory_order_relaxed);
  } else if (count > 0) {
    in_gap_ = false;
  }
  return n;
}

}  // namespace desktop
