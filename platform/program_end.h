// How a door ends. "End the program with exit code c" and "run-time fault n" both unwind
// to main(), which then runs the exit handler: the host must always get its session
// record back, whatever way the door went out. Signals never bypass this: they only set
// a flag that the kit's poll turns into a normal end.
#pragma once

#include <signal.h>

#include <cstdint>
#include <functional>

namespace zuro {

struct ExitState {
  uint16_t exitCode = 0;
  bool fault = false;         // a run-time fault, with the address below
  uint16_t faultSegment = 0;  // fault site as an offset into the program image:
  uint16_t faultOffset = 0;   // high 16 bits here, low 16 bits in faultOffset
};

// The one type that carries an end to main's runner. Nothing else may catch it.
struct ProgramEnd {
  ExitState state;
};

[[noreturn]] void Halt(uint16_t exitCode);
[[noreturn]] void RunError(uint16_t faultNumber);

// Runs body, then exitHandler with how the program ended; an end requested inside the
// handler stops the handler there and sets the final code. Returns the process exit code.
int RunProgram(const std::function<void()>& body,
               const std::function<void(const ExitState&)>& exitHandler);

// The first thing main does: SIGHUP, SIGTERM, SIGINT and SIGQUIT wait (blocked) instead
// of killing the door until InstallSignalFlags has its handlers in place.
void HoldStopSignals();
// SIGHUP, SIGTERM, SIGINT and SIGQUIT only set a flag; SIGPIPE is ignored. Then the stop
// signals are let through, also when the host started the door with them blocked, so one
// that came in the meantime is the flag at once.
void InstallSignalFlags();
// SIGHUP, SIGTERM, SIGINT and SIGQUIT: the signals that ask the door to end.
sigset_t StopSignalSet();
// The signal that asked the door to end, or 0.
int PendingStopSignal();
void ClearStopSignal();
// A descriptor that polls readable from the moment a stop signal arrives until
// ClearStopSignal (-1 if none can be made). A sleep that polls it needs no signal mask: a
// stop that comes between the look at the flag and the sleep still ends the sleep at once.
int StopSignalFd();
// For tests: behave as if the signal had arrived.
void RaiseStopSignalForTest(int signal);

}  // namespace zuro
