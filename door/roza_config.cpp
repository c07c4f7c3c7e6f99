#include "door/roza_config.h"

#include <string>

#include "platform/dos_files.h"
#include "platform/program_end.h"
#include "platform/sysop_report.h"

namespace zuro {

namespace {

// DOS text files end at the first character 26 as well as at the physical end.
constexpr int kDosEof = 26;

// Reads the file the way a Pascal text-file read of integers does: the reader keeps
// its place between values, and once the end is seen every later value is 0.
class ConfigReader {
 public:
  ConfigReader(DosFile& file, std::string_view path) : file_(file), path_(path) {}

  // False once the end has come: the value is then 0.
  bool Next(int16_t& value) {
    value = 0;
    int c = Take();
    while (c >= 0 && c <= 32) c = Take();
    if (c < 0) return false;
    const unsigned line = line_;
    std::string token;
    while (c > 32) {
      // A longer run still belongs to this token; only its first 32 characters count,
      // the rest goes with the rest of the line.
      if (token.size() < kMaxConfigToken) token.push_back(static_cast<char>(c));
      c = Take();
    }
    if (!ParseConfigNumber(token, value)) {
      // The fault alone says nothing of where: the sysop is told the file, line and text.
      SysopReport(path_ + " (" + DosWhere(path_) + ") line " + std::to_string(line) + ": \"" +
                  Printable(token) +
                  "\" is not a number (decimal digits, or $ and hexadecimal digits, after an "
                  "optional sign, and a blank before any comment)");
      RunError(doserr::kInvalidNumber);
    }
    // The rest of the line goes, its line end included (CR LF, LF or a lone CR).
    while (c >= 0 && c != '\n' && c != '\r') c = Take();
    if (c == '\r' && Peek() == '\n') Take();
    return true;
  }

 private:
  // A token as the sysop's terminal may show it: bytes outside printable ASCII as \xHH.
  static std::string Printable(std::string_view token) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : token) {
      if (ch >= 33 && ch < 127) {
        out += static_cast<char>(ch);
      } else {
        out += "\\x";
        out += kHex[ch >> 4];
        out += kHex[ch & 15];
      }
    }
    return out;
  }

  // The next character, or -1 at the end (the physical end or a character 26). Counts
  // the lines as it goes: CR LF, LF and a lone CR each end one.
  int Take() {
    int c = Peek();
    if (c >= 0) peeked_ = kNone;
    if (c == '\n' && !afterCr_) ++line_;
    if (c == '\r') ++line_;
    afterCr_ = c == '\r';
    return c;
  }

  int Peek() {
    if (peeked_ != kNone) return peeked_;
    int c = file_.ReadByte();
    if (c < 0 && file_.LastError() != 0) RunError(file_.LastError());
    if (c == kDosEof) c = -1;
    peeked_ = c;  // the end stays the end
    return c;
  }

  static constexpr int kNone = -2;
  DosFile& file_;
  std::string path_;
  int peeked_ = kNone;
  unsigned line_ = 1;
  bool afterCr_ = false;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseConfigNumber(std::string_view token, int16_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  unsigned base = 10;
  if (i < token.size() && token[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == token.size()) return false;
  // Only the low 16 bits are kept, so the sum may wrap as it goes.
  uint16_t sum = 0;
  for (; i < token.size(); ++i) {
    int d = base == 16 ? HexDigit(token[i])
                       : (token[i] >= '0' && token[i] <= '9' ? token[i] - '0' : -1);
    if (d < 0) return false;
    sum = static_cast<uint16_t>(sum * base + static_cast<unsigned>(d));
  }
  if (negative) sum = static_cast<uint16_t>(0u - sum);
  value = static_cast<int16_t>(sum);
  return true;
}

ConfigValues ReadRozaConfig(std::string_view path, size_t count, size_t* found) {
  DosFile file;
  if (uint16_t err = DosOpen(path, DosAccess::Read, DosShare::Compatibility, file)) RunError(err);
  return ReadRozaConfig(file, path, count, found);
}

ConfigValues ReadRozaConfig(DosFile& file, std::string_view path, size_t count, size_t* found) {
  ConfigValues values{};
  ConfigReader reader(file, path);
  if (count > values.size()) count = values.size();
  size_t held = 0;
  for (size_t i = 0; i < count; ++i)
    if (reader.Next(values[i])) ++held;
  if (found) *found = held;
  if (uint16_t err = file.Close()) RunError(err);
  return values;
}

}  // namespace zuro
