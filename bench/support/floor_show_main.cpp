// zuro_floor_show: the floor under a show. Started as a host starts a door (exec'd, its own
// process, ZURO_COM2=tcp:HOST:PORT naming the caller's line), it does only what any
// program that plays the door's show to that caller must: connect, send the show's start,
// then for every step wait the step's ticks on the BIOS tick grid, counted from the tick
// it is in as the door's delay counts them, and send the step's bytes; then hang up. The
// bytes and ticks come from a show file (show_file.h), the same the benchmark expects of
// the door, so what the door costs beyond this is the door's own.
//
//   zuro_floor_show SHOW-FILE
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/support/show_file.h"
#include "platform/bios_linux.h"
#include "platform/multitasker_linux.h"

using namespace zuro;
using namespace zuro::bench;

namespace {

int Connect(const std::string& line) {
  // tcp:HOST:PORT, as the door's COM setting names it.
  if (line.rfind("tcp:", 0) != 0) return -1;
  const size_t colon = line.rfind(':');
  if (colon <= 4) return -1;
  const std::string host = line.substr(4, colon - 4), port = line.substr(colon + 1);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;  // an address, as the benchmarks give
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd >= 0) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // On the same terms as the door: a long slice while starting, the ordinary one from its
  // first wait on.
  SetOwnTimeSlice(kStartingTimeSliceNs);
  ShowBytes show;
  const char* line = std::getenv("ZURO_COM2");
  if (argc != 2 || line == nullptr || !ReadShowFile(argv[1], show)) return 2;
  LinuxBios bios(ReadTickAnchor(SystemAnchorClocks()));
  const int fd = Connect(line);
  if (fd < 0) return 3;
  if (!SendAll(fd, show.start)) return 4;
  SetOwnTimeSlice(0);
  for (const ShowStep& step : show.steps) {
    // Ticks counted as they pass, so a wait across midnight ends too; one sleep to the
    // tick the wait ends on.
    const uint32_t from = bios.TickCount();
    for (;;) {
      const uint32_t passed = (bios.TickCount() + kTicksPerDay - from) % kTicksPerDay;
      if (passed >= step.ticks) break;
      const uint64_t us = bios.MicrosecondsToTicksAhead(step.ticks - passed);
      timespec t{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000L};
      pollfd p{fd, POLLIN, 0};
      if (ppoll(&p, 1, &t, nullptr) > 0) {
        char drop[256];
        if (recv(fd, drop, sizeof drop, MSG_DONTWAIT) == 0) return 5;  // the caller left
      }
    }
    if (!SendAll(fd, step.bytes)) return 4;
  }
  close(fd);
  return 0;
}
