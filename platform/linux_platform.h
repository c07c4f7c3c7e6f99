// The Linux services behind P(): BIOS ticks from the local clock, the controlling
// terminal as the sysop's keyboard and screen view (when it is not the caller's line),
// the FOSSIL ports of ZURO_COM<n>, the sleeping time-slice release, program execution,
// and the live screen file of ZURO_SCREEN.
#pragma once

namespace zuro {

// Installs every Linux service. Called once by main before the kit starts.
void InstallLinuxPlatform();
// Puts the sysop's terminal back as it was found. Safe to call more than once and on
// every way out.
void RestoreLinuxTerminal();

}  // namespace zuro
