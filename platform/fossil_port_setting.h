// The setting of one COM port, ZURO_COM<n>, read like a FOSSIL driver's command line:
//   serial:DEVICE[,clocal]     a serial line; clocal: no DCD wired, the line always has carrier
//   fd:N[,telnet]              a descriptor the host left open for the door
//   tcp:HOST:PORT[,telnet]     a port the host listens on for the door ([::1]:PORT for IPv6)
//   stdio[,telnet]             the caller on standard input and output
//   ,utf8                      after fd:, tcp: or stdio: the caller's terminal speaks UTF-8
// Kinds and options are matched without regard to case, blanks around the whole value are
// ignored. Anything else (an unknown option, a missing number, a port out of range) is no
// port at all: a mistyped setting must not quietly run a line without its telnet filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuro {

enum class PortKind { Serial, Fd, Tcp, Stdio };

struct PortSetting {
  PortKind kind = PortKind::Stdio;
  std::string device;  // serial: the device path
  int fd = -1;         // fd: the host's descriptor
  std::string host;    // tcp: name or address, without brackets
  uint16_t port = 0;   // tcp: 1..65535
  bool telnet = false;
  bool clocal = false;
  bool utf8 = false;
};

// why, when given, is told what is wrong with a setting that names no line.
std::optional<PortSetting> ParsePortSetting(std::string_view text, std::string* why = nullptr);

// The name of the setting for FOSSIL port `port` (0 is COM1): "ZURO_COM1".
std::string PortSettingName(uint16_t port);

}  // namespace zuro
