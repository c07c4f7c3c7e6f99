// DOOR32.SYS, the drop file door32 reads for a host: any file is taken or refused with the
// line that is wrong, a refusal quotes nothing a terminal would act on, and a file that is
// taken gives a node and a line setting under every way of choosing the line: a node the
// generator can write, a setting the kit's own port reader takes back as that line.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fossil_port_setting.h"
#include "tests/fuzz/fuzz_kit.h"
#include "tools/lib/door32_sys.h"
#include "tools/lib/host_tree.h"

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
      static const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                               ("zuro-door32-fuzz-" + std::to_string(getpid()));
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
      NodeOptions options = Door32NodeOptions(*info, *line, dir);
      ZURO_FUZZ_CHECK(options.local == (*line == Door32Line::Local), "local call mixed up");
      ZURO_FUZZ_CHECK(options.local || options.baud > 0, "a remote call at speed 0");
      if (!terminal && !forced) {  // the node is written once per file: it is slow
        NodeTree tree;
        ZURO_FUZZ_CHECK(MakeNodeTree(options, tree, error), "node not laid out: " + error);
        std::filesystem::remove_all(dir, ec);
      }
      std::string port = Door32PortSetting(*info, *line, true);
      ZURO_FUZZ_CHECK(port.empty() == (*line == Door32Line::Local), "a local call with a line");
      if (port.empty()) continue;
      std::string why;
      std::optional<PortSetting> setting = ParsePortSetting(port, &why);
      ZURO_FUZZ_CHECK(setting.has_value(), "the kit refuses " + port + ": " + why);
      ZURO_FUZZ_CHECK(setting->utf8, "the caller's UTF-8 lost: " + port);
      ZURO_FUZZ_CHECK(*line == Door32Line::Stdio ? setting->kind == PortKind::Stdio
                                                 : setting->kind == PortKind::Fd &&
                                                       setting->fd == info->handle,
                      port);
    }
  return 0;
}
