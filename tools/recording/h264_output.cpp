#include "recording/h264_output.h"

#include <cstdint>
#include <cstring>
// x264.h needs the fixed-width integers declared before it.
#include <x264.h>

#include <algorithm>

#include "recording/capture.h"
#include "recording/h264_syntax.h"

namespace recording {

namespace {

// A producer is at most this many frames ahead of each encoder: enough for
// the next run of every other encoder to be queued while one works.
constexpr size_t kQueuedFrames = kRunFrames + kRunFrames / 4;
// Runs encoded ahead of the one ffmpeg is given, per encoder.
constexpr int64_t kRunsAhead = 2;

}  // namespace

int encoder_count(unsigned cores) { return std::clamp(static_cast<int>(cores), 1, kMostEncoders); }

struct H264Output::Encoder {
  x264_t* x264 = nullptr;
  std::deque<Item> queue;
  std::thread thread;
  ~Encoder() {
    if (x264) x264_encoder_close(x264);
  }
};

namespace {

// Lossless H.264 in RGB (as ffmpeg's libx264rgb makes it at -qp 0), one
// thread, every frame given back as soon as it is encoded, an IDR only
// where one is asked for.
x264_t* open_x264(Size size, Rate rate) {
  x264_param_t p;
  if (x264_param_default_preset(&p, "ultrafast", nullptr) != 0) return nullptr;
  p.i_log_level = X264_LOG_NONE;
  p.i_threads = 1;
  p.b_sliced_threads = 0;
  p.i_lookahead_threads = 1;
  p.i_sync_lookahead = 0;
  p.rc.i_lookahead = 0;
  p.i_bframe = 0;
  p.i_width = size.width;
  p.i_height = size.height;
  p.i_csp = X264_CSP_RGB;
  p.i_fps_num = static_cast<uint32_t>(rate.num);
  p.i_fps_den = static_cast<uint32_t>(rate.den);
  p.b_vfr_input = 0;
  p.i_keyint_max = X264_KEYINT_MAX_INFINITE;
  p.i_scenecut_threshold = 0;
  p.rc.i_rc_method = X264_RC_CQP;
  p.rc.i_qp_constant = 0;
  p.b_annexb = 1;
  p.b_repeat_headers = 1;
  if (x264_param_apply_profile(&p, "high444") != 0) return nullptr;
  return x264_encoder_open(&p);
}

// What the encoder's stream allows for repeated pictures, from the
// parameter sets before its first IDR.
std::optional<h264::StreamFacts> read_facts(const uint8_t* au, size_t size) {
  const uint8_t* sps = nullptr;
  const uint8_t* pps = nullptr;
  size_t sps_size = 0, pps_size = 0;
  for (const h264::NalSpan& span : h264::nal_units(au, size)) {
    if (span.end == span.begin) continue;
    const int type = h264::nal_type(au[span.begin]);
    if (type == 7 && !sps) sps = au + span.begin, sps_size = span.end - span.begin;
    if (type == 8 && !pps) pps = au + span.begin, pps_size = span.end - span.begin;
  }
  if (!sps || !pps) return std::nullopt;
  return h264::read_parameter_sets(sps, sps_size, pps, pps_size);
}

}  // namespace

H264Output::H264Output() = default;

H264Output::~H264Output() {
  if (!writer_.joinable() && encoders_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  ffmpeg_.abandon();  // the writer may be waiting on its pipe
  stop_threads();
}

bool H264Output::start(const std::string& program, const EncodeSettings& settings, Framing framing, int encoders,
                       std::string& error) {
  settings_ = settings;
  settings_.video = VideoInput::H264Ivf;
  framing_ = framing;
  for (int i = 0; i < std::max(encoders, 1); ++i) {
    auto e = std::make_unique<Encoder>();
    e->x264 = open_x264(settings_.size, settings_.rate);
    if (!e->x264) {
      error = "the H.264 encoder (libx264) cannot make a " + std::to_string(settings_.size.width) + "x" +
              std::to_string(settings_.size.height) + " lossless video";
      encoders_.clear();
      return false;
    }
    encoders_.push_back(std::move(e));
  }
  if (!ffmpeg_.start(program, settings_, error)) {
    encoders_.clear();
    return false;
  }
  if (!ffmpeg_.video_bytes(ivf_header(settings_.size, settings_.rate))) {
    error = ffmpeg_.error();
    ffmpeg_.abandon();
    encoders_.clear();
    return false;
  }
  encoders_running_ = static_cast<int>(encoders_.size());
  for (auto& e : encoders_) {
    Encoder* encoder = e.get();
    encoder->thread = std::thread([this, encoder] { encode_runs(*encoder); });
  }
  writer_ = std::thread([this] { write_runs(); });
  return true;
}

bool H264Output::enqueue(Item item) {
  Encoder& e = *encoders_[static_cast<size_t>((item.index / kRunFrames) % static_cast<int64_t>(encoders_.size()))];
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return stopped_ || e.queue.size() < kQueuedFrames; });
  if (stopped_) return false;
  e.queue.push_back(std::move(item));
  changed_.notify_all();
  return true;
}

bool H264Output::screen(const pc::DisplaySnapshot& snapshot, int64_t copies) {
  auto shared = std::make_shared<const pc::DisplaySnapshot>(snapshot);
  for (int64_t i = 0; i < copies; ++i)
    if (!enqueue(Item{next_index_++, shared, nullptr})) return false;
  return true;
}

bool H264Output::frame(const uint8_t* rgb) {
  const size_t bytes = static_cast<size_t>(settings_.size.width) * settings_.size.height * 3;
  return enqueue(Item{next_index_++, nullptr, std::make_shared<const std::vector<uint8_t>>(rgb, rgb + bytes)});
}

bool H264Output::sound(const int16_t* samples, size_t count) {
  if (ffmpeg_.sound(samples, count)) return true;
  fail(ffmpeg_.error());
  return false;
}

void H264Output::encode_runs(Encoder& e) {
  Framer framer(framing_, settings_.size);
  int64_t run = -1;
  std::vector<uint8_t> bytes;
  // Repeating pictures: what the stream allows (read from the first IDR's
  // parameter sets), the last picture's number in the run, and whether the
  // encoder's numbers are behind it since a repeat.
  std::optional<h264::StreamFacts> facts;
  bool facts_read = false;
  uint32_t frame_num = 0;
  bool renumber = false;
  int64_t previous = -1;  // the last frame taken
  std::shared_ptr<const std::vector<uint8_t>> previous_rgb;
  std::vector<uint8_t> scratch;
  // A run is whole once its last frame is encoded: every frame comes back
  // from the encoder as it goes in.
  auto hand_over = [&] {
    if (run < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    done_[run] = std::move(bytes);
    bytes = {};
    changed_.notify_all();
  };
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stopped_ || !e.queue.empty() || ending_; });
      if (stopped_) break;
      if (e.queue.empty()) break;  // ending, and all taken
      item = std::move(e.queue.front());
      e.queue.pop_front();
      changed_.notify_all();
    }
    const int64_t item_run = item.index / kRunFrames;
    if (item_run != run) {
      hand_over();
      run = item_run;
      // Not too far ahead of the file: runs done wait in memory.
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] {
        return stopped_ || run < written_runs_ + kRunsAhead * static_cast<int64_t>(encoders_.size());
      });
      if (stopped_) break;
    }
    const bool first = item.index % kRunFrames == 0;
    const uint8_t* rgb;
    bool same;
    if (item.rgb) {
      rgb = item.rgb->data();
      same = previous_rgb && *previous_rgb == *item.rgb;
      previous_rgb = item.rgb;
    } else {
      rgb = framer.picture(*item.screen);
      same = framer.unchanged();
    }
    same = same && previous == item.index - 1;
    previous = item.index;
    if (!first && same && facts) {
      const std::vector<uint8_t> au = h264::repeat_picture(*facts, ++frame_num);
      append_ivf_frame(bytes, item.index, au.data(), au.size());
      renumber = true;
      continue;
    }
    x264_picture_t in, out;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_RGB;
    in.img.i_plane = 1;
    in.img.plane[0] = const_cast<uint8_t*>(rgb);
    in.img.i_stride[0] = settings_.size.width * 3;
    in.i_pts = item.index;
    in.i_type = first ? X264_TYPE_IDR : X264_TYPE_AUTO;
    x264_nal_t* nals = nullptr;
    int nal_count = 0;
    const int size = x264_encoder_encode(e.x264, &nals, &nal_count, &in, &out);
    if (size <= 0 || out.i_pts != item.index) {
      // Settings that made the encoder hold a frame back would put its
      // bytes into the wrong run: never with the ones above.
      fail(size < 0 ? "the H.264 encoder failed on frame " + std::to_string(item.index)
                    : "the H.264 encoder held frame " + std::to_string(item.index) + " back");
      break;
    }
    // The NAL units of a frame follow one another in x264's buffer.
    const uint8_t* encoded = nals[0].p_payload;
    if (first) {
      frame_num = 0;
      renumber = false;
      if (!facts_read) facts = read_facts(encoded, static_cast<size_t>(size));
      facts_read = true;
    } else {
      ++frame_num;
    }
    if (renumber) {
      scratch.clear();
      if (!h264::append_renumbered(scratch, encoded, static_cast<size_t>(size), *facts, frame_num)) {
        fail("the H.264 encoder's frame " + std::to_string(item.index) + " could not be renumbered");
        break;
      }
      append_ivf_frame(bytes, item.index, scratch.data(), scratch.size());
    } else {
      append_ivf_frame(bytes, item.index, encoded, static_cast<size_t>(size));
    }
  }
  hand_over();  // after a failure, finish() finds it never written
  std::lock_guard<std::mutex> lock(mutex_);
  --encoders_running_;
  changed_.notify_all();
}

void H264Output::write_runs() {
  for (;;) {
    std::vector<uint8_t> bytes;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] {
        return stopped_ || done_.count(written_runs_) || encoders_running_ == 0;
      });
      if (stopped_) return;
      auto at = done_.find(written_runs_);
      if (at == done_.end()) return;  // every encoder has ended, and every run is written
      bytes = std::move(at->second);
      done_.erase(at);
    }
    const bool ok = ffmpeg_.video_bytes(std::move(bytes));
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ok) {
      if (error_.empty()) error_ = ffmpeg_.error();
      stopped_ = true;
    } else {
      ++written_runs_;
    }
    changed_.notify_all();
    if (!ok) return;
  }
}

void H264Output::fail(const std::string& failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (error_.empty()) error_ = failure;
  stopped_ = true;
  changed_.notify_all();
}

void H264Output::stop_threads() {
  for (auto& e : encoders_)
    if (e->thread.joinable()) e->thread.join();
  if (writer_.joinable()) writer_.join();
}

bool H264Output::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    changed_.notify_all();
  }
  stop_threads();
  bool failed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failed = stopped_ || !done_.empty();
    if (!done_.empty() && error_.empty()) error_ = "a run of frames was lost before ffmpeg had it";
  }
  encoders_.clear();
  // The pipes' end lets ffmpeg end too; when it failed, what it said is the
  // reason (our own failures leave it well).
  const bool written = ffmpeg_.finish();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!written) error_ = ffmpeg_.error();
  return written && !failed;
}

std::string H264Output::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_.empty() ? ffmpeg_.error() : error_;
}

}  // namespace recording
