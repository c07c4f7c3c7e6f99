// What a waiting door costs a host: a remote call on a socket pair, the Linux platform
// installed, the kit's session started, and the door first in DoorDelay, then waiting for
// a key, each for the given time (the key comes from the caller at the end). Reports the
// door thread's CPU time per minute of waiting and how often it woke up (voluntary
// context switches: every sleep that ended).
//
//   waiting_door_bench [--seconds N]
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "kit/console/door_delay.h"
#include "kit/console/keyboard_poll.h"
#include "kit/kit.h"
#include "kit/link/com.h"
#include "kit/session/exit_info.h"
#include "platform/linux_platform.h"
#include "platform/program_end.h"
#include "tests/support/writable_state.h"

namespace {

using namespace zuro;

struct Usage {
  double cpu = 0;
  long wakeups = 0;
};

Usage ThreadUsage() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return {static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
              static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
          u.ru_nvcsw};
}

template <class F>
void Measure(const char* what, double seconds, F wait) {
  Usage before = ThreadUsage();
  auto start = std::chrono::steady_clock::now();
  wait();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Usage after = ThreadUsage();
  double cpu = after.cpu - before.cpu;
  std::printf("%-22s %6.1f s waited: %8.2f ms CPU per minute, %6.2f wake-ups per second\n", what,
              wall, cpu * 1000.0 * 60.0 / wall,
              static_cast<double>(after.wakeups - before.wakeups) / wall);
  (void)seconds;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 1;
  setenv("ZURO_COM1", ("fd:" + std::to_string(sv[0])).c_str(), 1);
  InstallLinuxPlatform();
  ResetKit();
  Set(test::Writable(ExitInfo()), exitinfo::TimeLeft, static_cast<uint16_t>(600));
  Set(test::Writable(ExitInfo()), exitinfo::UserName, "Bench Caller");
  MarkSessionStarted();
  SetLocalMode(false);
  ComSetPort(0);
  ComInit();

  int code = RunProgram(
      [&] {
        DoorDelay(300);  // the first calls fault their pages in; not part of waiting
        Measure("in DoorDelay:", seconds, [&] {
          for (double left = seconds; left > 0; left -= 60)
            DoorDelay(static_cast<uint16_t>(std::min(left, 60.0) * 1000));
        });
        std::thread caller([&] {
          std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
          (void)!write(sv[1], "k", 1);
        });
        Measure("waiting for a key:", seconds, [] { DoorReadKey(); });
        caller.join();
      },
      [](const ExitState&) {});
  RestoreLinuxTerminal();
  return code;
}
