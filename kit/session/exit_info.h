// The caller's session record EXITINFO.BBS, the drop files the host leaves for the door
// (DORINFO1.DEF for the COM port, USERON.BBS for the node), and host detection.
#pragma once

#include <cstdint>
#include <string>

#include "kit/session/records.h"

namespace zuro {

struct ExitInfoState {
  ExitInfoRecord ExitInfo;
  bool ExitInfoRead = false;
  bool ExitInfoWritten = false;
  uint16_t UserOnIndex = 0;
  bool UserOnFound = false;
  UserOnRecord UserOn;  // the caller's USERON.BBS record as found
};

// The record's state, owned here; a fresh kit resets it.
const ExitInfoState& ExitInfoStateOf();

// The in-memory session record, for reading.
const ExitInfoRecord& ExitInfo();

// What the rest of the kit changes in the caller's record, each change by its name.
// Every field 0: nothing of an earlier caller is left when a host file is missing.
void ClearExitInfo();
// Nothing of an earlier start counts: the record has not been read.
void ForgetExitInfo();
// The caller's time: minutes taken off TimeLeft and added to Elapsed (negative minutes
// are given back).
void ChargeMinutes(int16_t minutes);
// The security level, with the daily time and download limit of LIMITS.RA for it.
void SetSecurityLevel(uint16_t level);
// The sysop's lock-out: security 0, and nothing else of the record changed.
void RevokeAccess();
void SetStatusPage(uint8_t page);
void SetSysopNext(bool next);
// The caller's wish to chat is dropped (a program the door ran took it up).
void DropChatRequest();
void SetCallerLanguage(uint8_t language);

void DetectHost();
void ReadExitInfo();
void WriteExitInfo();
void ReadDropFiles();
// Where the node's DORINFO1.DEF lies: the start directory on a multi-line host, the
// system directory otherwise.
std::string DorInfoPath();
void UpdateUserOn();

}  // namespace zuro
