/*
 * Turns the text of one port's setting into a PortSetting, or into no value and a reason.
 * ParsePortSetting cuts the text at its commas: the first part gives the kind of line and its
 * target, the later ones are options checked against that kind. The helpers work on views into the
 * caller's text, and only the device and host are copied out of it.
 */
#include "platform/fossil_port_setting.h"

#include <climits>
#include <utility>
#include <vector>

namespace zuro {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Plain decimal digits only (no sign, no blanks), at most `limit`.
std::optional<long> Number(std::string_view s, long limit) {
  // Ten characters are enough for INT_MAX (2147483647). Leading zeros count too, so 00000000001 is
  // refused although its value is 1.
  if (s.empty() || s.size() > 10) return std::nullopt;
  long value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > limit) return std::nullopt;
  }
  return value;
}

std::vector<std::string_view> SplitCommas(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t comma = s.find(',');
    // Without a comma the count is npos and takes all that is left, so even an empty text yields
    // one part and front() is valid. A trailing comma yields an empty last part, which the option
    // loop then refuses.
    parts.push_back(Trim(s.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return parts;
}

bool ParseTcpAddress(std::string_view rest, PortSetting& setting) {
  std::string_view host, port;
  if (!rest.empty() && rest.front() == '[') {
    size_t close = rest.find(']');
    // For [::1]:5000 close is 4, the colon must stand at 5, and the port starts at 6.
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
      return false;
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else {
    // The last colon ends the host, so ::1:5000 without brackets still gives host ::1 and port
    // 5000.
    size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  auto number = Number(port, 65535);
  if (host.empty() || !number || *number == 0) return false;
  setting.host = std::string(host);
  setting.port = static_cast<uint16_t>(*number);
  return true;
}

}  // namespace

std::optional<PortSetting> ParsePortSetting(std::string_view text, std::string* why) {
  auto fail = [why](std::string reason) -> std::optional<PortSetting> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  std::vector<std::string_view> parts = SplitCommas(Trim(text));
  std::string_view main = parts.front();
  if (main.empty()) return fail("empty: expected serial:DEVICE, fd:N, tcp:HOST:PORT or stdio");

  PortSetting setting;
  // Only the first colon ends the kind; later ones stay in rest, as tcp needs for HOST:PORT.
  size_t colon = main.find(':');
  std::string_view kind = main.substr(0, colon);
  std::string_view rest =
      colon == std::string_view::npos ? std::string_view{} : main.substr(colon + 1);
  // Tells "stdio:" from "stdio", as rest is empty for both.
  bool hasRest = colon != std::string_view::npos;

  if (SameWord(kind, "stdio")) {
    if (hasRest) return fail("stdio takes nothing after it but options");
    setting.kind = PortKind::Stdio;
  } else if (SameWord(kind, "serial")) {
    if (rest.empty()) return fail("serial: needs a device, e.g. serial:/dev/ttyS1");
    setting.kind = PortKind::Serial;
    setting.device = std::string(rest);
  } else if (SameWord(kind, "fd")) {
    auto number = Number(rest, INT_MAX);
    if (!number) return fail("fd: needs a descriptor number, e.g. fd:3");
    setting.kind = PortKind::Fd;
    setting.fd = static_cast<int>(*number);
  } else if (SameWord(kind, "tcp")) {
    setting.kind = PortKind::Tcp;
    if (!ParseTcpAddress(rest, setting))
      return fail("tcp: needs HOST:PORT with a port from 1 to 65535, e.g. tcp:127.0.0.1:5000");
  } else {
    return fail("unknown kind of line \"" + std::string(kind) +
                "\": expected serial:DEVICE, fd:N, tcp:HOST:PORT or stdio");
  }

  for (size_t i = 1; i < parts.size(); ++i) {
    std::string_view option = parts[i];
    bool serial = setting.kind == PortKind::Serial;
    // An option that does not suit the kind falls through to the failure below, and a repeated one
    // just sets its flag again.
    if (SameWord(option, "telnet") && !serial) {
      setting.telnet = true;
    } else if (SameWord(option, "utf8") && !serial) {
      setting.utf8 = true;
    } else if (SameWord(option, "clocal") && serial) {
      setting.clocal = true;
    } else {
      return fail("option \"" + std::string(option) + "\" is not known here (" +
                  (serial ? "serial: takes ,clocal" : "this kind takes ,telnet and ,utf8") + ")");
    }
  }
  return setting;
}

std::string PortSettingName(uint16_t port) {
  return "ZURO_COM" + std::to_string(static_cast<unsigned>(port) + 1);
}

}  // namespace zuro
