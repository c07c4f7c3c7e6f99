// screen_view FILE: watch a node's live screen file (ZURO_SCREEN) on this terminal.
// The file is read a few times a second and what changed is drawn; q or Ctrl-C quits and
// the terminal is put back as it was. The file holds no cursor, so none is shown.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/keyboard_linux.h"
#include "platform/terminal_view.h"

namespace {

std::atomic<bool> stop{false};
void OnStop(int) { stop.store(true); }

constexpr int kPollMs = 200;

// The file as it is now; whatever it lacks (a short or vanished file) shows as blanks.
void ReadScreen(int fd, uint8_t* cells) {
  size_t got = 0;
  while (got < static_cast<size_t>(zuro::kScreenBytes)) {
    ssize_t n = pread(fd, cells + got, static_cast<size_t>(zuro::kScreenBytes) - got, static_cast<off_t>(got));
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  for (size_t i = got; i < static_cast<size_t>(zuro::kScreenBytes); ++i) cells[i] = (i % 2) ? 7 : ' ';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n  shows a node's live screen file; q or Ctrl-C quits\n", argv[0]);
    return 2;
  }
  int file = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], std::strerror(errno));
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
  ReadScreen(file, cells);
  zuro::TerminalView view(tty, [] { return zuro::ScreenFrame{cells, -1, -1}; });
  if (!view.Start()) {
    std::fprintf(stderr, "%s: needs a terminal\n", argv[0]);
    return 1;
  }
  zuro::RestoreTerminalOnExit(&view);

  zuro::KeyDecoder keys;
  while (!stop.load()) {
    ReadScreen(file, cells);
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
  close(file);
  close(tty);
  return 0;
}
