#pragma once

// One receive on a caller's socket with the kernel's stamp of it (SO_TIMESTAMPNS on the
// socket): the time the receive's last packet arrived, so a benchmark dates what the caller
// got by the wire and not by when its reader came round to it.

#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>

#include <cstring>

namespace zuro::bench {

struct StampedReceive {
  ssize_t bytes = -1;    // what recvmsg returned; errno holds why when it is below 0
  bool stamped = false;  // false: the kernel sent no stamp with it
  timespec at{};         // CLOCK_REALTIME
};

inline StampedReceive ReceiveStamped(int fd, void* buffer, size_t size) {
  iovec io{buffer, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  StampedReceive r;
  r.bytes = recvmsg(fd, &m, 0);
  if (r.bytes <= 0) return r;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      std::memcpy(&r.at, CMSG_DATA(c), sizeof r.at);
      r.stamped = true;
    }
  return r;
}

}  // namespace zuro::bench
