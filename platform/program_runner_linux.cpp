#include "platform/program_runner_linux.h"
#include "platform/system_call.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace zuro {

namespace {

// While the program runs the door waits and does nothing else. The interrupt vectors a
// DOS door puts back around a program, and the memory block it shrinks to make room for
// one, have nothing to do on Linux: the program gets its own process and address space.
class LinuxProgramRunner : public ProgramRunner {
 public:
  explicit LinuxProgramRunner(ScreenView* view) : view_(view) {}

  int Exec(const std::string& nativePath, std::string_view parameters) override {
    if (nativePath.empty() || nativePath.find('\0') != std::string::npos) return -1;
    std::vector<std::string> args = SplitParameters(parameters);
    args.insert(args.begin(), nativePath);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // A started program reports nothing down this pipe: exec closes it. A program that
    // could not be started sends its errno, so the door knows without guessing from an
    // exit code.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;

    // Ctrl-C and Ctrl-\ typed at the sysop's terminal belong to the program (the sysop's
    // shell, say), not to the door waiting for it: the door ignores them meanwhile.
    struct sigaction ignore {}, oldInt {}, oldQuit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    if (view_) view_->Suspend();
    int result = Run(nativePath, argv, report);
    if (view_) view_->Resume();

    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return result;
  }

 private:
  static int Run(const std::string& path, std::vector<char*>& argv, int report[2]) {
    pid_t child = fork();
    if (child < 0) {
      close(report[0]);
      close(report[1]);
      return -1;
    }
    if (child == 0) {
      // Only async-signal-safe calls from here to exec. The door ignores SIGPIPE (a
      // hung-up caller must not kill it) and an ignored signal stays ignored across exec:
      // give the program the defaults it expects.
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigemptyset(&dfl.sa_mask);
      sigaction(SIGPIPE, &dfl, nullptr);
      sigaction(SIGINT, &dfl, nullptr);
      sigaction(SIGQUIT, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      close(report[0]);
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
    // waiting, and its poll ends the call once the program is back.
    pid_t waited = RetryOnEintr([&] { return waitpid(child, &status, 0); });
    if (got > 0 || waited != child) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Killed by a signal: reported the way a shell does, so it is never mistaken for
    // success.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
  }

  ScreenView* view_;
};

}  // namespace

std::vector<std::string> SplitParameters(std::string_view parameters) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < parameters.size()) {
    while (i < parameters.size() && (parameters[i] == ' ' || parameters[i] == '\t')) ++i;
    size_t start = i;
    while (i < parameters.size() && parameters[i] != ' ' && parameters[i] != '\t') ++i;
    if (i > start) args.emplace_back(parameters.substr(start, i - start));
  }
  return args;
}

std::unique_ptr<ProgramRunner> MakeLinuxProgramRunner(ScreenView* view) {
  return std::make_unique<LinuxProgramRunner>(view);
}

}  // namespace zuro
