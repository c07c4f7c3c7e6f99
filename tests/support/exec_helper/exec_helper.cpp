// exec_helper: a program for the kit to run in the middle of a call, as a door, a
// function-key macro or the sysop's shell would be run. It reports what it was given and
// does what the test asks, through its environment, so that its arguments stay exactly
// what the kit passed:
//   EXEC_HELPER_REPORT=FILE       writes one line per finding: "arg=" for each argument,
//                                 "cwd=", "fd0=" to "fd2=" (what its standard streams are),
//                                 "tty0=" and "canon0=" (standard input a terminal, and in
//                                 line mode), "fd<N>=open|closed" for EXEC_HELPER_FD=N,
//                                 "timeleft=" as read from EXEC_HELPER_EXITINFO, "line=" for
//                                 a line read with EXEC_HELPER_READ_LINE, "fds=" the open
//                                 descriptors (0,1,2,...), "sigblk=" the blocked signals'
//                                 mask in hex as the system shows it
//   EXEC_HELPER_EXITINFO=FILE     the caller's record; with EXEC_HELPER_TIMELEFT=N its
//                                 minutes left are rewritten to N, as a door does
//   EXEC_HELPER_SAY=TEXT          written to standard output first
//   EXEC_HELPER_READ_LINE=1       then reads one line from standard input
//   EXEC_HELPER_FD=N with EXEC_HELPER_SEND=TEXT  writes TEXT to descriptor N
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr long kTimeLeftOffset = 1293;  // u16 in EXITINFO.BBS

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string LinkOf(int fd) {
  char path[64], target[512];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(path, target, sizeof target - 1);
  if (n < 0) return "closed";
  target[n] = '\0';
  return target;
}

}  // namespace

int main(int argc, char** argv) {
  std::string report;
  for (int i = 1; i < argc; ++i) report += std::string("arg=") + argv[i] + "\n";
  char cwd[1024];
  report += std::string("cwd=") + (getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
  for (int fd = 0; fd <= 2; ++fd) report += "fd" + std::to_string(fd) + "=" + LinkOf(fd) + "\n";
  std::string openFds;
  for (int fd = 0; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) != -1) openFds += (openFds.empty() ? "" : ",") + std::to_string(fd);
  report += "fds=" + openFds + "\n";
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::string(line).rfind("SigBlk:", 0) == 0) {
        std::string mask = line + 7;
        while (!mask.empty() && (mask.front() == '\t' || mask.front() == ' ')) mask.erase(0, 1);
        while (!mask.empty() && mask.back() == '\n') mask.pop_back();
        report += "sigblk=" + mask + "\n";
      }
    std::fclose(status);
  }
  termios t{};
  bool tty = isatty(0) == 1;
  report += std::string("tty0=") + (tty ? "1" : "0") + "\n";
  if (tty && tcgetattr(0, &t) == 0)
    report += std::string("canon0=") + ((t.c_lflag & ICANON) ? "1" : "0") + "\n";

  std::string fdText = Env("EXEC_HELPER_FD");
  if (!fdText.empty()) {
    int fd = std::atoi(fdText.c_str());
    bool open = fcntl(fd, F_GETFD) != -1;
    report += "fd" + fdText + "=" + (open ? "open" : "closed") + "\n";
    std::string send = Env("EXEC_HELPER_SEND");
    if (open && !send.empty()) {
      ssize_t n = write(fd, send.data(), send.size());
      (void)n;
    }
  }

  std::string exitInfo = Env("EXEC_HELPER_EXITINFO");
  if (!exitInfo.empty()) {
    int fd = open(exitInfo.c_str(), O_RDWR);
    uint8_t b[2] = {};
    if (fd >= 0 && pread(fd, b, 2, kTimeLeftOffset) == 2) {
      report += "timeleft=" + std::to_string(b[0] | (b[1] << 8)) + "\n";
      std::string set = Env("EXEC_HELPER_TIMELEFT");
      if (!set.empty()) {
        int v = std::atoi(set.c_str());
        uint8_t w[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)};
        if (pwrite(fd, w, 2, kTimeLeftOffset) != 2) report += "write=failed\n";
      }
    } else {
      report += "timeleft=unreadable\n";
    }
    if (fd >= 0) close(fd);
  }

  std::string say = Env("EXEC_HELPER_SAY");
  if (!say.empty()) {
    ssize_t n = write(1, say.data(), say.size());
    (void)n;
  }
  if (Env("EXEC_HELPER_READ_LINE") == "1") {
    std::string line;
    char c;
    while (read(0, &c, 1) == 1 && c != '\n') line += c;
    report += "line=" + line + "\n";
  }

  std::string reportPath = Env("EXEC_HELPER_REPORT");
  if (!reportPath.empty()) {
    FILE* f = std::fopen(reportPath.c_str(), "w");
    if (f) {
      std::fputs(report.c_str(), f);
      std::fclose(f);
    }
  }
  return 0;
}
