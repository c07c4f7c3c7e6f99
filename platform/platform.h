// The services of the PC the kit was written for, as interfaces: the BIOS timer and video
// byte, the local keyboard, the FOSSIL driver, the multitasker, the wall clock, program
// execution and the sysop's terminal view. One Linux implementation of each lives in this
// folder, one test double of each in tests/support. The kit reaches them only through P().
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zuro {

// Ticks of the PC timer: 1193180 / 65536 Hz, counted from local midnight.
inline constexpr double kTicksPerSecond = 1193180.0 / 65536.0;

class Bios {
 public:
  virtual ~Bios() = default;
  // The 32-bit tick count of 0040:006Ch: ticks since local midnight, back to 0 at midnight.
  virtual uint32_t TickCount() = 0;
  // The current video mode byte of 0040:0049h (3 for colour text).
  virtual uint8_t VideoMode() = 0;
};

struct DosDate {
  uint16_t year = 1980;
  uint8_t month = 1, day = 1;
  uint8_t dayOfWeek = 2;  // 0 = Sunday
};

struct DosTime {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DosDate Today() = 0;
  virtual DosTime Now() = 0;
  // The console library's calibrated wait: a plain sleep that polls nothing.
  virtual void Delay(uint16_t ms) = 0;
};

// The local keyboard as the BIOS keyboard services offer it: an extended key is read as
// the character 0 and then, on the next read, its scan code.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool KeyPressed() = 0;
  virtual uint8_t ReadKey() = 0;  // waits for a key
  // Descriptors to wake a sleeping door when a key arrives (none for a test double).
  virtual void AddPollFds(std::vector<pollfd>&) {}
  // True while part of a key sequence waits for the rest (a lone ESC or the start of a
  // cursor key): a sleep must then end at the next tick, when the part is complete.
  virtual bool HoldingPartOfAKey() { return false; }
};

// FOSSIL status word bits the kit looks at (function 03h).
inline constexpr uint16_t kFossilCarrierDetect = 0x0080;
inline constexpr uint16_t kFossilDataReady = 0x0100;
inline constexpr uint16_t kFossilTransmitterEmpty = 0x4000;
inline constexpr uint16_t kFossilSignature = 0x1954;

// The INT 14h function set the link layer uses. Every call names the FOSSIL port (0 = COM1).
class FossilDriver {
 public:
  virtual ~FossilDriver() = default;
  virtual uint16_t Init(uint16_t port) = 0;              // 04h, BX = 0: 1954h when present
  virtual void Deinit(uint16_t port) = 0;                // 05h
  virtual uint16_t Status(uint16_t port) = 0;            // 03h
  virtual void Transmit(uint16_t port, uint8_t ch) = 0;  // 01h, waits for room
  virtual uint8_t Receive(uint16_t port) = 0;            // 02h, waits for a character
  virtual void SetDtr(uint16_t port, bool raise) = 0;    // 06h
  virtual void PurgeOutput(uint16_t port) = 0;           // 09h
  virtual void Break(uint16_t port, bool on) = 0;        // 1Ah
  // 19h, a block write: queues as much of the run as the transmit buffer holds without
  // waiting and answers how many bytes it took. Once carrier is gone the whole run is
  // taken and dropped: nothing more is queued and nothing blocks. This default is for a
  // driver with the character functions only: it sends the run one character at a time
  // with the carrier test (03h) before each 01h.
  virtual size_t TransmitBlock(uint16_t port, const uint8_t* bytes, size_t count);
  // The kit is about to wait (to sleep, for a key, for its output to drain, to end):
  // whatever is buffered goes to the line now, without waiting for it.
  virtual void Flush(uint16_t) {}
  // Descriptors to wake a sleeping door when the caller sends something or hangs up. The
  // door is about to sleep: buffered output goes to the line first.
  virtual void AddPollFds(std::vector<pollfd>&) {}
  // What the sleep saw on those descriptors (revents filled in), so that a line is read
  // only when it has something.
  virtual void PollResult(const pollfd*, size_t) {}
  // False while some line can lose its carrier without a sleeping poll seeing it (a
  // modem's DCD): the door must then wake every tick to look.
  virtual bool HangUpWakesSleep() { return true; }
  // Why the last Init did not answer 1954h, in the host's own terms (the setting, the
  // system's error); empty when the driver cannot say.
  virtual std::string InitFailure(uint16_t) { return {}; }
  // True when the open port turns the PC character set into UTF-8 for the caller.
  virtual bool Utf8(uint16_t) { return false; }
};

class Multitasker {
 public:
  virtual ~Multitasker() = default;
  virtual bool Present() = 0;  // there is no DESQview on Linux
  // Give the processor away until a key or a caller's character arrives or the next
  // BIOS tick is due.
  virtual void ReleaseTimeSlice() = 0;
  // The same, but the door has nothing to do before `ticks` more ticks have passed (at
  // least 1): where every line reports its hang-up to the sleep, it sleeps that long
  // instead of waking at every tick. This default wakes at the next tick.
  virtual void Sleep(uint32_t ticks) {
    (void)ticks;
    ReleaseTimeSlice();
  }
};

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // Runs the program with these arguments after its own name, never through a shell.
  // Returns its exit code, or -1 when it could not be started.
  virtual int Run(const std::string& nativePath, const std::vector<std::string>& arguments) = 0;
  // The same with a parameter text split on blanks into the arguments.
  int Exec(const std::string& nativePath, std::string_view parameters);
};

// The parameter text as a program's arguments: split at blanks and tabs, runs of them
// counting as one, nothing else special.
std::vector<std::string> SplitParameters(std::string_view parameters);

// The sysop's terminal, mirroring the screen memory.
class ScreenView {
 public:
  virtual ~ScreenView() = default;
  virtual void Refresh() = 0;  // draw what changed since the last refresh
  virtual void Suspend() = 0;  // give the terminal back in its normal mode (around a program)
  virtual void Resume() = 0;   // take it again and redraw everything
  virtual void Restore() = 0;  // the door ends: terminal back as it was found
  // Microseconds until a change that a refresh left undrawn (refreshes are kept to a few
  // a tick) may be drawn, so that a sleep ends in time to draw it; 0 when nothing is owed.
  virtual uint64_t RedrawOwedInUs() { return 0; }
};

struct Platform {
  Bios* bios = nullptr;
  Clock* clock = nullptr;
  Keyboard* keyboard = nullptr;
  FossilDriver* fossil = nullptr;
  Multitasker* multitasker = nullptr;
  ProgramRunner* programs = nullptr;
  ScreenView* view = nullptr;
};

// The installed services. main() installs the Linux ones, a test fixture its doubles.
Platform& P();
void InstallPlatform(const Platform& platform);

}  // namespace zuro
