#include "platform/program_end.h"

#include <dlfcn.h>
#include <signal.h>

#include <atomic>
#include <cstdint>

namespace zuro {

namespace {

std::atomic<int> stopSignal{0};

void OnStopSignal(int sig) {
  int expected = 0;
  stopSignal.compare_exchange_strong(expected, sig);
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
  }
  try {
    exitHandler(how);
  } catch (const ProgramEnd& end) {
    // An end requested while the handler runs stops it there, with that code.
    how.exitCode = end.state.exitCode;
  }
  return how.exitCode;
}

void InstallSignalFlags() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a sleeping poll must wake up to see the flag
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int PendingStopSignal() { return stopSignal.load(); }

void ClearStopSignal() { stopSignal.store(0); }

void RaiseStopSignalForTest(int signal) { OnStopSignal(signal); }

}  // namespace zuro
