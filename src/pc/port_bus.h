// The I/O port bus: 65,536 ports, each answered by at most one device.
#pragma once
#include "pc/internal.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace pc {

class PortBus {
 public:
  using ReadFn = std::function<uint8_t(uint16_t port)>;
  using WriteFn = std::function<void(uint16_t port, uint8_t value)>;

  void claim(uint16_t port, ReadFn read, WriteFn write) {
    auto& page = pages_[port >> 8];
    if (!page) page = std::make_unique<Page>();
    (*page)[port & 0xFF] = Handler{std::move(read), std::move(write)};
  }
  uint8_t in(uint16_t port) const {
    const Handler* h = find(port);
    return h && h->read ? h->read(port) : 0xFF;  // nothing answers: the bus floats high
  }
  void out(uint16_t port, uint8_t value) const {
    const Handler* h = find(port);
    if (h && h->write) h->write(port, value);
  }

 private:
  struct Handler {
    ReadFn read;
    WriteFn write;
  };
  // Devices sit in a handful of 256-port pages; only those are held, so a
  // machine starts without a megabyte of empty handlers.
  using Page = std::array<Handler, 256>;
  const Handler* find(uint16_t port) const {
    const auto& page = pages_[port >> 8];
    return page ? &(*page)[port & 0xFF] : nullptr;
  }
  std::array<std::unique_ptr<Page>, 256> pages_;
};

}  // namespace pc
