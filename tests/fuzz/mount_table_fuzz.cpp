// The system's mount table as the node's start reads it to name the mount of the host's
// files: any text gives entries or none, and whatever it says of the locks names a mount.
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/share_locks.h"
#include "tests/fuzz/fuzz_kit.h"

using namespace zuro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FreshKit();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    unsigned major = 0, minor = 0;
    MountEntry entry;
    if (ParseMountInfoLine(text.substr(start, end - start), major, minor, entry)) {
      std::string why = LocksStayLocalBecause(entry);
      ZURO_FUZZ_CHECK(why.empty() || entry.options.find(why) != std::string::npos,
                      "a reason the options do not give");
      (void)MountName(entry);
    }
    start = end + 1;
  }
  {
    std::ofstream out("mountinfo", std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  SetMountTableForTest("mountinfo");
  for (const std::string& line : LockingTrouble({".", "/"}))
    ZURO_FUZZ_CHECK(line.find("the host's files on ") == 0, "a report that names no mount");
  SetMountTableForTest("");
  fuzz::Finish();
  return 0;
}
