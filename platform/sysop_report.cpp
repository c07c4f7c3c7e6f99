/*
 * Turns console bytes and host-side reports into whole lines on one descriptor. Both paths share a
 * single static state and end in WriteOut, which discards everything once the caller's-line flag
 * is set. Mirrored bytes collect until a line feed or a flush, while reports go out at once or
 * queue during a hold.
 */
#include "platform/sysop_report.h"

#include <errno.h>
#include <unistd.h>

#include <vector>

#include "platform/system_call.h"
#include "platform/terminal_view.h"

namespace zuro {

namespace {

struct ReportState {
  int fd = 2;
  bool mirror = false;
  bool hold = false;
  bool callersLine = false;
  std::string program;  // empty: the running program's own name
  std::string line;     // the mirrored line so far
  std::vector<std::string> held;
};

ReportState state;

void WriteOut(const std::string& text) {
  if (state.callersLine) return;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n =
        RetryOnEintr([&] { return write(state.fd, text.data() + done, text.size() - done); });
    if (n <= 0) return;  // standard error closed or full: the door goes on regardless
    done += static_cast<size_t>(n);
  }
}

std::string ProgramName() {
  if (!state.program.empty()) return state.program;
  return program_invocation_short_name ? program_invocation_short_name : "door";
}

}  // namespace

void MirrorConsole(bool on) {
  // Flushing here keeps an unfinished line from being joined to the first text mirrored after a
  // later switch-on.
  if (!on) FlushConsoleMirror();
  state.mirror = on;
}

bool ConsoleMirrored() { return state.mirror; }

void MirrorConsoleByte(uint8_t ch) {
  if (!state.mirror) return;
  if (ch == '\n') {
    WriteOut(state.line + "\n");
    state.line.clear();
    return;
  }
  if (ch < 32 || ch == 127) return;  // CR, bells, backspaces: nothing for a log
  // The rest of an overlong line is dropped until its line feed. The check precedes the append, so
  // a three-byte glyph added at 1023 bytes leaves 1026.
  if (state.line.size() >= 1024) return;
  if (ch < 128)
    state.line.push_back(static_cast<char>(ch));
  else
    state.line += Cp437Utf8(ch);
}

void FlushConsoleMirror() {
  if (state.line.empty()) return;
  WriteOut(state.line + "\n");
  state.line.clear();
}

void SysopReport(std::string_view text) {
  std::string line = ProgramName() + ": " + std::string(text) + "\n";
  if (state.hold)
    state.held.push_back(std::move(line));
  else
    WriteOut(line);
}

void HoldSysopReports(bool hold) {
  state.hold = hold;
  if (hold) return;
  // The unfinished console line goes out ahead of the held reports, which then follow in arrival
  // order.
  FlushConsoleMirror();
  std::vector<std::string> lines = std::move(state.held);
  state.held.clear();
  for (const std::string& line : lines) WriteOut(line);
}

void StderrIsCallersLine() { state.callersLine = true; }

void SetSysopReportFd(int fd) { state.fd = fd; }
void SetSysopReportProgram(std::string name) { state.program = std::move(name); }
void ResetSysopReport() { state = ReportState{}; }

}  // namespace zuro
