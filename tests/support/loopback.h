// A port on 127.0.0.1 of the test's own, as a host that lets the door connect to it opens
// one: the loopback callers of the link, program and start-up tests all begin this way.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace zuro::test {

struct LoopbackPort {
  int fd = -1;        // -1 when the port could not be had
  uint16_t port = 0;  // the free port the system gave
  std::string Setting(const std::string& host = "127.0.0.1") const {
    return "tcp:" + host + ":" + std::to_string(port);
  }
};

// Bound to a free port; listening unless a port that refuses connections is wanted (bound
// and never listening, so nobody else takes it meanwhile). The caller closes fd.
inline LoopbackPort BindLoopback(bool listening = true) {
  LoopbackPort p;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return p;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listening && listen(fd, 4) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return p;
  }
  p.fd = fd;
  p.port = ntohs(address.sin_port);
  return p;
}

}  // namespace zuro::test
