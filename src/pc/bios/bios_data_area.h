// The BIOS data area at 0040:0000, as linear addresses: the one place its
// layout is written down.
#pragma once
#include "pc/internal.h"

#include <cstdint>

namespace pc::bios::bda {

constexpr uint32_t kBase = 0x400;

// Keyboard buffer: head and tail are offsets from 0040:0000 into the ring
// of words between the start and end offsets.
constexpr uint32_t kKeyboardHead = kBase + 0x1A;
constexpr uint32_t kKeyboardTail = kBase + 0x1C;
constexpr uint16_t kKeyboardBufferStart = 0x1E;
constexpr uint16_t kKeyboardBufferEnd = 0x3E;
constexpr uint32_t kKeyboardBufferStartPtr = kBase + 0x80;
constexpr uint32_t kKeyboardBufferEndPtr = kBase + 0x82;

// Video.
constexpr uint32_t kVideoMode = kBase + 0x49;
constexpr uint32_t kColumns = kBase + 0x4A;
constexpr uint32_t kPageSize = kBase + 0x4C;
constexpr uint32_t kCursorPositions = kBase + 0x50;  // eight pages, column then row
constexpr uint32_t kRowsMinusOne = kBase + 0x84;
constexpr uint32_t kCharacterHeight = kBase + 0x85;

// Timer: ticks since midnight (32 bits) and the flag set when they wrap.
constexpr uint32_t kTicks = kBase + 0x6C;
constexpr uint32_t kMidnight = kBase + 0x70;

}  // namespace pc::bios::bda
