// The kit's whole link layer: thin operations over the FOSSIL function set, with the
// carrier rules that decide when a character is sent at all. Port 255 means no link
// (a local call): every operation then returns at once without a driver call.
#pragma once

#include <cstdint>
#include <string_view>

namespace zuro {

inline constexpr uint16_t kNoComPort = 255;

struct LinkState {
  uint16_t ComPort = kNoComPort;
  bool RemoteOff = false;  // the caller's line switched off: nothing sent, nothing read
};

// The link's state, owned here; a fresh kit resets it.
const LinkState& LinkStateOf();

// The door's switch for the caller's line (the screen operations and every write then
// reach the local console only).
void SetRemoteOff(bool off);

void ComSetPort(uint16_t port);
void ComOpen();
void ComInit();
void ComDeinit();
uint16_t ComStatus();
void ComSendChar(char ch);
void ComSendString(std::string_view text);
// The kit is about to wait: what the driver holds goes to the line now.
void ComFlush();
bool ComCharReady();
char ComReadChar();
bool ComCarrier();
void ComWaitSent();
void ComPurgeOutput();
void ComSetDtr(bool raise);

}  // namespace zuro
