// The door program shared by gotmail and nomail; each main only names its script.
#pragma once

namespace zuro {

struct MailScript;

// Runs the whole door (start-up, show, end) and returns the process exit code.
int RunMailDoor(const MailScript& script);

}  // namespace zuro
