// The embedded display codes: backquote codes and the host's control-character codes,
// expanded on the way out.
#pragma once

#include <string>

namespace zuro {

struct ControlCodeState {
  bool BackquoteCodesOn = true;
  bool ControlCodesOn = true;
};

// One character in; the text that takes its place.
std::string InterpretCode(char ch);

}  // namespace zuro
