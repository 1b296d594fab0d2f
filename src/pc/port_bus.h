// The I/O port bus: 65,536 ports, each answered by at most one device.
#pragma once
#include <cstdint>
#include <vector>

namespace pc {

class Machine;

class PortBus {
 public:
  using ReadFn = uint8_t (*)(Machine&, uint16_t port);
  using WriteFn = void (*)(Machine&, uint16_t port, uint8_t value);

  PortBus() : handlers_(0x10000) {}
  void claim(uint16_t port, ReadFn read, WriteFn write) { handlers_[port] = Handler{read, write}; }
  uint8_t in(Machine& m, uint16_t port) const {
    const Handler& h = handlers_[port];
    return h.read ? h.read(m, port) : 0xFF;  // nothing answers: the bus floats high
  }
  void out(Machine& m, uint16_t port, uint8_t value) const {
    const Handler& h = handlers_[port];
    if (h.write) h.write(m, port, value);
  }

 private:
  struct Handler {
    ReadFn read = nullptr;
    WriteFn write = nullptr;
  };
  std::vector<Handler> handlers_;
};

}  // namespace pc
