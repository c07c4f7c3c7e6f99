#include "platform/program_runner_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock_linux.h"
#include "platform/program_end.h"
#include "platform/system_call.h"

namespace zuro {

namespace {

// Signals the door ignores while the program has the terminal, and gives back to the
// program at their defaults: Ctrl-C and Ctrl-\ typed in the sysop's shell are the
// shell's; Ctrl-Z must never stop the door with the caller on the line; and the door,
// which has no business with the terminal meanwhile, must not be stopped for touching it.
constexpr int kHeldSignals[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};
constexpr size_t kHeldCount = sizeof kHeldSignals / sizeof kHeldSignals[0];

// How long a program asked to end by the door may take before it is killed: the host
// that ended the door kills it a few seconds after its first signal, and the caller's
// record must be written back by then.
constexpr int kEndGraceMs = 2000;

int64_t NowMs() { return static_cast<int64_t>(MonotonicMicroseconds() / 1000); }

// The program, and the process group it leads if it made one of its own (a shell with
// job control does); never the door's own group.
void SignalProgram(pid_t child, int sig) {
  kill(child, sig);
  if (getpgid(child) == child) kill(-child, sig);
}

// Waits for the program to end. A stop signal to the door (a host hanging up or ending
// it) is passed on to the program (a hang-up as a hang-up, anything else as terminate),
// which gets a short grace time before it is killed: the door must be back in time to
// write the record. A program stopped by Ctrl-Z (one without job control of its own) is
// let go on: nobody could start it again, and the caller would wait for ever.
//
// The stop signals stay blocked except inside ppoll, which lets them in atomically, so
// one that arrives between the look at the flag and the wait still wakes the wait.
pid_t WaitForProgram(pid_t child, int& status) {
  sigset_t stops = StopSignalSet(), outside;
  sigprocmask(SIG_BLOCK, &stops, &outside);
  // Readable when the program has ended; without it (an old kernel) the wait looks
  // again every so often.
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  bool asked = false;
  int64_t deadline = 0;
  pid_t waited;
  for (;;) {
    if (!asked && PendingStopSignal() != 0) {
      asked = true;
      SignalProgram(child, PendingStopSignal() == SIGHUP ? SIGHUP : SIGTERM);
      SignalProgram(child, SIGCONT);  // a stopped program must run to see it
      deadline = NowMs() + kEndGraceMs;
    }
    waited = waitpid(child, &status, WNOHANG | WUNTRACED);
    if (waited == child && WIFSTOPPED(status)) {
      kill(child, SIGCONT);
      continue;
    }
    if (waited != 0 && !(waited < 0 && errno == EINTR)) break;
    int waitMs = ended >= 0 ? -1 : 100;
    if (asked) {
      const int64_t left = deadline - NowMs();
      if (left <= 0) {
        SignalProgram(child, SIGKILL);
        waited = RetryOnEintr([&] { return waitpid(child, &status, 0); });
        break;
      }
      waitMs = waitMs < 0 ? static_cast<int>(left) : std::min(waitMs, static_cast<int>(left));
    }
    pollfd p{ended, POLLIN, 0};
    timespec t{waitMs / 1000, (waitMs % 1000) * 1000000L};
    ppoll(ended >= 0 ? &p : nullptr, ended >= 0 ? 1 : 0, waitMs < 0 ? nullptr : &t, &outside);
  }
  if (ended >= 0) close(ended);
  sigprocmask(SIG_SETMASK, &outside, nullptr);
  return waited;
}

// While the program runs the door waits and does nothing else. The interrupt vectors a
// DOS door puts back around a program have nothing to do on Linux: the program gets its
// own process and address space.
class LinuxProgramRunner : public ProgramRunner {
 public:
  LinuxProgramRunner(ScreenView* view, int terminalFd) : view_(view), terminalFd_(terminalFd) {}

  int Run(const std::string& nativePath, const std::vector<std::string>& arguments) override {
    // A NUL would cut a name or an argument short at exec: what ran would not be what
    // was asked for.
    if (nativePath.empty() || nativePath.find('\0') != std::string::npos) return -1;
    for (const std::string& a : arguments)
      if (a.find('\0') != std::string::npos) return -1;
    std::vector<std::string> args = arguments;
    args.insert(args.begin(), nativePath);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Prepared here: between fork and exec only async-signal-safe calls are allowed.
    char terminalPath[48] = "/dev/null";
    if (terminalFd_ >= 0)
      std::snprintf(terminalPath, sizeof terminalPath, "/proc/self/fd/%d", terminalFd_);

    // A started program reports nothing down this pipe: exec closes it. A program that
    // could not be started sends its errno, so the door knows without guessing from an
    // exit code.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old[kHeldCount] {};
    for (size_t i = 0; i < kHeldCount; ++i) sigaction(kHeldSignals[i], &ignore, &old[i]);
    bool foreground = terminalFd_ >= 0 && tcgetpgrp(terminalFd_) == getpgrp();

    if (view_) view_->Suspend();
    int result = Start(nativePath, argv, report, terminalPath);
    // A shell with job control makes its own process group the terminal's foreground
    // and normally gives it back; if it did not, the door takes it back, or its own
    // terminal would stop it at the next read.
    if (foreground && tcgetpgrp(terminalFd_) != getpgrp()) tcsetpgrp(terminalFd_, getpgrp());
    if (view_) view_->Resume();

    for (size_t i = 0; i < kHeldCount; ++i) sigaction(kHeldSignals[i], &old[i], nullptr);
    return result;
  }

 private:
  static int Start(const std::string& path, std::vector<char*>& argv, int report[2],
                   const char* streamPath) {
    pid_t child = fork();
    if (child < 0) {
      close(report[0]);
      close(report[1]);
      return -1;
    }
    if (child == 0) {
      // The door ignores SIGPIPE (a hung-up caller must not kill it) and an ignored
      // signal stays ignored across exec: give the program the defaults it expects.
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigemptyset(&dfl.sa_mask);
      sigaction(SIGPIPE, &dfl, nullptr);
      for (int sig : kHeldSignals) sigaction(sig, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      close(report[0]);
      // The terminal is opened again rather than shared: the door's own open of it does
      // not block, which most programs do not expect of their standard input.
      int streams = open(streamPath, O_RDWR | O_NOCTTY);
      if (streams < 0) streams = open("/dev/null", O_RDWR | O_NOCTTY);
      if (streams >= 0) {
        for (int fd = 0; fd <= 2; ++fd) dup2(streams, fd);
        if (streams > 2) close(streams);
      }
      execv(path.c_str(), argv.data());
      int err = errno;
      ssize_t ignored = write(report[1], &err, sizeof err);
      (void)ignored;
      _exit(127);
    }
    close(report[1]);
    int err = 0;
    ssize_t got = RetryOnEintr([&] { return read(report[0], &err, sizeof err); });
    close(report[0]);
    int status = 0;
    pid_t waited = WaitForProgram(child, status);
    if (got > 0 || waited != child) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Killed by a signal: reported the way a shell does, so it is never mistaken for
    // success.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
  }

  ScreenView* view_;
  int terminalFd_;
};

}  // namespace

std::unique_ptr<ProgramRunner> MakeLinuxProgramRunner(ScreenView* view, int terminalFd) {
  return std::make_unique<LinuxProgramRunner>(view, terminalFd);
}

}  // namespace zuro
