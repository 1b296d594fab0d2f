// The web page's host without a browser: its key codes against the key
// scripts' US keyboard, its clock's waits on a page's clock host, whole
// shows run through it with a person's keys at host times, the sound it
// hands the page against the headless mixer's, and the site's files the
// tool makes of the page.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "authoring/demo_show.h"
#include "hosts/keys/key_script.h"
#include "hosts/web/key_codes.h"
#include "hosts/web/page_clock.h"
#include "hosts/web/page_host.h"
#include "kelvra_tool/web_site.h"
#include "pc/audio/mixer.h"
#include "scratch_dir.h"
#include "show/show.h"

namespace {

using desktop::HostAction;
using desktop::KeyMods;

// --- Key codes --------------------------------------------------------------------------

TEST(WebKeys, EveryKeyAScriptNamesIsTypedByItsCodeAsTheScriptTypesIt) {
  struct Row {
    const char* code;
    const char* token;  // the key script's name for the same key
  };
  const Row rows[] = {
      {"Escape", "esc"},     {"Enter", "enter"},      {"NumpadEnter", "enter"}, {"Space", "space"},
      {"Tab", "tab"},        {"Backspace", "backspace"}, {"ArrowUp", "up"},      {"ArrowDown", "down"},
      {"ArrowLeft", "left"}, {"ArrowRight", "right"}, {"Home", "home"},         {"End", "end"},
      {"PageUp", "pgup"},    {"PageDown", "pgdn"},    {"Insert", "ins"},        {"Delete", "del"},
      {"F1", "f1"},          {"F10", "f10"},          {"F12", "f12"},           {"KeyA", "a"},
      {"KeyZ", "z"},         {"Digit1", "1"},         {"Digit0", "0"},          {"Digit5", "5"},
      {"Minus", "-"},        {"Slash", "/"},          {"Backquote", "`"},       {"BracketLeft", "["},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    const int usage = web::hid_usage_of_code(row.code);
    ASSERT_NE(usage, 0);
    const auto typed = desktop::bios_key(usage, KeyMods{});
    const auto scripted = keys::key_by_name(row.token);
    ASSERT_TRUE(typed && scripted);
    EXPECT_EQ(typed->scan, scripted->scan);
    EXPECT_EQ(typed->ascii, scripted->ascii);
  }
}

TEST(WebKeys, CodesNoPcKeyboardHadAndCodesThatAreNoneGiveNoUsage) {
  for (const char* code : {"", "Key", "KeyAA", "Keya", "Digit", "Digit10", "F0", "F13", "F123456", "Numpad",
                           "NumpadClear", "Fn", "BrowserBack", "Lang1", "escape"})
    EXPECT_EQ(web::hid_usage_of_code(code), 0) << '"' << code << '"';
  // The keys that are no keys of the show's are the window's.
  const std::pair<const char*, int> named[] = {{"ShiftLeft", 225}, {"MetaRight", 231}, {"OSLeft", 227},
                                               {"AudioVolumeUp", 128}, {"VolumeUp", 128}, {"ScrollLock", 71},
                                               {"Pause", 72}, {"IntlBackslash", 100}, {"Numpad5", 93}};
  for (const auto& [code, usage] : named) EXPECT_EQ(web::hid_usage_of_code(code), usage) << code;
}

TEST(WebKeys, F11IsThePagesFullScreenAsAltEnterIsAndTheRestIsTheWindows) {
  constexpr int kF11 = 68, kF12 = 69, kEnter = 40;
  const KeyMods shift{true, false, false, false, false}, alt{false, false, true, false, false};
  struct Row {
    const char* name;
    int usage;
    KeyMods mods;
    bool repeat;
    HostAction action;
    bool key;
  };
  const Row rows[] = {
      {"F11", kF11, {}, false, HostAction::ToggleFullscreen, false},
      {"F11 held acts once", kF11, {}, true, HostAction::None, false},
      {"Shift-F11 is the show's", kF11, shift, false, HostAction::None, true},
      {"Alt+Enter", kEnter, alt, false, HostAction::ToggleFullscreen, false},
      {"F12", kF12, {}, false, HostAction::Screenshot, false},
      {"Enter is the show's", kEnter, {}, false, HostAction::None, true},
  };
  for (const Row& row : rows) {
    const desktop::KeyDecision d = web::decide_page_key(row.usage, row.mods, row.repeat);
    EXPECT_EQ(d.action, row.action) << row.name;
    EXPECT_EQ(d.key.has_value(), row.key) << row.name;
  }
}

// --- The page's clock -----------------------------------------------------------------------

// A page as a test plays it: its clock is a number that each sleep moves
// to where the sleep asked (plus a lateness), and at given host times the
// page does something of its own (a key, a pause).
class FakePage final : public web::PageClock::Host {
 public:
  pc::Nanos now = 0;
  pc::Nanos late = 0;  // how late each timer comes
  int sleeps = 0;
  int wakes = 0;
  // Things the page does in its turn: at a host time, once.
  std::multimap<pc::Nanos, std::function<void()>> turns;

  pc::Nanos now_ns() override { return now; }
  void sleep_until(pc::Nanos until) override {
    ++sleeps;
    woken_ = false;
    // The page's own work comes first, in its order, up to the deadline.
    while (!turns.empty() && (until == pc::kNever || turns.begin()->first <= until + late)) {
      auto it = turns.begin();
      now = std::max(now, it->first);
      auto what = std::move(it->second);
      turns.erase(it);
      what();
      if (woken_) return;
    }
    if (until == pc::kNever) {
      // Nothing will ever come: the test has a fault.
      ADD_FAILURE() << "a sleep without end and nothing left to do";
      throw std::runtime_error("sleeping for ever");
    }
    now = std::max(now, until + late);
  }
  void wake() override {
    ++wakes;
    woken_ = true;
  }

 private:
  bool woken_ = false;
};

constexpr pc::Nanos kMs = 1'000'000;

TEST(WebPageClock, AWaitLandsOnItsDeadlineHoweverLateThePagesTimerCame) {
  FakePage page;
  page.late = 3 * kMs;
  web::PageClock clock(page);
  // Within the lead: no turn for the browser.
  EXPECT_EQ(clock.idle_until(0, 5 * kMs), 5 * kMs);
  EXPECT_EQ(page.sleeps, 0);
  // Beyond it: a turn, and the deadline itself however late it came back.
  EXPECT_EQ(clock.idle_until(5 * kMs, 40 * kMs), 40 * kMs);
  EXPECT_EQ(page.sleeps, 1);
  EXPECT_EQ(page.now, 43 * kMs);
  // The next deadline is absolute: the lateness does not carry over.
  EXPECT_EQ(clock.idle_until(40 * kMs, 60 * kMs), 60 * kMs);
}

TEST(WebPageClock, InputCutsAWaitShortAtThePagesPresentMoment) {
  FakePage page;
  web::PageClock clock(page);
  page.turns.emplace(30 * kMs, [&] { clock.wake(); });
  EXPECT_EQ(clock.idle_until(0, 100 * kMs), 30 * kMs);
  // A wait with no deadline ends only when woken.
  page.turns.emplace(500 * kMs, [&] { clock.wake(); });
  EXPECT_EQ(clock.idle_until(30 * kMs, pc::kNever), 500 * kMs);
}

TEST(WebPageClock, ALongestSleepBoundsEveryWaitAndATrimSetsThePace) {
  FakePage page;
  web::PageClock clock(page);
  clock.set_longest_sleep(20 * kMs);
  EXPECT_EQ(clock.idle_until(0, 1000 * kMs), 20 * kMs);
  EXPECT_EQ(page.now, 20 * kMs);
  // 10 % fast: a second of the page's clock is 1.1 s of the timeline.
  clock.set_longest_sleep(0);
  clock.request_trim(100'000);
  const pc::Nanos t = clock.idle_until(20 * kMs, 1120 * kMs);
  EXPECT_EQ(t, 1120 * kMs);
  EXPECT_NEAR(static_cast<double>(page.now - 20 * kMs), 1000.0 * kMs, 1.0 * kMs);
  // Never past the clamp.
  clock.request_trim(900'000);
  EXPECT_EQ(clock.requested_trim(), desktop::kMaxTrimPpm);
}

TEST(WebPageClock, APauseHoldsTheTimelineAndItGoesOnFromWhereItStood) {
  FakePage page;
  web::PageClock clock(page);
  EXPECT_EQ(clock.idle_until(0, 100 * kMs), 100 * kMs);
  // The pause wakes the PC, which then holds still: no time passes.
  clock.set_paused(true);
  EXPECT_EQ(clock.idle_until(100 * kMs, 200 * kMs), 100 * kMs);
  // Paused for ten seconds of the page's clock, with a key in between that
  // the PC takes without any time passing.
  page.turns.emplace(3000 * kMs, [&] { clock.wake(); });
  EXPECT_EQ(clock.idle_until(100 * kMs, 200 * kMs), 100 * kMs);
  EXPECT_EQ(page.now, 3000 * kMs);
  page.turns.emplace(10'000 * kMs, [&] { clock.set_paused(false); });
  EXPECT_EQ(clock.idle_until(100 * kMs, 200 * kMs), 100 * kMs);
  EXPECT_EQ(page.now, 10'000 * kMs);
  // Then on from where it stood, not from where the page's clock went.
  EXPECT_EQ(clock.idle_until(100 * kMs, 200 * kMs), 200 * kMs);
  EXPECT_EQ(page.now, 10'100 * kMs);
}

// --- Whole shows through the page's host --------------------------------------------------

constexpr int kDigit2 = 31, kDigit5 = 34, kEsc = 41, kA = 4, kPause = 72;

class WebPageHost : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& f : authoring::make_demo_show())
      std::ofstream(dir_ / f.name, std::ios::binary)
          .write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
    out_.console = [this](const char* text, size_t n) { console_.append(text, n); };
    out_.notice = [this](const std::string& text) { notices_.push_back(text); };
    out_.open_sound = [this] { return sound_; };
    host_ = std::make_unique<web::PageHost>(page_, out_);
  }
  // A key as the page hands it over, at a host time.
  void press_at(pc::Nanos at, int usage) {
    page_.turns.emplace(at, [this, usage] { host_->key(usage, KeyMods{}, false); });
  }
  int run(const std::string& script = "") {
    web::RunSettings settings;
    settings.show_dir = dir_.string();
    settings.key_script = script;
    return host_->run(show::program(), settings);
  }

  test_support::ScratchDir scratch_{"kelvra_web_host"};
  std::filesystem::path dir_ = scratch_.path();
  FakePage page_;
  web::PageOut out_;
  std::unique_ptr<web::PageHost> host_;
  std::string console_;
  std::vector<std::string> notices_;
  bool sound_ = true;
};

TEST_F(WebPageHost, APersonsKeysChooseTheDevicePassThePictureAndEndTheShow) {
  press_at(1000 * kMs, kDigit5);
  press_at(12'000 * kMs, kA);
  press_at(20'000 * kMs, kEsc);
  EXPECT_EQ(run(), 0);
  EXPECT_FALSE(host_->outcome().stopped);
  EXPECT_TRUE(host_->showed_pictures());
  EXPECT_EQ(host_->key_reads(), 3);
  // The menu, the loading and the end, as the show prints them.
  EXPECT_NE(console_.find("What sound device would you like to use?"), std::string::npos);
  // The timeline followed the page's clock: the show ended after its last key.
  EXPECT_GT(host_->timeline_now(), 20'000 * kMs);
  EXPECT_LT(host_->timeline_now(), 25'000 * kMs);
  EXPECT_GT(host_->retraces(), 20 * 70);
}

TEST_F(WebPageHost, WhilePausedNoTimePassesAndTheKeyThatEndsThePauseGoesNoFurther) {
  press_at(1000 * kMs, kDigit5);
  press_at(2000 * kMs, kPause);
  // A minute paused; the key that ends the pause is not the show's.
  press_at(62'000 * kMs, kA);
  press_at(75'000 * kMs, kEsc);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(host_->key_reads(), 2) << "the A that ended the pause reached the show";
  // The minute of the pause is not on the timeline: ESC came 15 s into
  // it, and the picture's fade-out (257 retraces, 3.7 s) ended the show.
  EXPECT_GT(host_->timeline_now(), 18'000 * kMs);
  EXPECT_LT(host_->timeline_now(), 19'500 * kMs);
}

TEST_F(WebPageHost, TheSoundHandedToThePageIsTheHeadlessMixersFromItsFirstSound) {
  // What the headless mixer makes of the same script on the virtual clock.
  struct Frames final : pc::audio::FrameSink {
    std::vector<int16_t> all;
    void frames(const int16_t* data, size_t n) override { all.insert(all.end(), data, data + n); }
  } headless;
  {
    pc::audio::Mixer mixer(headless);
    pc::MachineConfig config;
    config.dir = dir_.string();
    pc::Hooks hooks;
    hooks.audio = &mixer;
    pc::VirtualClock clock;
    pc::Pc m(config, clock, hooks);
    std::vector<pc::ScriptedKey> keys;
    std::string error;
    ASSERT_TRUE(keys::parse_key_script("2 +8s space +2s esc", keys, error)) << error;
    m.schedule_keys(keys, 0, web::kPageStop);
    m.run(show::program());
    mixer.finish(m.now());
  }
  size_t first = 0;
  while (first < headless.all.size() && headless.all[first] == 0) ++first;
  ASSERT_LT(first, headless.all.size());

  // The page takes the sound every 10 ms, and its card plays 48 frames a
  // millisecond of the page's clock from the first frames on.
  std::vector<int16_t> handed;
  pc::Nanos card_start = -1;
  std::function<void()> take = [&] {
    const int16_t* frames = nullptr;
    const size_t n = host_->take_sound(frames);
    handed.insert(handed.end(), frames, frames + n);
    if (n && card_start < 0) card_start = page_.now;
    if (card_start >= 0)
      host_->sound_played(std::min<int64_t>(static_cast<int64_t>(handed.size()), (page_.now - card_start) / kMs * 48));
  };
  for (pc::Nanos t = 0; t < 60'000 * kMs; t += 10 * kMs) page_.turns.emplace(t, take);
  EXPECT_EQ(run("2 +8s space +2s esc"), 0);
  take();
  EXPECT_EQ(handed.size(), headless.all.size() - first);
  EXPECT_TRUE(std::equal(handed.begin(), handed.end(), headless.all.begin() + static_cast<ptrdiff_t>(first)));
  EXPECT_EQ(host_->sound_figures().dropped, 0);
  // The timeline kept the card's pace: the trim settled near 0 and the
  // card was about the latency's target behind.
  EXPECT_LT(std::abs(host_->sound_figures().trim_ppm), 20'000);
}

TEST_F(WebPageHost, WithoutSoundTheShowRunsSilentAndABadScriptIsSaid) {
  sound_ = false;
  EXPECT_EQ(run("2 +8s space +2s esc"), 0);
  const int16_t* frames = nullptr;
  EXPECT_EQ(host_->take_sound(frames), 0u);
  EXPECT_TRUE(host_->sound_figures().heard);
  EXPECT_FALSE(host_->sound_figures().started);

  EXPECT_EQ(run("2 +8x esc"), 2);
  ASSERT_FALSE(notices_.empty());
  EXPECT_NE(notices_.back().find("the key script cannot be read"), std::string::npos) << notices_.back();
}

TEST_F(WebPageHost, AStopFromThePageEndsTheShowThroughItsShutdown) {
  press_at(1000 * kMs, kDigit2);
  page_.turns.emplace(4000 * kMs, [this] { host_->stop(); });
  EXPECT_EQ(run(), 0);
  ASSERT_TRUE(host_->outcome().stopped);
  EXPECT_EQ(*host_->outcome().stopped, pc::StopReason::by_host(web::kPageStop));
  // The shutdown gave the text screen back.
  const uint32_t* pixels = host_->paint(640, 480);
  ASSERT_NE(pixels, nullptr);
  int w = 0, h = 0;
  ASSERT_NE(host_->screenshot(w, h), nullptr);
  // The text screen (720x400) at the window's 4:3 screenshot size.
  EXPECT_EQ(w, 1440);
  EXPECT_EQ(h, 1080);
}

// --- The site the tool makes of the page ------------------------------------------------------

TEST(WebSite, Base64IsTheStandardsOwn) {
  const std::pair<const char*, const char*> rows[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                      {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                      {"foobar", "Zm9vYmFy"}};
  for (const auto& [in, out] : rows) {
    const std::string s(in);
    EXPECT_EQ(kelvra_tool::base64(std::vector<uint8_t>(s.begin(), s.end())), out) << in;
  }
  EXPECT_EQ(kelvra_tool::base64({0xFF, 0xFE, 0x00}), "//4A");
}

kelvra_tool::FileBytes page_with(const std::string& page_js, const std::string& module_js) {
  std::ifstream in(std::string(KELVRA_SOURCE_DIR) + "/src/hosts/web/page/index.html");
  std::stringstream html;
  html << in.rdbuf();
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  kelvra_tool::FileBytes page;
  for (const std::string& name : kelvra_tool::kWebPageFiles) page[name] = bytes("/* " + name + " */");
  page["index.html"] = bytes(html.str());
  page["page.js"] = bytes(page_js);
  page["kelvra.js"] = bytes(module_js);
  return page;
}

TEST(WebSite, OneFileHoldsEverythingAndNothingInItEndsAScriptEarly) {
  const auto page = page_with("const a = '</script><script>alert(1)</script>'; // <!-- x", "var m = \"</SCRIPT>\";");
  kelvra_tool::FileBytes show = {{"kelvra.doc", {'d', 'o', 'c'}}, {"KELVRA.000", {1, 2, 3}}};
  std::string why;
  const auto html = kelvra_tool::single_file_page(page, show, "my </script> show & \"co\"", why);
  ASSERT_TRUE(html) << why;
  // Nothing is left to fetch, and the policy fetches nothing.
  for (const char* gone : {"href=\"kelvra.css\"", "src=\"kelvra.js\"", "src=\"page.js\""})
    EXPECT_EQ(html->find(gone), std::string::npos) << gone;
  EXPECT_NE(html->find("connect-src 'none'"), std::string::npos);
  // Exactly the page's own script elements end: those of the index, the
  // module, the embedded files and the page.
  size_t ends = 0;
  std::string lower = *html;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (size_t at = 0; (at = lower.find("</script", at)) != std::string::npos; ++at) ++ends;
  EXPECT_EQ(ends, 3u);
  EXPECT_EQ(lower.find("<!--", lower.find("<script")), std::string::npos);
  // The show's files and the name, in the embedded record.
  EXPECT_NE(html->find("\"KELVRA.000\":\"AQID\""), std::string::npos);
  EXPECT_NE(html->find("\"label\":\"my \\u003c/script\\u003e show \\u0026 \\\"co\\\"\""), std::string::npos);
  EXPECT_NE(html->find("content=\"my &lt;/script&gt; show &amp; &quot;co&quot;\""), std::string::npos);
}

TEST(WebSite, APageThisToolDoesNotKnowIsRefusedAndAMissingOneNamesWhereItLooked) {
  auto page = page_with("", "");
  page["index.html"] = {'<', 'p', '>'};
  std::string why;
  EXPECT_FALSE(kelvra_tool::single_file_page(page, {}, "x", why));
  EXPECT_NE(why.find("not the page this kelvra-tool knows"), std::string::npos) << why;

  test_support::ScratchDir empty("kelvra_web_site");
  EXPECT_FALSE(kelvra_tool::read_web_page({empty.path() / "a", empty.path() / "b"}, why));
  EXPECT_NE(why.find("scripts/setup.sh --web"), std::string::npos) << why;
  EXPECT_NE(why.find((empty.path() / "b").string()), std::string::npos) << why;
}

TEST(WebSite, TheToolKnowsEveryFileThePageIsBuiltOf) {
  // The build's list (src/hosts/web/CMakeLists.txt) and the module's two.
  std::ifstream in(std::string(KELVRA_SOURCE_DIR) + "/src/hosts/web/CMakeLists.txt");
  std::stringstream cmake;
  cmake << in.rdbuf();
  const std::string text = cmake.str();
  const size_t at = text.find("set(KELVRA_WEB_PAGE_FILES ");
  ASSERT_NE(at, std::string::npos);
  std::istringstream list(text.substr(at + 26, text.find(')', at) - at - 26));
  std::vector<std::string> built = {"kelvra.js", "kelvra.wasm"};
  for (std::string name; list >> name;) built.push_back(name);
  std::sort(built.begin(), built.end());
  std::vector<std::string> known = kelvra_tool::kWebPageFiles;
  std::sort(known.begin(), known.end());
  EXPECT_EQ(known, built);
}

}  // namespace
