// The PC speaker: its gate on port 61h, driven by PIT channel 2, and the
// platform's tone service.
//
// Ports:
//   61h   system control port B: bit 0 gates PIT channel 2, bit 1 the speaker
#pragma once
#include "pc/internal.h"

#include <cstdint>

#include "pc/devices/context.h"
#include "pc/devices/pit.h"

namespace pc::devices {

struct Speaker {
  uint8_t port61 = 0x00;
  uint32_t service_hz = 0;  // the platform's tone service, 0 = silent

  // Wired where the devices are registered: the timer channel whose output
  // the gate lets through.
  const PitChannel* channel2 = nullptr;

  void reset(Context& ctx);
  uint8_t read(Context& ctx, uint16_t port);
  void write(Context& ctx, uint16_t port, uint8_t value);
  // The tone heard changed (the gate, channel 2's count or the service).
  void update(Context& ctx);
};

}  // namespace pc::devices
