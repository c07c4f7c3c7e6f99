#include "kit/util/strings.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
std::string Cut(std::string_view, size_t) { return {}; }
std::string LongToStr(int32_t) { return {}; }
std::string CharStr(char, uint8_t) { return {}; }
std::string PadLeftWith(std::string_view, uint8_t, char) { return {}; }
std::string PadLeft(std::string_view, uint8_t) { return {}; }
std::string PadRightWith(std::string_view, uint8_t, char) { return {}; }
std::string PadRight(std::string_view, uint8_t) { return {}; }
void WriteDirect(uint8_t, uint8_t, std::string_view) {}
std::string DateStr() { return {}; }
std::string TimeStr(bool, bool) { return {}; }
char LastChar(std::string_view) { return {}; }
bool IsBlankChar(char) { return {}; }
std::string TrimLeading(std::string_view) { return {}; }
std::string TrimTrailing(std::string_view) { return {}; }
std::string TrimBlanks(std::string_view) { return {}; }
std::string AddBackslash(std::string_view) { return {}; }
char UpCaseChar(char) { return {}; }
std::string UpperCase(std::string_view) { return {}; }
int32_t StrToLong(std::string_view) { return {}; }
std::string ByteToHex(uint8_t) { return {}; }
uint8_t HexToByte(std::string_view) { return {}; }

}  // namespace zuro
