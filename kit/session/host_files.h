// The bookkeeping the door shares with the host: its log, the node's user-does file
// (what the who-is-online display shows), the paging state, and the date and flag
// formatters that log, status line and display codes share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuro {

void WriteLog(std::string_view text);
// Tells the sysop, on standard error and in the log, of every mount of the host's files
// whose locks do not keep the nodes apart (they stay on this machine, or cannot be taken);
// once, at the node's start.
void ReportLockingTrouble();
void SetUserDoes(std::string_view text);
void ClearUserDoes();
uint8_t ReadPageStatus();
void SetPageStatus(uint8_t value);
bool PagingAllowed();
std::string FormatDate(std::string_view date, uint8_t format);
std::string FlagsToText(uint8_t flags);

}  // namespace zuro
