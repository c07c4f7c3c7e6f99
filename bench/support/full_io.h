// Whole transfers over a pipe between the benchmark and its starter: a short read or write
// is carried on, an interrupted one retried, and only an end or an error gives up.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace zuro::bench {

inline bool ReadFull(int fd, void* to, size_t n) {
  auto* p = static_cast<char*>(to);
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

inline bool WriteFull(int fd, const void* from, size_t n) {
  auto* p = static_cast<const char*>(from);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace zuro::bench
