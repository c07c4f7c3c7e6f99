// System calls of the FOSSIL back-ends. A signal the door handles (SIGHUP, SIGTERM, SIGINT,
// installed without SA_RESTART so that a sleeping door wakes up to see it) interrupts
// whatever call is under way; every call is therefore made again when it fails with
// EINTR. The only exception is close(), which on Linux has released the descriptor even
// when it reports EINTR: closing again could close a descriptor someone else just got.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/system_call.h"

namespace zuro::fossil_io {

using ::zuro::RetryOnEintr;

// The byte buffer of one direction of a port: appended at the back, taken from the front.
// Its size is fixed when it is made; its bytes are only touched as they are used. Lengths
// handed in are always checked against what is there.
class ByteQueue {
 public:
  explicit ByteQueue(size_t capacity)
      : bytes_(std::make_unique_for_overwrite<uint8_t[]>(capacity)), capacity_(capacity) {}

  size_t Capacity() const { return capacity_; }
  size_t Size() const { return end_ - begin_; }
  bool Empty() const { return begin_ == end_; }
  size_t Room() const { return capacity_ - Size(); }
  const uint8_t* Data() const { return bytes_.get() + begin_; }

  bool Push(uint8_t b) {
    if (Room() == 0) return false;
    if (end_ == capacity_) Compact();
    bytes_[end_++] = b;
    return true;
  }
  // As many of the bytes as there is room for; returns how many were taken.
  size_t Append(const uint8_t* bytes, size_t count) {
    size_t n = count < Room() ? count : Room();
    if (n == 0) return 0;
    if (capacity_ - end_ < n) Compact();
    std::memcpy(bytes_.get() + end_, bytes, n);
    end_ += n;
    return n;
  }
  uint8_t Pop() {
    if (Empty()) return 0;
    uint8_t b = bytes_[begin_];
    Drop(1);
    return b;
  }
  void Drop(size_t n) {
    begin_ += n < Size() ? n : Size();
    if (begin_ == end_) begin_ = end_ = 0;
  }
  void Clear() { begin_ = end_ = 0; }
  // The free space after the bytes, to be filled and then committed.
  uint8_t* Tail(size_t& room) {
    Compact();
    room = capacity_ - end_;
    return bytes_.get() + end_;
  }
  // At least `want` free bytes in a row after the bytes (want <= Room()), moving the bytes
  // to the front only when the space behind them is shorter.
  uint8_t* TailOf(size_t want) {
    if (capacity_ - end_ < want) Compact();
    return bytes_.get() + end_;
  }
  void Commit(size_t n) { end_ += n < capacity_ - end_ ? n : capacity_ - end_; }

 private:
  void Compact() {
    if (begin_ == 0) return;
    size_t size = Size();
    std::memmove(bytes_.get(), bytes_.get() + begin_, size);
    begin_ = 0;
    end_ = size;
  }
  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_;
  size_t begin_ = 0, end_ = 0;
};

// The receive buffer of a port, as a PC driver's.
inline constexpr size_t kReceiveBytes = 4096;

// The transmit buffer is larger: the door's output leaves in writes of this size when the
// line keeps up, instead of a system call every few hundred bytes. It holds its count of
// characters in their longest form on the line (a telnet line doubles 255, a UTF-8 line
// writes up to three bytes), so an encoded line sends no more often per character than a
// plain one.
//
// How many characters depends on the line. On a socket the kernel's own buffers (the send
// buffer here, the receive buffer at the far end, each grown to the link by TCP) already
// hold far more than the door's, so a larger buffer costs the caller no wait worth the
// name, and every write wakes whoever reads the other end: a caller on the same host, the
// host's telnet server. On a serial line, a pty or a pipe the door's buffer is most of
// what sits between the door and the caller's screen, and at a modem's speed 16 KiB is
// already a minute of output, so it stays at that.
struct TransmitQueue : ByteQueue {
  static constexpr size_t kCapacity = 65536;          // characters, on a socket
  static constexpr size_t kTerminalCapacity = 16384;  // on a serial line, a pty or a pipe
  explicit TransmitQueue(size_t characters = kTerminalCapacity, size_t longestForm = 1)
      : ByteQueue(characters * longestForm) {}
};

}  // namespace zuro::fossil_io
