#include "kit/session/host_files.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
void WriteLog(std::string_view) {}
void SetUserDoes(std::string_view) {}
void ClearUserDoes() {}
uint8_t ReadPageStatus() { return {}; }
void SetPageStatus(uint8_t) {}
bool PagingAllowed() { return {}; }
std::string FormatDate(std::string_view, uint8_t) { return {}; }
std::string FlagsToText(uint8_t) { return {}; }

}  // namespace zuro
