// ZURO_COM<n>, the sysop's setting of a COM port, whatever it holds. A setting is either
// refused with a reason or names one line whose fields are all usable.
#include <string>
#include <string_view>

#include "platform/fossil_port_setting.h"
#include "tests/fuzz/fuzz_kit.h"

using namespace zuro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An environment value ends at its first NUL, as the host's shell sets it.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  std::string why;
  std::optional<PortSetting> line = ParsePortSetting(text, &why);
  if (!line) {
    ZURO_FUZZ_CHECK(!why.empty(), "refused without saying why");
    return 0;
  }
  switch (line->kind) {
    case PortKind::Serial:
      ZURO_FUZZ_CHECK(!line->device.empty(), "no device");
      ZURO_FUZZ_CHECK(!line->telnet && !line->utf8, "options of another kind");
      break;
    case PortKind::Fd: ZURO_FUZZ_CHECK(line->fd >= 0, "descriptor"); break;
    case PortKind::Tcp:
      ZURO_FUZZ_CHECK(!line->host.empty() && line->port >= 1, "host and port");
      break;
    case PortKind::Stdio: break;
  }
  if (line->kind != PortKind::Serial) ZURO_FUZZ_CHECK(!line->clocal, "clocal off a serial line");
  ZURO_FUZZ_CHECK(
      PortSettingName(static_cast<uint16_t>(size % 8)) == "ZURO_COM" + std::to_string(size % 8 + 1),
      "setting name");
  return 0;
}
