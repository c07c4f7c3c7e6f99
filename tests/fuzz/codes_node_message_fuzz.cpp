// The display codes in a message another node's caller left (NODE1.RA), shown at a clear
// screen on its own: whatever it holds, and whichever of the host's prompts it names
// (prompts that run commands, hang up, show files and wait), it is shown once and taken,
// runs nothing, keeps the line, waits for nothing but its own Ctrl-A, and does not end the
// call, even with a damaged message base.
//
// Input: one byte of choices (emulation, commands in text, MSGINFO.BBS missing, short or
// whole, the caller's clear-screen flag), then the message.
#include <algorithm>
#include <filesystem>
#include <string>

#include "kit/kit.h"
#include "kit/output/screen_control.h"
#include "kit/session/host_config.h"
#include "tests/fuzz/fuzz_kit.h"
#include "tests/support/writable_state.h"

using namespace zuro;
namespace fs = std::filesystem;

namespace {

void WriteHere(const char* name, std::string_view text) {
  FILE* f = std::fopen((fs::current_path() / name).c_str(), "wb");
  if (!f) fuzz::Fail(std::string("cannot write ") + name);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  fuzz::FreshKit();
  fuzz::StartSession(static_cast<fuzz::Emulation>(flags % 3), false, false);
  Set(test::Writable(HostConfig()), hostcfg::MultiLine, true);
  Set(test::Writable(HostConfig()), hostcfg::CommandsInText, (flags & 4) != 0);
  Set(test::Writable(HostConfig()), hostcfg::MsgBaseDir, "C:\\");
  test::Writable(HostConfigStateOf()).SystemDir = "C:\\";
  SetNodeNumber(1);
  Set(test::Writable(ExitInfo()), exitinfo::TimeLeft,
      uint16_t{60});  // the call is not at its end already
  if (flags & 8) Set(test::Writable(ExitInfo()), exitinfo::Attribute, static_cast<uint8_t>(0x0A));
  // Whoever waits for Enter gets it at the next poll.
  fuzz::TestDoubles().multitasker.onRelease = [] {
    ++fuzz::TestDoubles().bios.ticks;
    if (fuzz::TestDoubles().keyboard.keys.empty()) fuzz::TestDoubles().keyboard.Type("\r");
  };
  switch (flags >> 4 & 3) {
    case 0: break;  // no message base
    case 1: WriteHere("MSGINFO.BBS", "abc"); break;
    default: WriteHere("MSGINFO.BBS", std::string("\x01\x00\xFA\x00\xD4\x00", 6)); break;
  }
  WriteHere("USERS.BBS", std::string(1016, '\0'));
  // Long enough that no message spells it out by chance or from the fuzzer's compare
  // tables: only showing the file puts it on the line.
  std::string secret;
  for (int i = 0; i < 40; ++i) secret += "secret" + std::to_string(i * 7919 % 1000);
  WriteHere("SECRET.TXT", secret);
  // The sysop's prompts act where the sysop's own text shows them; a message that names
  // them must not get them to act.
  fuzz::UsePrompts({
      {1, {14, "\x18/bin/true|\x0BX\x0B!C:\\SECRET.TXT|\x17\x01"}},
      {2, {0, "\x0B]001\x0B]002`S:"}},
      {117, {0, "on\x0B]118\x0B]001"}},
      {118, {0, "off\x06X\x06Y"}},
      {254, {0, "Wed\x0BG"}},
      {386,
       {0,
        "Mar\x06"
        "F\x18/bin/true|"}},
  });
  const std::string_view message(reinterpret_cast<const char*>(data + 1), size - 1);
  WriteHere("NODE1.RA", message);

  ExitState how;
  const bool ended = fuzz::RunUntilEnd([] { DoorClrScr(); }, &how);
  ZURO_FUZZ_CHECK(!ended, "the message ended the call with " + std::to_string(how.exitCode));
  ZURO_FUZZ_CHECK(!fs::exists(fs::current_path() / "NODE1.RA"), "the message is still there");
  ZURO_FUZZ_CHECK(fuzz::TestDoubles().programs.runs.empty(), "the message ran a program");
  ZURO_FUZZ_CHECK(fuzz::TestDoubles().fossil.CountCalls('d') == 0, "the message dropped the line");
  ZURO_FUZZ_CHECK(fuzz::TestDoubles().fossil.sent.find(secret) == std::string::npos,
                  "the message showed a file");
  // Each of its own Ctrl-A waits for one Enter; nothing else in it waits at all.
  const size_t enters = static_cast<size_t>(std::count(message.begin(), message.end(), '\x01'));
  ZURO_FUZZ_CHECK(fuzz::TestDoubles().multitasker.releases <= 4 * (enters + 1),
                  std::to_string(fuzz::TestDoubles().multitasker.releases) + " waits for " +
                      std::to_string(enters) + " Ctrl-A");
  ZURO_FUZZ_CHECK(
      ControlCodeStateOf().TextsExpanding.empty() && !ControlCodeStateOf().TextFromCallers,
      "the message's scope outlived it");
  fuzz::CheckOutputState(false);
  fuzz::Finish();
  return 0;
}
