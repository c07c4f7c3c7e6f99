#include "wall.h"

#include <deque>

#include <zuro/files.h>
#include <zuro/time.h>

using namespace zuro::kit;

namespace {

constexpr uint64_t kTailBytes = 64 * 1024;
constexpr size_t kLongestLine = 255;

// Another node has the wall for a moment: try again, polling the kit meanwhile, for up to
// about ten seconds (a write takes far less).
uint16_t OpenWall(File& file, const std::string& path, Access access, Share share) {
  uint16_t error = kFileOk;
  for (int tries = 0; tries < 500; ++tries) {
    error = file.Open(path, access, share);
    if (error != kSharingViolation) break;
    DoorDelay(20);
  }
  return error;
}

std::string Blanked(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return text;
}

}  // namespace

std::vector<OneLiner> LastOneLiners(const std::string& path, size_t count) {
  File wall;
  if (OpenWall(wall, path, Access::Read, Share::DenyWrite) != kFileOk) return {};
  uint64_t size = 0;
  bool partFirst = false;
  if (wall.Size(size) == kFileOk && size > kTailBytes) {
    // Somewhere in the middle of a line: the part before the next line end is skipped.
    partFirst = wall.Seek(size - kTailBytes) == kFileOk;
  }
  std::deque<OneLiner> last;
  std::string line;
  while (wall.ReadLine(line, kLongestLine)) {
    if (partFirst) {
      partFirst = false;
      continue;
    }
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos)
      last.push_back({"", line});
    else
      last.push_back({line.substr(0, tab), line.substr(tab + 1)});
    if (last.size() > count) last.pop_front();
  }
  return {last.begin(), last.end()};
}

uint16_t AddOneLiner(const std::string& path, const OneLiner& line) {
  if (!FileExists(path)) {
    // The first one-liner: made without emptying, so a node that made it a moment ago
    // keeps its line.
    File made;
    if (uint16_t error = made.Append(path); error != kFileOk && error != kSharingViolation)
      return error;
  }
  File wall;
  if (uint16_t error = OpenWall(wall, path, Access::ReadWrite, Share::DenyAll)) return error;
  uint64_t size = 0;
  if (uint16_t error = wall.Size(size)) return error;
  std::string record = Blanked(line.author) + "\t" + Blanked(line.text) + "\n";
  if (size > 0) {
    // A wall edited without a last line end: the new line must not run on from it.
    char last = '\n';
    size_t got = 0;
    if (uint16_t error = wall.Seek(size - 1)) return error;
    if (uint16_t error = wall.Read(&last, 1, got)) return error;
    if (got == 1 && last != '\n' && last != '\r') record.insert(record.begin(), '\n');
  }
  if (uint16_t error = wall.Seek(size)) return error;
  if (uint16_t error = wall.Write(record)) return error;
  return wall.Close();
}
