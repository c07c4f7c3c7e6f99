#include "bench/support/expected_show.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_fail.h"
#include "door/door_main.h"
#include "door/mail_script.h"
#include "door/roza_config.h"
#include "kit/console/keyboard_poll.h"
#include "kit/console/status_line.h"
#include "kit/output/screen_control.h"
#include "kit/session/call.h"
#include "tests/support/fakes.h"
#include "tests/support/fresh_start.h"
#include "tests/support/session_state.h"
#include "tests/support/writable_state.h"

namespace zuro::bench {

namespace fs = std::filesystem;

ShowBytes ExpectedShow(const fs::path& doorDir, const MailScript& script) {
  char pattern[] = "/tmp/zuro-show-XXXXXX";
  if (mkdtemp(pattern) == nullptr) Fail("cannot make a scratch directory");
  const fs::path root = pattern;
  const fs::path previousDir = fs::current_path();
  const char* drives = std::getenv("ZURO_DRIVES");
  const std::string previousDrives = drives ? drives : "";
  std::error_code ec;
  fs::create_directories(root / "DOOR", ec);
  for (const char* name : {"ROZA.ANS", kConfigFileName})
    fs::copy_file(doorDir / name, root / "DOOR" / name, ec);
  if (ec) Fail("cannot copy the door's files from " + doorDir.string());
  fs::current_path(root);
  setenv("ZURO_DRIVES", ("C=" + root.string()).c_str(), 1);

  test::Doubles d;
  // Each time the show gives the processor away it waits for a tick: what was sent by then
  // is one part of the show, and the tick moves on.
  std::vector<size_t> marks;
  d.multitasker.onRelease = [&] {
    marks.push_back(d.fossil.sent.size());
    ++d.bios.ticks;
  };
  test::FreshKitAndPlatform(d.Services());
  test::StartSessionState(true, false, false);
  test::Writable(CallStateOf()).DoorDir = "C:\\DOOR\\";

  // The session's start clears the screen (the last step of DoorStart), then the door's
  // own start clears it again, as its main has it.
  DoorClrScr();
  DoorClrScr();
  DoorGotoXY(1, 1);
  ShowStatusLine(8);
  SetStatusFrozen(true);
  SetHotkeysEnabled(false);
  const MailConfig config =
      ConfigFor(script, ReadRozaConfig("C:\\DOOR\\ROZA.CFG", script.configValues));
  ShowMailScreen();
  ShowBytes show;
  const size_t startEnd = d.fossil.sent.size();
  show.start = d.fossil.sent.substr(0, startEnd);
  marks.clear();
  PlayMailScript(script, config);
  const size_t scriptEnd = d.fossil.sent.size();
  DoorClrScr();
  const std::string closing = d.fossil.sent.substr(scriptEnd);

  // A step's bytes are what was sent between two waits; a step's waits lie before it.
  std::vector<size_t> ends;
  for (size_t m : marks)
    if (m > (ends.empty() ? startEnd : ends.back())) ends.push_back(m);
  const auto& steps = script.steps;
  if (ends.size() != steps.size() || ends.back() != scriptEnd)
    Fail("the show's " + std::to_string(steps.size()) + " steps came out as " +
         std::to_string(ends.size()) + " parts");
  size_t from = startEnd;
  for (size_t i = 0; i < steps.size(); ++i) {
    ShowStep s;
    for (uint16_t ms : steps[i].waits) s.ticks += DelayTicks(ms);
    s.bytes = d.fossil.sent.substr(from, ends[i] - from);
    from = ends[i];
    show.steps.push_back(s);
  }
  show.steps.push_back({DelayTicks(script.closingWait), closing});

  test::FreshKitAndPlatform();
  fs::current_path(previousDir);
  if (previousDrives.empty())
    unsetenv("ZURO_DRIVES");
  else
    setenv("ZURO_DRIVES", previousDrives.c_str(), 1);
  fs::remove_all(root, ec);
  return show;
}

}  // namespace zuro::bench
