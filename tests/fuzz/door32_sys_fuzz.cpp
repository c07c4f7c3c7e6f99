// DOOR32.SYS as the door32 launcher reads it, whatever a host left in it. Any file is taken
// or refused with the line that is wrong, a refusal quotes nothing a terminal would act on,
// and a file that is taken has every field in its range, lays out a node the generator can
// write, and under every way of choosing the caller's line gives a port setting the kit's
// own port reader takes back as the same line.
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
namespace fs = std::filesystem;

namespace {

bool HoldsControlBytes(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return false;
}

// The launcher's node folder for this input, made and removed again.
void CheckNodeLaysOut(const NodeOptions& options) {
  static const fs::path dir =
      fs::temp_directory_path() / ("zuro-door32-fuzz-" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(dir, ec);
  NodeOptions inDir = options;
  inDir.dir = dir;
  NodeTree tree;
  std::string error;
  ZURO_FUZZ_CHECK(MakeNodeTree(inDir, tree, error), "node not laid out: " + error);
  fs::remove_all(dir, ec);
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
  ZURO_FUZZ_CHECK(info->emulation <= 4, "emulation " + std::to_string(info->emulation));
  ZURO_FUZZ_CHECK(info->realName.size() <= 35 && info->alias.size() <= 35, "a name too long");
  ZURO_FUZZ_CHECK(!HoldsControlBytes(EscapeControlBytes(text)), "escaping left a control byte");
  bool laidOut = false;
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
      ZURO_FUZZ_CHECK(options.node == info->node, "node");
      ZURO_FUZZ_CHECK(options.local == (*line == Door32Line::Local), "local call mixed up");
      ZURO_FUZZ_CHECK(options.local || options.baud > 0, "a remote call at speed 0");
      if (!laidOut) {
        CheckNodeLaysOut(options);
        laidOut = true;
      }
      for (bool utf8 : {false, true}) {
        std::string port = Door32PortSetting(*info, *line, utf8);
        ZURO_FUZZ_CHECK(port.empty() == (*line == Door32Line::Local), "a local call with a line");
        if (port.empty()) continue;
        std::string why;
        std::optional<PortSetting> setting = ParsePortSetting(port, &why);
        ZURO_FUZZ_CHECK(setting.has_value(), "the kit refuses " + port + ": " + why);
        ZURO_FUZZ_CHECK(setting->utf8 == utf8, port);
        ZURO_FUZZ_CHECK(*line == Door32Line::Stdio
                            ? setting->kind == PortKind::Stdio
                            : setting->kind == PortKind::Fd && setting->fd == info->handle,
                        port);
      }
    }
  return 0;
}
