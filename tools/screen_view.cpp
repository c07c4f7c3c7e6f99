// screen_view FILE: watch a node's live screen file (ZURO_SCREEN) on this terminal.
// The file is read a few times a second and what changed is drawn; q or Ctrl-C quits and
// the terminal is put back as it was. The file holds no cursor, so none is shown.
// A file that is not there yet is waited for (the viewer may well be started before the
// door), and one that the next door run made anew is opened again. Once no door holds
// the file as its live screen, the bottom row says that the door has ended.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/types.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "kit/life_cycle.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/keyboard_linux.h"
#include "platform/screen_file.h"
#include "platform/terminal_view.h"

namespace {

std::atomic<bool> stop{false};
void OnStop(int) { stop.store(true); }

constexpr int kPollMs = 200;

constexpr const char* kUsage =
    "Usage: screen_view FILE\n"
    "Shows a node's live screen file (the door's ZURO_SCREEN) on this terminal and follows it.\n"
    "A file that does not exist yet is waited for; once the door has ended, the bottom row\n"
    "says so. q or Ctrl-C quits.\n";

// The file as it is now; whatever it lacks (a short or vanished file) shows as blanks.
void ReadScreen(int fd, uint8_t* cells) {
  size_t got = 0;
  while (fd >= 0 && got < static_cast<size_t>(zuro::kScreenBytes)) {
    ssize_t n = pread(fd, cells + got, static_cast<size_t>(zuro::kScreenBytes) - got,
                      static_cast<off_t>(got));
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  for (size_t i = got; i < static_cast<size_t>(zuro::kScreenBytes); ++i)
    cells[i] = (i % 2) ? 7 : ' ';
}

// The screen file at path, opened again when a new file took its place; -1 while there
// is none. error: why it could not be opened, when that is not just "not there yet".
int Follow(const char* path, int fd, std::string& error) {
  struct stat now {};
  if (stat(path, &now) != 0) return fd;  // gone for now: keep what was last shown
  if (fd >= 0) {
    struct stat open {};
    if (fstat(fd, &open) == 0 && open.st_dev == now.st_dev && open.st_ino == now.st_ino) return fd;
    close(fd);
  }
  int next = open(path, O_RDONLY | O_CLOEXEC);
  if (next < 0) error = std::strerror(errno);
  return next;
}

void Waiting(uint8_t* cells, const std::string& text) {
  for (size_t i = 0; i < text.size() && i < static_cast<size_t>(zuro::kScreenColumns); ++i)
    cells[i * 2] = static_cast<uint8_t>(text[i]);
}

// The bottom row, where the door's status line stands, says the door has gone: what is
// left is the last screen it drew (most often a cleared one), not a door that shows
// nothing. Black on light grey, as the status line.
void Ended(uint8_t* cells) {
  const std::string text = " screen_view: the door has ended; this is its last screen (q quits)";
  uint8_t* row = cells + (zuro::kScreenRows - 1) * zuro::kScreenColumns * 2;
  for (size_t i = 0; i < static_cast<size_t>(zuro::kScreenColumns); ++i) {
    row[i * 2] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
    row[i * 2 + 1] = 0x70;
  }
}

}  // namespace

int main(int argc, char** argv) {
  zuro::InfoRequest info = zuro::FindInfoRequest(argc, argv);
  if (info != zuro::InfoRequest::None) {
    if (info == zuro::InfoRequest::Version)
      std::printf("screen_view, built on %s\n", zuro::kKitVersionText);
    else
      std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* path = argv[1];
  std::string error;
  int file = Follow(path, -1, error);
  if (file < 0 && !error.empty()) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], path, error.c_str());
    return 1;
  }
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty < 0) {
    std::fprintf(stderr, "%s: needs a terminal\n", argv[0]);
    return 1;
  }

  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);

  static uint8_t cells[zuro::kScreenBytes];
  const std::string waiting = std::string("screen_view: waiting for ") + path;
  ReadScreen(file, cells);
  if (file < 0) Waiting(cells, waiting);
  if (file >= 0 && !zuro::ScreenFileInUse(file)) Ended(cells);
  zuro::TerminalView view(tty, [] { return zuro::ScreenFrame{cells, -1, -1}; });
  if (!view.Start()) {
    std::fprintf(stderr, "%s: needs a terminal\n", argv[0]);
    return 1;
  }
  zuro::RestoreTerminalOnExit(&view);

  zuro::KeyDecoder keys;
  while (!stop.load()) {
    file = Follow(path, file, error);
    ReadScreen(file, cells);
    if (file < 0) Waiting(cells, waiting);
    if (file >= 0 && !zuro::ScreenFileInUse(file)) Ended(cells);
    view.Draw();
    pollfd p{tty, POLLIN, 0};
    int ready = poll(&p, 1, kPollMs);
    if (ready > 0) {
      uint8_t buf[64];
      ssize_t n = read(tty, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;  // the terminal is gone
      for (ssize_t i = 0; i < n; ++i) keys.Feed(buf[i]);
    } else if (keys.Holding()) {
      keys.Timeout();
    }
    while (keys.HasKey()) {
      uint8_t k = keys.TakeKey();
      if (k == 0 && keys.HasKey()) {
        keys.TakeKey();  // an extended key means nothing here
        continue;
      }
      if (k == 'q' || k == 'Q' || k == 3) stop.store(true);
    }
  }
  view.Restore();
  zuro::RestoreTerminalOnExit(nullptr);
  if (file >= 0) close(file);
  close(tty);
  return 0;
}
