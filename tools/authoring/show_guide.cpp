/*
 * Builds the texts for a new show folder and the lines that tell the sample play order. The prose
 * is fixed, but the file names, picture sizes and play order come from the format and sound
 * tables, so those lists follow the tables. The README takes its play order from
 * play_order_lines(), which joins the numbers through order_text(). The README and the document
 * text carry CR LF line ends; the play order lines carry none, so the README adds them.
 */
#include "authoring/show_guide.h"

#include <cstdio>

#include "format/picture_file.h"
#include "format/show_files.h"
#include "sound/sequencer.h"

namespace authoring {

namespace {

// The guide names the show's limits in words.
static_assert(format::palette_bytes == 768 && format::dac_rate_hz == 8000 && format::max_samples == 62993);

// Joins the order's entries from position `from` to the end with single spaces; a start at or past
// the end gives an empty string.
std::string order_text(int from) {
  std::string s;
  for (int i = from; i < sound::play_order_length; ++i) s += (s.empty() ? "" : " ") + std::to_string(sound::play_order[i]);
  return s;
}

}  // namespace

std::vector<std::string> play_order_lines() {
  // The D/A path plays the order from its first position; the sound card's
  // handler moves on before it starts a sample, so its first pass begins at
  // the second position.
  const std::string whole = order_text(0);
  return {"play order, D/A path:    " + whole + ", again and again",
          "play order, sound card:  " + order_text(1) + ", then " + whole + " again and again"};
}

std::string author_readme() {
  std::string s =
      "A kelvra show\r\n"
      "=============\r\n"
      "\r\n"
      "Put eight pictures and three samples here, then check the folder:\r\n"
      "\r\n"
      "  kelvra-tool pack-picture photo.jpg kelvra.000 --slot 0\r\n"
      "  kelvra-tool pack-sample  music.wav kelvra.008\r\n"
      "  kelvra-tool check .\r\n"
      "  kelvra .\r\n"
      "\r\n"
      "Pictures, shown in this order, each fitted to its slot's buffer (the\r\n"
      "768-byte palette included):\r\n"
      "\r\n";
  for (size_t slot = 0; slot < format::picture_file_names.size(); ++slot) {
    char line[96];
    std::snprintf(line, sizeof line, "  slot %zu  %s  %6zu bytes\r\n", slot, format::picture_file_names[slot],
                  format::picture_budgets[slot]);
    s += line;
  }
  // 62,993 samples at 8000 Hz last 7.874 s. These figures are typed out, so the static_assert
  // above stops the build when the constants move away from them.
  s +=
      "\r\n"
      "Samples: 8000 Hz, unsigned 8 bit, at most 62,993 samples (7.87 s) each:\r\n"
      "\r\n";
  for (size_t i = 0; i < format::sample_file_names.size(); ++i)
    s += "  sample " + std::to_string(i) + "  " + format::sample_file_names[i] + "\r\n";
  s += "\r\nThe samples are played one after another, over and over:\r\n\r\n";
  for (const std::string& line : play_order_lines()) s += "  " + line + "\r\n";
  s +=
      "\r\n"
      "kelvra.doc must be here (the show only tests that it is). CT-VOICE.DRV is\r\n"
      "kelvra's stand-in for the Sound Blaster's voice driver: keep it for the\r\n"
      "sound card path.\r\n";
  return s;
}

std::string new_document_text() {
  return "This is a kelvra show.\r\n"
         "\r\n"
         "The show asks which sound device to use, then shows eight pictures, each\r\n"
         "fading in red, then green, then blue. Any key shows the next picture, ESC\r\n"
         "ends the show.\r\n";
}

}  // namespace authoring
