// The FOSSIL driver on Linux. Each COM n (FOSSIL port n-1) is configured by the setting
// ZURO_COM<n>, like a driver's command line:
//   serial:/dev/ttyS1     a real serial line (termios raw; carrier is DCD)
//   fd:N                  an inherited socket, pty or tty descriptor
//   tcp:HOST:PORT         a loopback port the host opened for the door
//   stdio                 the caller on standard input and output
//   ,telnet               after fd: or tcp:, for a raw telnet connection
// A port that is not configured or cannot be opened does not answer 1954h.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace zuro {

std::unique_ptr<FossilDriver> MakeLinuxFossilDriver();
// True when some port is configured as stdio: the controlling terminal is then the
// caller's line and not the sysop's.
bool FossilUsesStdio();

}  // namespace zuro
