/*
 * Runs a ring of 16 words in the BIOS data area, with head and tail kept there as offsets from
 * 0040:0000. store_key writes at the tail, take_key reads at the head, and each then moves its own
 * pointer with next_slot. Equal pointers mean an empty ring.
 */
#include "pc/bios/keyboard.h"

#include "pc/bios/bios_data_area.h"

namespace pc::bios {

namespace {

// Steps one word and wraps: 3Ch + 2 reaches 3Eh, so the next slot is 1Eh.
uint16_t next_slot(uint16_t offset) {
  const uint16_t next = static_cast<uint16_t>(offset + 2);
  return next >= bda::kKeyboardBufferEnd ? bda::kKeyboardBufferStart : next;
}

void empty_buffer(Memory& memory) {
  memory.write_word(bda::kKeyboardHead, bda::kKeyboardBufferStart);
  memory.write_word(bda::kKeyboardTail, bda::kKeyboardBufferStart);
}

}  // namespace

void reset_keyboard(Memory& memory) {
  memory.write_word(bda::kKeyboardBufferStartPtr, bda::kKeyboardBufferStart);
  memory.write_word(bda::kKeyboardBufferEndPtr, bda::kKeyboardBufferEnd);
  empty_buffer(memory);
}

Typed store_key(Memory& memory, const KeyStroke& key) {
  if (key.special == KeyStroke::CtrlBreak) {
    // The BIOS empties the buffer and leaves a zero word for the break.
    empty_buffer(memory);
    return Typed::Break;
  }
  if (key.special == KeyStroke::CtrlC) return Typed::Break;
  const uint16_t head = memory.read_word(bda::kKeyboardHead);
  const uint16_t tail = memory.read_word(bda::kKeyboardTail);
  const uint16_t next = next_slot(tail);
  // One slot stays free, so 15 keys fit: filling the last would make tail equal head, which reads
  // as empty.
  if (next == head) return Typed::Dropped;
  memory.write_word(bda::kBase + tail, static_cast<uint16_t>(key.ascii | (key.scan << 8)));
  // The tail moves only after the word is in its slot.
  memory.write_word(bda::kKeyboardTail, next);
  return Typed::Stored;
}

bool key_waiting(const Memory& memory) {
  return memory.read_word(bda::kKeyboardHead) != memory.read_word(bda::kKeyboardTail);
}

uint16_t take_key(Memory& memory) {
  const uint16_t head = memory.read_word(bda::kKeyboardHead);
  if (head == memory.read_word(bda::kKeyboardTail)) return 0;
  const uint16_t word = memory.read_word(bda::kBase + head);
  memory.write_word(bda::kKeyboardHead, next_slot(head));
  return word;
}

}  // namespace pc::bios
