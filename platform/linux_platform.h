// The Linux services behind P(): BIOS ticks from the local clock, the controlling
// terminal as the sysop's keyboard and screen view (when it is not the caller's line),
// the FOSSIL ports of ZURO_COM<n>, the sleeping time-slice release, program execution,
// and the live screen file of ZURO_SCREEN.
//
// The sysop's terminal is /dev/tty when it opens, is a terminal, is not the caller's line
// (no port is stdio) and the door runs in its foreground. Otherwise the node is headless:
// an empty keyboard that never waits for ever and a view that draws nothing.
// ZURO_SCREEN names a file (a native path) that then holds the screen memory, mapped.
#pragma once

namespace zuro {

// Installs every Linux service. Called once by main before the kit starts; a second call
// installs the same services again.
void InstallLinuxPlatform();
// Puts the sysop's terminal back as it was found, leaving the door's last screen lines
// readable on it. Safe to call more than once and on every way out; it also runs at exit
// and on a crash signal if main never gets to call it.
void RestoreLinuxTerminal();

}  // namespace zuro
