#include "kit/link/com.h"

#include <cstdlib>
#include <type_traits>

namespace zuro {

// Not built yet.
void ComSetPort(uint16_t) {}
void ComOpen() {}
void ComInit() {}
void ComDeinit() {}
uint16_t ComStatus() { return {}; }
void ComSendChar(char) {}
void ComSendString(std::string_view) {}
bool ComCharReady() { return {}; }
char ComReadChar() { return {}; }
bool ComCarrier() { return {}; }
void ComWaitSent() {}
void ComPurgeOutput() {}
void ComSetDtr(bool) {}

}  // namespace zuro
