#include "platform/program_end.h"

#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "platform/every_step.h"

namespace zuro {

namespace {

std::atomic<int> stopSignal{0};
// Readable once a stop signal has come (see StopSignalFd); -1 until first asked for.
std::atomic<int> stopFd{-1};

void MarkStopFd(int fd) {
  const int saved = errno;  // a handler must leave errno as it found it
  const uint64_t one = 1;
  (void)!write(fd, &one, sizeof one);
  errno = saved;
}

// What a host or the sysop's terminal sends to end a door: hang-up, terminate, and the
// interrupt and quit keys of a terminal not yet in raw mode.
constexpr int kStopSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

void OnStopSignal(int sig) {
  int expected = 0;
  stopSignal.compare_exchange_strong(expected, sig);
  if (int fd = stopFd.load(); fd >= 0) MarkStopFd(fd);
}

// The fault site as an offset into the program image, stable from run to run.
uint32_t ImageOffset(void* address) {
  Dl_info info{};
  if (address && dladdr(address, &info) && info.dli_fbase) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) -
                                 reinterpret_cast<uintptr_t>(info.dli_fbase));
  }
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

// A C++ exception that nothing in the door caught is a run-time fault like any other:
// the exit handler must still run and hand the record back, instead of the process
// dying in std::terminate. Numbered as the runtime numbers its own faults (heap
// overflow, range check), anything else as an unhandled exception. No fault site is
// known for it.
ExitState EscapedException(uint16_t faultNumber) {
  ExitState state;
  state.exitCode = faultNumber;
  state.fault = true;
  return state;
}

constexpr uint16_t kHeapOverflow = 203;
constexpr uint16_t kRangeCheck = 201;
constexpr uint16_t kUnhandledException = 217;

}  // namespace

void Halt(uint16_t exitCode) {
  ProgramEnd end;
  end.state.exitCode = exitCode;
  throw end;
}

// Kept out of line so the return address is the fault site in the caller.
__attribute__((noinline)) void RunError(uint16_t faultNumber) {
  uint32_t site = ImageOffset(__builtin_extract_return_addr(__builtin_return_address(0)));
  ProgramEnd end;
  end.state.exitCode = faultNumber;
  end.state.fault = true;
  end.state.faultSegment = static_cast<uint16_t>(site >> 16);
  end.state.faultOffset = static_cast<uint16_t>(site & 0xFFFF);
  throw end;
}

int RunProgram(const std::function<void()>& body,
               const std::function<void(const ExitState&)>& exitHandler) {
  ExitState how;
  try {
    body();
  } catch (const ProgramEnd& end) {
    how = end.state;
  } catch (const std::bad_alloc&) {
    how = EscapedException(kHeapOverflow);
  } catch (const std::out_of_range&) {
    how = EscapedException(kRangeCheck);
  } catch (...) {
    how = EscapedException(kUnhandledException);
  }
  try {
    exitHandler(how);
  } catch (const ProgramEnd& end) {
    // An end requested while the handler runs stops it there, with that code.
    how.exitCode = end.state.exitCode;
  } catch (...) {
    // Anything else stops the handler there too; the code already chosen stands.
  }
  return how.exitCode;
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  return set;
}

void HoldStopSignals() {
  sigset_t stops = StopSignalSet();
  sigprocmask(SIG_BLOCK, &stops, nullptr);
}

void InstallSignalFlags() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a sleeping poll must wake up to see the flag
  // After the terminal's crash handlers, so that Ctrl-\ ends the door like the rest
  // instead of dumping it.
  for (int sig : kStopSignals) sigaction(sig, &sa, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigset_t stops = StopSignalSet();
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

ZURO_EVERY_STEP int PendingStopSignal() { return stopSignal.load(); }

void ClearStopSignal() {
  stopSignal.store(0);
  if (int fd = stopFd.load(); fd >= 0) {
    uint64_t count = 0;
    (void)!read(fd, &count, sizeof count);
  }
}

ZURO_EVERY_STEP int StopSignalFd() {
  int fd = stopFd.load();
  if (fd >= 0) return fd;
  int made = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (made < 0) return -1;
  int none = -1;
  if (!stopFd.compare_exchange_strong(none, made)) {
    close(made);
    return none;
  }
  // A stop that came before the descriptor existed.
  if (stopSignal.load() != 0) MarkStopFd(made);
  return made;
}

void RaiseStopSignalForTest(int signal) { OnStopSignal(signal); }

}  // namespace zuro
