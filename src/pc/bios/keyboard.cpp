#include "pc/bios/keyboard.h"

#include "pc/bios/bios_data_area.h"
#include "pc/machine.h"

namespace pc::bios {

namespace {

uint16_t next_slot(uint16_t offset) {
  const uint16_t next = static_cast<uint16_t>(offset + 2);
  return next >= bda::kKeyboardBufferEnd ? bda::kKeyboardBufferStart : next;
}

void empty_buffer(Machine& m) {
  m.memory.write_word(bda::kKeyboardHead, bda::kKeyboardBufferStart);
  m.memory.write_word(bda::kKeyboardTail, bda::kKeyboardBufferStart);
}

}  // namespace

void reset_keyboard(Machine& m) {
  m.memory.write_word(bda::kKeyboardBufferStartPtr, bda::kKeyboardBufferStart);
  m.memory.write_word(bda::kKeyboardBufferEndPtr, bda::kKeyboardBufferEnd);
  empty_buffer(m);
}

bool store_key(Machine& m, const KeyStroke& key) {
  if (key.special == KeyStroke::CtrlBreak) {
    // The BIOS empties the buffer and leaves a zero word for the break.
    empty_buffer(m);
    m.host.request_stop(StopReason::Break);
    return true;
  }
  if (key.special == KeyStroke::CtrlC) {
    m.host.request_stop(StopReason::Break);
    return true;
  }
  const uint16_t head = m.memory.read_word(bda::kKeyboardHead);
  const uint16_t tail = m.memory.read_word(bda::kKeyboardTail);
  const uint16_t next = next_slot(tail);
  if (next == head) return false;
  m.memory.write_word(bda::kBase + tail, static_cast<uint16_t>(key.ascii | (key.scan << 8)));
  m.memory.write_word(bda::kKeyboardTail, next);
  return true;
}

bool key_waiting(const Machine& m) {
  return m.memory.read_word(bda::kKeyboardHead) != m.memory.read_word(bda::kKeyboardTail);
}

uint16_t take_key(Machine& m) {
  const uint16_t head = m.memory.read_word(bda::kKeyboardHead);
  if (head == m.memory.read_word(bda::kKeyboardTail)) return 0;
  const uint16_t word = m.memory.read_word(bda::kBase + head);
  m.memory.write_word(bda::kKeyboardHead, next_slot(head));
  return word;
}

}  // namespace pc::bios
