// DOOR32.SYS as the door32 launcher reads it, whatever a host left in it. A file the
// reader takes has every field in its range, lays out a node the generator can write,
// and gives a port setting the kit's own port reader takes back as the same line.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fossil_port_setting.h"
#include "tests/fuzz/fuzz_kit.h"
#include "tools/lib/door32_sys.h"
#include "tools/lib/host_tree.h"

using namespace zuro;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::optional<Door32Info> drop = ParseDoor32Sys(text, error);
  if (!drop) {
    ZURO_FUZZ_CHECK(!error.empty(), "refused without saying why");
    return 0;
  }
  ZURO_FUZZ_CHECK(drop->emulation <= 4, "emulation " + std::to_string(drop->emulation));
  ZURO_FUZZ_CHECK(drop->comm == Door32Comm::Local || drop->handle >= 0, "no handle for a line");

  static const fs::path dir =
      fs::temp_directory_path() / ("zuro-door32-fuzz-" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(dir, ec);
  NodeOptions options = Door32NodeOptions(*drop, dir);
  ZURO_FUZZ_CHECK(options.node == drop->node, "node");
  ZURO_FUZZ_CHECK(options.callerName.size() <= 35, "name longer than the record holds");
  NodeTree tree;
  ZURO_FUZZ_CHECK(MakeNodeTree(options, tree, error), "node not laid out: " + error);
  fs::remove_all(dir, ec);

  for (bool onStdio : {false, true}) {
    for (bool utf8 : {false, true}) {
      const std::string port = Door32PortSetting(*drop, onStdio, utf8);
      if (drop->comm == Door32Comm::Local) {
        ZURO_FUZZ_CHECK(port.empty(), "a port for a local call: " + port);
        continue;
      }
      std::string why;
      std::optional<PortSetting> line = ParsePortSetting(port, &why);
      ZURO_FUZZ_CHECK(line.has_value(), "the kit refuses " + port + ": " + why);
      ZURO_FUZZ_CHECK(line->utf8 == utf8, port);
      ZURO_FUZZ_CHECK(onStdio ? line->kind == PortKind::Stdio
                              : line->kind == PortKind::Fd && line->fd == drop->handle,
                      port);
    }
  }
  return 0;
}
