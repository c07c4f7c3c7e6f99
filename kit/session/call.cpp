#include "kit/session/call.h"

namespace zuro {

namespace {
CallState call;
}

CallState& CallStateOf() { return call; }

}  // namespace zuro
