// The door program shared by gotmail and nomail; each main only names its script.
#pragma once

#include <optional>

#include "door/mail_script.h"

namespace zuro {

// The name under which the door looks for its configuration in its own directory.
inline constexpr const char* kConfigFileName = "ROZA.CFG";
inline constexpr const char* kActivityText = "User scanning for new mail";

// The door's main logic, run under the kit once DoorInit is done: the configuration
// test, the session, the show, the end.
void MailDoorMain(const MailScript& script);

// --help or --version among the arguments: the answer on standard output and the exit
// code 0, before the platform, the node's files or the log are touched. Nothing when
// neither was asked for: the door then runs and ignores its arguments.
std::optional<int> AnswerInfoRequest(int argc, char** argv, const MailScript& script);

// The whole program around a main logic, the first thing main runs: the kit's own runner
// for every door (zuro/door.h). Returns the exit code.
int RunMailProgram(void (*doorMain)());

template <const MailScript& Script>
int RunMailDoor() {
  return RunMailProgram([] { MailDoorMain(Script); });
}

}  // namespace zuro
