// The caller's session record EXITINFO.BBS, the drop files the host leaves for the door
// (DORINFO1.DEF for the COM port, USERON.BBS for the node), and host detection.
#pragma once

#include <cstdint>
#include <string>

#include "kit/session/records.h"

namespace zuro {

struct ExitInfoState {
  ExitInfoRecord ExitInfo;
  bool HostFound = false;
  bool ExitInfoRead = false;
  bool ExitInfoWritten = false;
  uint16_t UserOnIndex = 0;
  bool UserOnFound = false;
  UserOnRecord UserOn;  // the caller's USERON.BBS record as found
};

// The in-memory session record.
ExitInfoRecord& ExitInfo();

void DetectHost();
void ReadExitInfo();
void WriteExitInfo();
void ReadDropFiles();
// Where the node's DORINFO1.DEF lies: the start directory on a multi-line host, the
// system directory otherwise.
std::string DorInfoPath();
void UpdateUserOn();

}  // namespace zuro
