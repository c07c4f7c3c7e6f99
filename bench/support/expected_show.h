// What a real gotmail show sends its caller, worked out in this process by the kit itself
// on the door's own screen and ROZA.CFG, with a recording driver and ticks that move only
// when the show waits: so a benchmark knows each step's bytes, and the ticks it waits,
// before any door runs.
#pragma once

#include <filesystem>

#include "bench/support/show_file.h"
#include "door/mail_script.h"

namespace zuro::bench {

// The show of a remote ANSI call playing script (gotmail's or nomail's) with ROZA.ANS and
// ROZA.CFG from doorDir. Ends the benchmark when the show cannot be split into the
// script's steps.
ShowBytes ExpectedShow(const std::filesystem::path& doorDir, const MailScript& script);
inline ShowBytes ExpectedGotMailShow(const std::filesystem::path& doorDir) {
  return ExpectedShow(doorDir, kGotMailScript);
}

}  // namespace zuro::bench
