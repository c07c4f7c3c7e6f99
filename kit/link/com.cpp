#include "kit/link/com.h"

#include <algorithm>

#include "kit/session/call.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/session/host_files.h"
#include "kit/util/module_state.h"
#include "platform/dos_files.h"
#include "platform/every_step.h"
#include "platform/platform.h"
#include "platform/program_end.h"
#include "platform/sysop_report.h"
#include "platform/text_stream.h"

namespace zuro {

namespace {

ModuleState<LinkState> link;

LinkState& OwnLink() { return *link; }

ZURO_EVERY_STEP bool NoPort() { return OwnLink().ComPort == kNoComPort || P().fossil == nullptr; }

// The break after a purge: the driver's 1Ah with a plain wait on either side, no poll.
void SendBreak() {
  P().fossil->Break(OwnLink().ComPort, true);
  if (P().clock) P().clock->Delay(250);
  P().fossil->Break(OwnLink().ComPort, false);
  if (P().clock) P().clock->Delay(250);
}

// Why the port did not open, in the host's terms.
std::string InitFailureCause() {
  if (OwnLink().ComPort == 0xFFFF)
    return "a remote call, but no COM port: " + DosFullPath(DorInfoPath()) +
           " is missing or names COM0";
  std::string why = P().fossil ? P().fossil->InitFailure(OwnLink().ComPort) : std::string();
  if (why.empty())
    why = "the driver for COM" + std::to_string(OwnLink().ComPort + 1) + " did not answer";
  return why;
}

}  // namespace

ZURO_EVERY_STEP const LinkState& LinkStateOf() { return link.View(); }

void SetRemoteOff(bool off) { OwnLink().RemoteOff = off; }

void ComSetPort(uint16_t port) { OwnLink().ComPort = port; }

void ComOpen() {
  if (CallStateOf().LocalMode || Get(ExitInfo(), exitinfo::UserName).empty()) return;
  ComSetPort(static_cast<uint16_t>(CallStateOf().ComPortNumber - 1));
  ComInit();
}

void ComInit() {
  if (OwnLink().ComPort == kNoComPort) return;
  // A remote call with no usable COM port (no DORINFO1.DEF, or COM0) would reach the
  // driver as port FFFFh, which no driver has: refuse it here, as a driver that does not
  // answer, so the caller's line is never touched with a bogus port.
  uint16_t answer = 0;
  if (OwnLink().ComPort != 0xFFFF && P().fossil) answer = P().fossil->Init(OwnLink().ComPort);
  if (answer != kFossilSignature) {
    WriteLn("Unable to initialize fossil driver!!");
    Write("\x07\x07\x07");
    SysopReport(InitFailureCause());
    Halt(0);
  }
  // AVATAR commands carry raw bytes (attributes, counts, the character to repeat) that a
  // UTF-8 line would rewrite, so such a caller's screen would be garbled from the start.
  if (CallStateOf().AvatarOn && P().fossil->Utf8(OwnLink().ComPort)) {
    const std::string text = "AVATAR caller on a UTF-8 line (,utf8): refused";
    WriteLn(text);
    WriteLog(text);
    SysopReport(
        "COM" + std::to_string(OwnLink().ComPort + 1) +
        " is set for UTF-8 (,utf8), but the caller's terminal is AVATAR, whose commands carry "
        "raw bytes: leave ,utf8 out for this caller or give the caller ANSI");
    Halt(0);
  }
}

void ComDeinit() {
  if (NoPort()) return;
  P().fossil->Deinit(OwnLink().ComPort);
}

ZURO_EVERY_STEP uint16_t ComStatus() {
  if (NoPort()) return 0;
  return P().fossil->Status(OwnLink().ComPort);
}

void ComSendChar(char ch) {
  if (OwnLink().RemoteOff) return;
  // Characters written while there is no carrier are dropped, not queued.
  if ((ComStatus() & kFossilCarrierDetect) == 0) return;
  if (CallStateOf().LocalMode || NoPort()) return;
  P().fossil->Transmit(OwnLink().ComPort, static_cast<uint8_t>(ch));
}

ZURO_EVERY_STEP void ComSendString(std::string_view text) {
  // The same rules as ComSendChar, with the settings looked up once per text: every
  // character of the door's output comes through here. The text goes to the driver as a
  // run; the driver keeps the carrier rule for each character of it.
  if (text.empty() || OwnLink().RemoteOff) return;
  FossilDriver* driver = P().fossil;
  uint16_t port = OwnLink().ComPort;
  if (port == kNoComPort || driver == nullptr) return;  // the status word is 0: nothing goes
  if (CallStateOf().LocalMode) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t left = text.size();
  while (left > 0) {
    size_t took = std::min(driver->TransmitBlock(port, bytes, left), left);
    bytes += took;
    left -= took;
    if (left == 0) break;
    // The buffer is full and the line takes nothing now: the next character waits for
    // room as a single character does, until the line moves, the carrier goes or the
    // door is told to end.
    if ((driver->Status(port) & kFossilCarrierDetect) == 0) return;
    driver->Transmit(port, *bytes);
    ++bytes;
    --left;
  }
}

ZURO_EVERY_STEP void ComFlush() {
  if (NoPort()) return;
  P().fossil->Flush(OwnLink().ComPort);
}

ZURO_EVERY_STEP bool ComCharReady() {
  if (NoPort() || OwnLink().RemoteOff) return false;
  return (ComStatus() & kFossilDataReady) != 0;
}

char ComReadChar() {
  if (NoPort()) return 0;
  return static_cast<char>(P().fossil->Receive(OwnLink().ComPort));
}

ZURO_EVERY_STEP bool ComCarrier() { return (ComStatus() & kFossilCarrierDetect) != 0; }

void ComWaitSent() {
  if (NoPort()) return;
  ComFlush();
  for (;;) {
    uint16_t s = ComStatus();
    if ((s & kFossilCarrierDetect) == 0 || (s & kFossilTransmitterEmpty) != 0) return;
  }
}

void ComPurgeOutput() {
  if (NoPort()) return;
  P().fossil->PurgeOutput(OwnLink().ComPort);
  if (Get(ModemConfig(), modemcfg::SendBreak)) SendBreak();
}

void ComSetDtr(bool raise) {
  if (NoPort()) return;
  P().fossil->SetDtr(OwnLink().ComPort, raise);
}

}  // namespace zuro
