// The sound module's direct hardware and keyboard routines, which the show
// never calls: the DSP reset's stop rule, low bytes only, the tone
// arithmetic, the BIOS keyboard test and vector 1Ch.
#include <gtest/gtest.h>

#include <functional>

#include "pc/bios/keyboard.h"
#include "pc/program_view.h"
#include "show_fixture.h"
#include "sound/direct_hardware.h"

namespace show_test {
namespace {

using SoundDirectHardware = ShowTest;

// A DSP that answers 0AAh at attempt `answer_at` (0: never), reading 7Fh before.
int g_answer_at = 0;
// The attempt routine goes in as a plain function pointer and can carry no state, so the script
// and its counter live in globals that each row resets.
int g_attempts = 0;
uint8_t scripted_attempt() {
  ++g_attempts;
  // The counter goes up before the comparison, so the first call is attempt 1 and an `answer_at`
  // of 0 matches no call.
  return g_attempts == g_answer_at ? 0xAA : 0x7F;
}

TEST(SoundDspStopRule, AttemptsUntilTheAnswerAtMost51) {
  struct Row {
    const char* name;
    int answer_at;
    uint16_t attempts;
    uint8_t last;
  };
  const Row rows[] = {
      {"first attempt", 1, 1, 0xAA},
      {"50th", 50, 50, 0xAA},
      {"51st, the last", 51, 51, 0xAA},
      {"52nd is too late", 52, 51, 0x7F},
      {"never", 0, 51, 0x7F},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_answer_at = row.answer_at;
    g_attempts = 0;
    // With the answer set for attempt 52 the run stops at 51, and the last byte is still 7Fh.
    const sound::DspResetResult r = sound::run_dsp_reset_attempts(&scripted_attempt);
    EXPECT_EQ(r.attempts, row.attempts);
    EXPECT_EQ(r.last_byte, row.last);
    EXPECT_EQ(r.answered(), row.last == 0xAA);
  }
}

TEST_F(SoundDirectHardware, DspInitWithAndWithoutACard) {
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "card" : "no card");
    fresh_row();
    config_.sound_card_present = present;
    boot();
    sound::set_sb_base_port(0x220);
    const pc::Nanos start = host_view().now();
    EXPECT_EQ(sound::dsp_init(), present ? 0 : -1);
    const int attempts = present ? 1 : 51;
    std::vector<uint8_t> reset;
    // Each attempt raises the reset line with 1 and drops it with 0, so without a card the port
    // sees 51 pairs, 102 bytes.
    for (int i = 0; i < attempts; ++i) {
      reset.push_back(1);
      reset.push_back(0);
    }
    EXPECT_EQ(writes_to(0x226), reset);
    EXPECT_EQ(writes_to(0x22C), present ? std::vector<uint8_t>{0xD1} : std::vector<uint8_t>{});
    // At least 2 ms of machine time per attempt: 2 ms with a card, 102 ms for the 51 attempts
    // without one.
    EXPECT_GE(host_view().now() - start, attempts * 2'000'000);
    EXPECT_EQ(sound::dsp_reset(), present ? 0xAA : 0xFF);
  }
}

TEST_F(SoundDirectHardware, BaseZeroTouchesNoPort) {
  boot();
  // No base port is set after boot() here, unlike in the other card tests; all five calls must
  // then leave the port log empty.
  EXPECT_EQ(sound::dsp_init(), -1);
  sound::dsp_reset();
  sound::sb_out(0x0C, 0x12);
  sound::dsp_direct_output(0x80);
  sound::direct_dac_out(0x80);
  EXPECT_TRUE(writes_.empty());
}

TEST_F(SoundDirectHardware, LowBytesOnly) {
  boot();
  sound::set_sb_base_port(0x220);
  sound::set_direct_dac_port(0x378);
  sound::sb_out(0x0C, 0x1234);
  sound::dsp_direct_output(0x1FF);
  sound::direct_dac_out(0xAB12);
  const auto w = writes_to_ports({0x22C, 0x378});
  // dsp_direct_output makes two writes, 10h and then the data byte, so three calls give four
  // writes. The size is asserted first because the lines below index into the list.
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0].value, 0x34);
  EXPECT_EQ(w[1].value, 0x10);
  EXPECT_EQ(w[2].value, 0xFF);
  EXPECT_EQ(w[3].port, 0x378);
  EXPECT_EQ(w[3].value, 0x12);
}

TEST_F(SoundDirectHardware, SpeakerNotes) {
  struct Row {
    const char* name;
    uint16_t base, scale, note;
    uint32_t hz;
  };
  // The pitch is base + scale * (note & 0FFh), kept to 16 bits. Note 12Ch has the low byte 44, so
  // 100 + 10 * 44 = 540; 1000 * 70 = 70000 wraps to 4464.
  const Row rows[] = {
      {"plain", 100, 10, 44, 540},
      {"note 256 is note 0", 100, 10, 256, 100},
      {"only the low byte of the note", 100, 10, 0x12C, 540},
      {"the product wraps", 0, 1000, 70, 70000 - 65536},
      {"the sum wraps", 65000, 10, 100, 65000 + 1000 - 65536},
  };
  boot();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sound::set_tone_scale(row.base, row.scale);
    sound::speaker_note(row.note);
    EXPECT_EQ(m().speaker.service_hz, row.hz);
  }
  sound::speaker_off();
  EXPECT_EQ(m().speaker.service_hz, 0u);
}

TEST_F(SoundDirectHardware, BiosKeyWaiting) {
  boot();
  // 46Ch holds the low word of the BIOS tick count. It is written by hand so that both cases are
  // met whatever the clock says.
  m().memory.write_word(0x46C, 0);
  pc::bios::store_key(m().memory, key('a'));
  EXPECT_EQ(sound::bios_key_waiting(), 0);  // a tick word of 0 hides the key
  m().memory.write_word(0x46C, 1);
  EXPECT_EQ(sound::bios_key_waiting(), 1);
  EXPECT_EQ(sound::bios_key_waiting(), 1);  // nothing is taken out
  pc::bios::take_key(m().memory);
  EXPECT_EQ(sound::bios_key_waiting(), 0);
}

TEST_F(SoundDirectHardware, UserTickVector) {
  boot();
  const pc::FarPtr original = m().cpu.get_vector(0x1C);
  sound::restore_user_tick_vector();  // nothing saved yet: left alone
  EXPECT_EQ(m().cpu.get_vector(0x1C), original);
  sound::save_user_tick_vector();
  // The vector is changed in between, or a restore that did nothing would pass as well.
  m().cpu.set_vector(0x1C, {0x1234, 0x5678});
  sound::restore_user_tick_vector();
  EXPECT_EQ(m().cpu.get_vector(0x1C), original);
}

}  // namespace
}  // namespace show_test
