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

#include "platform/system_call.h"

namespace zuro::fossil_io {

using ::zuro::RetryOnEintr;

// A fixed-size byte buffer of one direction of a port: appended at the back, taken from
// the front. Lengths handed in are always checked against what is there.
template <size_t N>
class ByteQueueOf {
 public:
  static constexpr size_t kCapacity = N;

  size_t Size() const { return end_ - begin_; }
  bool Empty() const { return begin_ == end_; }
  size_t Room() const { return kCapacity - Size(); }
  const uint8_t* Data() const { return bytes_ + begin_; }

  bool Push(uint8_t b) {
    if (Room() == 0) return false;
    if (end_ == kCapacity) Compact();
    bytes_[end_++] = b;
    return true;
  }
  // As many of the bytes as there is room for; returns how many were taken.
  size_t Append(const uint8_t* bytes, size_t count) {
    size_t n = count < Room() ? count : Room();
    if (n == 0) return 0;
    if (kCapacity - end_ < n) Compact();
    std::memcpy(bytes_ + end_, bytes, n);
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
    room = kCapacity - end_;
    return bytes_ + end_;
  }
  void Commit(size_t n) { end_ += n < kCapacity - end_ ? n : kCapacity - end_; }

 private:
  void Compact() {
    if (begin_ == 0) return;
    size_t size = Size();
    std::memmove(bytes_, bytes_ + begin_, size);
    begin_ = 0;
    end_ = size;
  }
  uint8_t bytes_[kCapacity] = {};
  size_t begin_ = 0, end_ = 0;
};

// The receive buffer of a port, as a PC driver's.
using ByteQueue = ByteQueueOf<4096>;
// The transmit buffer is larger: the door's output leaves in writes of this size when the
// line keeps up, instead of a system call every few hundred bytes.
using TransmitQueue = ByteQueueOf<16384>;

}  // namespace zuro::fossil_io
