// Who is on the line and where the door runs: the facts the host's session record and
// the node's files give. Valid once DoorStart has run.
#pragma once

#include <cstdint>
#include <string>

namespace zuro::kit {

std::string CallerName();    // the caller's real name, as the host knows it
std::string CallerHandle();  // the alias, empty when the caller has none
uint16_t CallerSecurity();
uint8_t NodeNumber();
// The sysop at the console, no caller on a line.
bool LocalMode();
// The caller's terminal: ANSI, AVATAR (the kit's colour and cursor operations use it when
// both are on), or plain text when neither.
bool AnsiOn();
bool AvatarOn();
// Lines the caller's screen holds.
uint16_t ScreenLength();
// Where the door's program lies, in the host's DOS form with a trailing backslash: the
// place for the door's own files ("C:\DOORS\ONELINER\").
std::string DoorDir();

}  // namespace zuro::kit
