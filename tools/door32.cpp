// door32 [--utf8] [--line stdio|handle|local] DROPFILE PROGRAM: runs a door of this kit
// for a host that hands doors a
// DOOR32.SYS drop file. It reads the file, lays out a RemoteAccess node for the call in a
// private temporary folder (the records a RemoteAccess host would leave), runs PROGRAM
// there with ZURO_DRIVES, RA and ZURO_COM1 set for it, waits, removes the folder and ends
// with the door's exit code. A drop file that is missing, short or wrong in any field is
// refused on standard error with exit code 1, and nothing is run.
//
// The caller's line: when the door's standard streams are a terminal, the host is
// bridging that terminal to the caller, whatever the drop file's comm type and handle say
// (hosts that run doors on a pty write a socket they keep, -1, or comm 0 for a remote
// caller), so the caller is on stdio, the handle is left alone, and that terminal is never
// the sysop's console. Otherwise comm 0 is a local call and the handle, inherited from the
// host, is the line: fd:N, with ,telnet when the comm type says raw telnet. --line forces
// the choice. --utf8 adds ,utf8 for callers whose terminals speak UTF-8. The hang-up and stop signals a host sends reach
// the door; the launcher itself waits for it to write its record back and end.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/life_cycle.h"
#include "platform/command_line.h"
#include "platform/fossil_linux.h"
#include "tools/lib/door32_sys.h"
#include "tools/lib/host_tree.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: door32 [--utf8] [--line stdio|handle|local] DROPFILE PROGRAM [ARGUMENTS...]\n"
    "Runs PROGRAM, a door for RemoteAccess 2.x hosts (gotmail, nomail), for a host that\n"
    "hands doors a DOOR32.SYS drop file. A RemoteAccess node for the call is laid out in a\n"
    "private temporary folder and removed afterwards; the exit code is the door's.\n"
    "The caller is on the door's standard streams when they are a terminal (a host that\n"
    "runs doors on a pty), else on the drop file's handle, or local for comm type 0.\n"
    "  --utf8          the caller's terminal speaks UTF-8 (not for AVATAR callers)\n"
    "  --line stdio    the caller is on the standard streams, whatever they are\n"
    "  --line handle   the caller is on the drop file's handle, even with a terminal\n"
    "  --line local    a local call: the sysop at this terminal, no caller on a line\n"
    "Exit code 1 with a message on standard error when DROPFILE cannot be used.\n";

volatile sig_atomic_t child = 0;

// The host's hang-up and stop signals are the door's to see: it writes its record back.
void Forward(int sig) {
  if (child > 0) kill(child, sig);
}

int Fail(const std::string& text) {
  std::cerr << "door32: " << text << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  zuro::InfoRequest info = zuro::FindInfoRequest(argc, argv);
  if (info == zuro::InfoRequest::Version) {
    std::cout << "door32, built on " << zuro::kKitVersionText << "\n";
    return 0;
  }
  if (info == zuro::InfoRequest::Help) {
    std::cout << kUsage;
    return 0;
  }
  int first = 1;
  bool utf8 = false;
  std::optional<zuro::Door32Line> forcedLine;
  for (; first < argc; ++first) {
    const std::string option = argv[first];
    if (option == "--utf8") {
      utf8 = true;
    } else if (option == "--line" && first + 1 < argc) {
      forcedLine = zuro::ParseDoor32Line(argv[++first]);
      if (!forcedLine) {
        std::cerr << "door32: --line " << zuro::EscapeControlBytes(argv[first])
                  << ": expected stdio, handle or local\n"
                  << kUsage;
        return 2;
      }
    } else {
      break;
    }
  }
  if (argc - first < 2) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string dropFile = argv[first];
  const std::string program = argv[first + 1];

  std::ifstream in(dropFile, std::ios::binary);
  if (!in) return Fail(dropFile + ": " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  std::optional<zuro::Door32Info> drop = zuro::ParseDoor32Sys(text.str(), error);
  if (!drop) return Fail(dropFile + ": " + error);
  std::optional<zuro::Door32Line> line =
      zuro::ChooseDoor32Line(*drop, forcedLine, isatty(0) == 1 && isatty(1) == 1, error);
  if (!line) return Fail(dropFile + ": " + error);
  if (*line == zuro::Door32Line::Handle && fcntl(drop->handle, F_GETFD) < 0)
    return Fail(dropFile + ": line 2 (comm or socket handle): descriptor " +
                std::to_string(drop->handle) +
                " is not open in the door's process: " + std::strerror(errno));
  if (access(program.c_str(), X_OK) != 0) return Fail(program + ": " + std::strerror(errno));
  if (drop->emulation == 2 && utf8)
    return Fail("--utf8 cannot serve an AVATAR caller (line 10 of " + dropFile + " is 2)");

  // The node is private to this call: other nodes' launchers make their own.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/door32-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return Fail(pattern + ": " + std::strerror(errno));
  const fs::path folder = pattern;

  zuro::NodeOptions options = zuro::Door32NodeOptions(*drop, *line, folder);
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  options.today = {static_cast<uint16_t>(local.tm_year + 1900),
                   static_cast<uint8_t>(local.tm_mon + 1), static_cast<uint8_t>(local.tm_mday),
                   static_cast<uint8_t>(local.tm_wday)};
  options.now = {static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                 static_cast<uint8_t>(local.tm_sec), 0};
  zuro::NodeTree tree;
  if (!zuro::MakeNodeTree(options, tree, error)) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    return Fail(error);
  }
  const std::string port = zuro::Door32PortSetting(*drop, *line, utf8);

  struct sigaction forward {};
  forward.sa_handler = Forward;
  sigemptyset(&forward.sa_mask);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &forward, nullptr);

  pid_t pid = fork();
  if (pid < 0) return Fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &plain, nullptr);
    setenv("ZURO_DRIVES", tree.drives.c_str(), 1);
    setenv("RA", tree.raDir.c_str(), 1);
    for (int n = 1; n <= 99; ++n) unsetenv(("ZURO_COM" + std::to_string(n)).c_str());
    if (!port.empty()) setenv("ZURO_COM1", port.c_str(), 1);
    if (chdir(tree.startDir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (int i = first + 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(program.c_str(), args.data());
    std::fprintf(stderr, "door32: %s: %s\n", program.c_str(), std::strerror(errno));
    _exit(127);
  }
  child = pid;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  child = 0;
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
