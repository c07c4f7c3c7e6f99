#include "kit/display/control_codes.h"

namespace zuro {

// The display-code interpreter is not built yet: every character passes unchanged, so
// backquote and control-character codes reach the caller and the screen as text.
std::string InterpretCode(char ch) { return std::string(1, ch); }

}  // namespace zuro
