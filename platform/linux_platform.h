// The Linux services behind P(): BIOS ticks from the local clock, the controlling
// terminal as the sysop's keyboard and screen view (when it is not the caller's line),
// the FOSSIL ports of ZURO_COM<n>, the sleeping time-slice release, program execution,
// and the live screen file of ZURO_SCREEN.
//
// The sysop's terminal is /dev/tty when it opens, is a terminal and the door runs in its
// foreground. When a port is configured as stdio, or on a descriptor or device that is
// that terminal, the terminal may be the caller's line: it is then taken only at the
// first use of the keyboard or the screen, and given up untouched if a remote call opens
// that port first, so that no key the caller types is ever a sysop's key. Without a
// terminal the node is headless: an empty keyboard that never waits for ever, a view that
// draws nothing, and the console's messages copied to standard error (sysop_report.h).
// ZURO_SCREEN names a file (a native path) that then holds the screen memory, mapped.
#pragma once

namespace zuro {

// Installs every Linux service. Called once by main before the kit starts; a second call
// installs the same services again.
void InstallLinuxPlatform();
// Puts the sysop's terminal back as it was found, leaving the door's last screen lines
// readable on it, then writes the sysop's reports that waited for it. Safe to call more than once
// and on every way out; it also runs at exit and on a crash signal if main never gets to call it.
void RestoreLinuxTerminal();

}  // namespace zuro
