// The FOSSIL driver on Linux. Each COM n (FOSSIL port n-1, n = 1..99) is configured by the
// setting ZURO_COM<n>, like a driver's command line:
//   serial:/dev/ttyS1     a real serial line (termios raw; carrier is DCD)
//   fd:N                  an inherited socket, pty or tty descriptor
//   tcp:HOST:PORT         a loopback port the host opened for the door
//   stdio                 the caller on standard input and output
//   ,telnet               after fd: or tcp: (or stdio), for a raw telnet connection
//   ,utf8                 after fd:, tcp: or stdio, for a caller's terminal that speaks UTF-8
//   ,clocal               after serial:, for a line without DCD (carrier always present)
// A port that is not configured or cannot be opened does not answer 1954h; InitFailure
// then says why, naming the setting and the system's error.
//
// Like a driver in a PC, each port has its own transmit and receive buffers (the transmit
// buffer holds 64 K characters on a socket, whose kernel buffers dwarf it anyway, and 16 K
// on a serial line, a pty or a pipe, each in their longest form on a telnet or UTF-8 line;
// the receive buffer 4 KiB), so the kit's calls are no system call each, and an encoded
// line sends no more often than a plain one. Buffered output goes to the line:
//   - when the transmit buffer is full, in one write;
//   - when the kit says it is about to wait: Flush, the poll set of a sleep (AddPollFds),
//     Receive, the drain at exit, and Deinit;
//   - should the door write and then keep busy without waiting, on the next call once the
//     oldest unsent byte has waited 20 ms;
//   - a full buffer and a line that takes nothing: Transmit then waits for the line, but
//     returns at carrier loss or a stop signal; TransmitBlock answers how much it took.
// The line is read only when a poll has said it holds something.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>

#include "platform/platform.h"

namespace zuro {

struct LinuxFossilOptions {
  // The descriptors of a stdio port (standard input and output unless a test says).
  int stdinFd = 0;
  int stdoutFd = 1;
  // Called each time a Transmit finds the buffer full and waits for the line.
  std::function<void()> onTransmitWait;
  // Called when a port has been opened, with the descriptors it reads and writes: a
  // stdio port makes standard input and output the caller's line, and a terminal behind
  // them (or behind the descriptors of any other port) is no longer the sysop's.
  std::function<void(int in, int out, bool stdio)> onLineOpen;
};

std::unique_ptr<FossilDriver> MakeLinuxFossilDriver();
std::unique_ptr<FossilDriver> MakeLinuxFossilDriver(const LinuxFossilOptions& options);
// True when some port is configured as stdio: the controlling terminal is then the
// caller's line and not the sysop's.
bool FossilUsesStdio();
// True when some port may carry the call on the terminal `tty`: a stdio port, or a
// descriptor or device that leads to that terminal. The sysop's console must then wait
// until the door knows whether the call is remote.
bool FossilMayUseTerminal(int tty);
// True when descriptor fd leads to the terminal tty, however each was opened (tty may be
// an open of /dev/tty).
bool LeadsToTerminal(int fd, int tty);
// True when two descriptors lead to the same line: a terminal by its device (two opens of
// one tty are the same line), anything else by its file.
bool SameDevice(const struct stat& a, const struct stat& b);

}  // namespace zuro
