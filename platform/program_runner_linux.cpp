#include "platform/program_runner_linux.h"
#include "platform/system_call.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace zuro {

namespace {

// Signals the door ignores while the program has the terminal, and gives back to the
// program at their defaults: Ctrl-C and Ctrl-\ typed in the sysop's shell are the
// shell's; Ctrl-Z must never stop the door with the caller on the line; and the door,
// which has no business with the terminal meanwhile, must not be stopped for touching it.
constexpr int kHeldSignals[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};
constexpr size_t kHeldCount = sizeof kHeldSignals / sizeof kHeldSignals[0];

// While the program runs the door waits and does nothing else. The interrupt vectors a
// DOS door puts back around a program have nothing to do on Linux: the program gets its
// own process and address space.
class LinuxProgramRunner : public ProgramRunner {
 public:
  LinuxProgramRunner(ScreenView* view, int terminalFd) : view_(view), terminalFd_(terminalFd) {}

  int Run(const std::string& nativePath, const std::vector<std::string>& arguments) override {
    if (nativePath.empty() || nativePath.find('\0') != std::string::npos) return -1;
    std::vector<std::string> args = arguments;
    args.insert(args.begin(), nativePath);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Prepared here: between fork and exec only async-signal-safe calls are allowed.
    char terminalPath[48] = "/dev/null";
    if (terminalFd_ >= 0) std::snprintf(terminalPath, sizeof terminalPath, "/proc/self/fd/%d", terminalFd_);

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
    // A hang-up while the program runs only sets the door's stop flag; it goes on
    // waiting, and its poll ends the call once the program is back. A program stopped by
    // Ctrl-Z (one without job control of its own) is let go on: nobody could start it
    // again, and the caller would wait for ever.
    pid_t waited;
    for (;;) {
      waited = RetryOnEintr([&] { return waitpid(child, &status, WUNTRACED); });
      if (waited != child || !WIFSTOPPED(status)) break;
      kill(child, SIGCONT);
    }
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
