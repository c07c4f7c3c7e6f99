// DOOR32.SYS, the drop file door32 reads for a host: any file is taken or refused with the
// line that is wrong, a refusal quotes nothing a terminal would act on, and a file that is
// taken gives a node and a line setting under every way of choosing the line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_kit.h"
#include "tools/lib/door32_sys.h"

using namespace zuro;

namespace {

bool HoldsControlBytes(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::optional<Door32Info> info = ParseDoor32Sys(text, error);
  if (!info) {
    ZURO_FUZZ_CHECK(error.rfind("line ", 0) == 0 || error.rfind("only ", 0) == 0,
                    "a refusal that names no line");
    ZURO_FUZZ_CHECK(!HoldsControlBytes(error), "a refusal that quotes a control byte");
    return 0;
  }
  ZURO_FUZZ_CHECK(info->realName.size() <= 35 && info->alias.size() <= 35, "a name too long");
  ZURO_FUZZ_CHECK(!HoldsControlBytes(EscapeControlBytes(text)), "escaping left a control byte");
  for (std::optional<Door32Line> forced :
       {std::optional<Door32Line>{}, std::optional<Door32Line>{Door32Line::Stdio},
        std::optional<Door32Line>{Door32Line::Handle},
        std::optional<Door32Line>{Door32Line::Local}})
    for (bool terminal : {false, true}) {
      std::optional<Door32Line> line = ChooseDoor32Line(*info, forced, terminal, error);
      if (!line) {
        ZURO_FUZZ_CHECK(info->handle < 0, "a handle refused that names a descriptor");
        continue;
      }
      NodeOptions options = Door32NodeOptions(*info, *line, "/nonexistent/door32-fuzz");
      ZURO_FUZZ_CHECK(options.local == (*line == Door32Line::Local), "local call mixed up");
      ZURO_FUZZ_CHECK(options.local || options.baud > 0, "a remote call at speed 0");
      std::string port = Door32PortSetting(*info, *line, true);
      ZURO_FUZZ_CHECK(port.empty() == (*line == Door32Line::Local), "a local call with a line");
    }
  return 0;
}
