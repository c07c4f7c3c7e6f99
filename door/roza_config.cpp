#include "door/roza_config.h"

#include <string>

#include "platform/dos_files.h"
#include "platform/program_end.h"

namespace zuro {

namespace {

// DOS text files end at the first character 26 as well as at the physical end.
constexpr int kDosEof = 26;

// Reads the file the way a Pascal text-file read of integers does: the reader keeps
// its place between values, and once the end is seen every later value is 0.
class ConfigReader {
 public:
  explicit ConfigReader(DosFile& file) : file_(file) {}

  int16_t Next() {
    int c = Take();
    while (c >= 0 && c <= 32) c = Take();
    if (c < 0) return 0;
    std::string token;
    while (c > 32) {
      // A longer run still belongs to this token; only its first 32 characters count,
      // the rest goes with the rest of the line.
      if (token.size() < kMaxConfigToken) token.push_back(static_cast<char>(c));
      c = Take();
    }
    int16_t value = 0;
    if (!ParseConfigNumber(token, value)) RunError(doserr::kInvalidNumber);
    // The rest of the line goes, its line end included (CR LF, LF or a lone CR).
    while (c >= 0 && c != '\n' && c != '\r') c = Take();
    if (c == '\r' && Peek() == '\n') Take();
    return value;
  }

 private:
  // The next character, or -1 at the end (the physical end or a character 26).
  int Take() {
    int c = Peek();
    if (c >= 0) peeked_ = kNone;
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
  int peeked_ = kNone;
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

ConfigValues ReadRozaConfig(std::string_view path, size_t count) {
  ConfigValues values{};
  DosFile file;
  if (uint16_t err = DosOpen(path, DosAccess::Read, DosShare::Compatibility, file)) RunError(err);
  ConfigReader reader(file);
  if (count > values.size()) count = values.size();
  for (size_t i = 0; i < count; ++i) values[i] = reader.Next();
  if (uint16_t err = file.Close()) RunError(err);
  return values;
}

}  // namespace zuro
