// door32 [--utf8] [--line stdio|handle|local] DROPFILE PROGRAM: runs a door of this kit
// for a host that hands doors a DOOR32.SYS drop file. It reads the file, lays out a
// RemoteAccess node for the call in a private temporary folder (the records a RemoteAccess
// host would leave), runs PROGRAM there with ZURO_DRIVES, RA and ZURO_COM1 set for it,
// waits, removes the folder and ends with the door's exit code. A drop file that is
// missing, short or wrong in any field is refused on standard error with exit code 1,
// naming the line, and nothing is run.
//
// The caller's line: when the door's standard streams are a terminal, the host is
// bridging that terminal to the caller, whatever the drop file's comm type and handle say
// (hosts that run doors on a pty write a socket they keep, -1, or comm 0 for a remote
// caller), so the caller is on stdio, the handle is left alone, and that terminal is never
// the sysop's console. Otherwise comm 0 is a local call and the handle, inherited from the
// host, is the line: fd:N, with ,telnet when the comm type says raw telnet. --line forces
// the choice. --utf8 adds ,utf8 for callers whose terminals speak UTF-8.
//
// The hang-up and stop signals a host sends (HUP, TERM, INT, QUIT) are held back from the
// launcher's first instruction and reach the door, which is started with them still held
// and lets them through itself once it can end cleanly; the launcher waits for the door to
// write its record back and end. The node's folder is removed on every way out the
// launcher survives; a folder whose launcher and door are both gone (a launcher killed
// with SIGKILL) is removed by the next door32 that runs in the same TMPDIR.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "english_ral.h"
#include "kit/life_cycle.h"
#include "platform/command_line.h"
#include "platform/program_end.h"
#include "tools/lib/door32_sys.h"
#include "tools/lib/host_tree.h"

namespace {

namespace fs = std::filesystem;

// Before anything else runs, static constructors included: a host may send its stop
// signal the moment it has started the launcher.
__attribute__((constructor(101))) void HoldStopSignalsAtOnce() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaddset(&stops, sig);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
}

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

// The node folders of this launcher: "door32-" and six characters of mkdtemp.
constexpr const char* kFolderPrefix = "door32-";
// Inside each: who owns it, "launcher-pid door-pid", for a later run to tell a stale one.
constexpr const char* kOwnersFile = "door32.pids";

// The message is quoted on the sysop's terminal: a bad drop file or path must not work it.
int Fail(const std::string& text) {
  std::fprintf(stderr, "door32: %s\n", zuro::EscapeControlBytes(text).c_str());
  return 1;
}

bool Alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// Removes the node folders in tmp that a launcher killed without warning left behind:
// ours (same owner), whose launcher and door have both gone. A folder without its owners
// file is one whose launcher died before it could write it, or one still being made: it
// is left alone until it is an hour old.
void RemoveStaleFolders(const std::string& tmp) {
  DIR* dir = opendir(tmp.c_str());
  if (dir == nullptr) return;
  const std::string prefix = kFolderPrefix;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = tmp + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    std::ifstream owners(path + "/" + kOwnersFile);
    long launcher = 0, door = 0;
    if (owners >> launcher) {
      owners >> door;
      if (Alive(static_cast<pid_t>(launcher)) || Alive(static_cast<pid_t>(door))) continue;
    } else if (std::time(nullptr) - st.st_mtime < 3600) {
      continue;
    }
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  closedir(dir);
}

bool WriteOwners(const fs::path& folder, pid_t door) {
  const std::string text =
      std::to_string(getpid()) + " " + std::to_string(static_cast<long>(door)) + "\n";
  int fd = open((folder / kOwnersFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && written;
}

// The door's environment: the launcher's, with the node's drives and system directory
// and the caller's line as the only COM port (any ZURO_COM1 to ZURO_COM99 of the host's
// taken away), each setting once.
std::vector<std::string> DoorEnvironment(const std::string& drives, const std::string& raDir,
                                         const std::string& port) {
  auto replaced = [](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name == "ZURO_DRIVES" || name == "RA" || name == "ZURO_COM1") return true;
    if (name.size() < 9 || name.size() > 10 || name.substr(0, 8) != "ZURO_COM") return false;
    const std::string_view n = name.substr(8);  // 1 to 99, as written by a host
    return n[0] >= '1' && n[0] <= '9' && (n.size() == 1 || (n[1] >= '0' && n[1] <= '9'));
  };
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e)
    if (!replaced(*e)) out.emplace_back(*e);
  out.push_back("ZURO_DRIVES=" + drives);
  out.push_back("RA=" + raDir);
  if (!port.empty()) out.push_back("ZURO_COM1=" + port);
  return out;
}

// Starts the door without copying the launcher: the child shares the launcher's memory
// (which waits) until its exec, and does nothing but set its signal mask, change into
// the start directory and exec (the launcher sets no signal handler that could run in
// it). A start directory it cannot enter ends it with 126, as a shell would; an exec that
// fails leaves its errno in execError. -1 when no process could be made (errno in
// execError).
pid_t StartDoor(const char* program, char* const* args, char* const* env, const char* dir,
                const sigset_t& mask, int& execError) {
  volatile int* failed = &execError;
  const pid_t pid = vfork();
  if (pid == 0) {
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (chdir(dir) != 0) _exit(126);
    execve(program, args, env);
    *failed = errno;
    _exit(127);
  }
  if (pid < 0) execError = errno;
  return pid;
}

// What kind of thing a descriptor is, for a refusal.
std::string KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return "a regular file";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISCHR(st.st_mode)) return "a character device that is no terminal";
  return "no socket";
}

// The drop file's handle must be a line the host handed over: open, not one of the
// launcher's own (those are all close-on-exec), and a socket, pty or tty.
std::optional<std::string> HandleProblem(int handle) {
  int flags = fcntl(handle, F_GETFD);
  if (flags < 0)
    return "descriptor " + std::to_string(handle) +
           " is not open in the door's process: " + std::strerror(errno);
  if ((flags & FD_CLOEXEC) != 0)
    return "descriptor " + std::to_string(handle) +
           " was not handed over by the host (it is door32's own)";
  struct stat st {};
  if (fstat(handle, &st) != 0)
    return "descriptor " + std::to_string(handle) + ": " + std::strerror(errno);
  if (S_ISSOCK(st.st_mode) || (S_ISCHR(st.st_mode) && isatty(handle) == 1)) return std::nullopt;
  return "descriptor " + std::to_string(handle) + " is " + KindOf(st) +
         ", not a socket, pty or tty";
}

// Reads the drop file whole. It is opened so that nothing can hold the launcher there: a
// FIFO or a device left where DOOR32.SYS should be would otherwise wait for a writer for
// good, and the host's caller with it; only a regular file is a drop file.
std::optional<std::string> ReadDropFile(const std::string& path, std::string& text) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::string(std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool isDir = S_ISDIR(st.st_mode);
    close(fd);
    return std::string(isDir ? "is a directory, not a drop file" : "is not a regular file");
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      return std::string(std::strerror(err));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version are door32's where its own arguments go (its options, the drop
  // file, the program); after the program every argument is the door's.
  int ownArguments = 1;
  while (ownArguments < argc) {
    const std::string_view option = argv[ownArguments];
    if (option == "--utf8")
      ownArguments += 1;
    else if (option == "--line")
      ownArguments += 2;
    else
      break;
  }
  zuro::InfoRequest info = zuro::FindInfoRequest(std::min(argc, ownArguments + 2), argv);
  if (info == zuro::InfoRequest::Version) {
    std::printf("door32, built on %s\n", std::string(zuro::kKitVersionText).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (info == zuro::InfoRequest::Help) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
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
        std::fprintf(stderr, "door32: --line %s: expected stdio, handle or local\n%s",
                     zuro::EscapeControlBytes(argv[first]).c_str(), kUsage);
        return 2;
      }
    } else {
      break;
    }
  }
  if (argc - first < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string dropFile = argv[first];
  // Resolved here: the door is started from inside the node's folder.
  std::error_code ec;
  const fs::path program = fs::absolute(argv[first + 1], ec);

  std::string text;
  if (std::optional<std::string> problem = ReadDropFile(dropFile, text))
    return Fail(dropFile + ": " + *problem);
  // closed before any handle is looked at, and long before the door starts
  std::string error;
  std::optional<zuro::Door32Info> drop = zuro::ParseDoor32Sys(text, error);
  if (!drop) return Fail(dropFile + ": " + error);
  std::optional<zuro::Door32Line> line =
      zuro::ChooseDoor32Line(*drop, forcedLine, isatty(0) == 1 && isatty(1) == 1, error);
  if (!line) return Fail(dropFile + ": " + error);
  if (*line == zuro::Door32Line::Handle)
    if (std::optional<std::string> problem = HandleProblem(drop->handle))
      return Fail(dropFile + ": line 2 (comm or socket handle): " + *problem);
  struct stat programStat {};
  if (ec || stat(program.c_str(), &programStat) != 0)
    return Fail(std::string(argv[first + 1]) + ": " + std::strerror(ec ? ec.value() : errno));
  if (!S_ISREG(programStat.st_mode) || access(program.c_str(), X_OK) != 0)
    return Fail(std::string(argv[first + 1]) + ": " +
                (S_ISDIR(programStat.st_mode)    ? std::string("is a directory, not a door program")
                 : !S_ISREG(programStat.st_mode) ? std::string("is not a door program")
                                                 : std::string(std::strerror(errno))));
  if (drop->emulation == 2 && utf8)
    return Fail("--utf8 cannot serve an AVATAR caller (line 10 of " + dropFile + " is 2)");

  // The node is private to this call: other nodes' launchers make their own.
  const std::string tmp = zuro::Door32TempDir().string();
  std::string pattern = tmp + "/" + kFolderPrefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    const int err = errno;
    RemoveStaleFolders(tmp);  // they may be what fills it
    return Fail(pattern + ": " + std::strerror(err));
  }
  const fs::path folder = pattern;
  // From here on every way out removes the folder.
  auto failInFolder = [&](const std::string& why) {
    fs::remove_all(folder, ec);
    RemoveStaleFolders(tmp);
    return Fail(why);
  };
  if (!WriteOwners(folder, 0))
    return failInFolder((folder / kOwnersFile).string() + ": cannot be written");

  zuro::NodeOptions options = zuro::Door32NodeOptions(*drop, *line, folder);
  zuro::SetCallTimeToNow(options);
  options.englishRal = {reinterpret_cast<const char*>(kEnglishRalBytes), kEnglishRalSize};
  zuro::NodeTree tree;
  if (!zuro::MakeNodeTree(options, tree, error)) return failInFolder(error);
  const std::string port = zuro::Door32PortSetting(*drop, *line, utf8);

  // The launcher takes its signals by waiting for them, the door's end among them: a
  // signal is never lost between the door's start and the wait.
  // A host may leave SIGCHLD ignored, which would reap the door before it is waited for.
  signal(SIGCHLD, SIG_DFL);
  sigset_t watched;
  sigemptyset(&watched);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGCHLD}) sigaddset(&watched, sig);
  sigprocmask(SIG_BLOCK, &watched, nullptr);

  // The door is started in the node's start directory with the launcher's signal mask but
  // SIGCHLD: the stop signals stay held, the door lets them through once it can end cleanly.
  std::vector<std::string> arguments = {program.string()};
  for (int i = first + 2; i < argc; ++i) arguments.push_back(argv[i]);
  std::vector<char*> args;
  for (std::string& a : arguments) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> settings = DoorEnvironment(tree.drives, tree.raDir, port);
  std::vector<char*> env;
  for (std::string& e : settings) env.push_back(e.data());
  env.push_back(nullptr);
  sigset_t doorMask;
  sigprocmask(SIG_BLOCK, nullptr, &doorMask);
  sigdelset(&doorMask, SIGCHLD);
  int execError = 0;
  const pid_t pid = StartDoor(program.c_str(), args.data(), env.data(), tree.startDir.c_str(),
                              doorMask, execError);
  if (pid < 0 || execError != 0) {
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    fs::remove_all(folder, ec);
    if (pid < 0) return Fail(std::string("cannot start the door: ") + std::strerror(execError));
    std::fprintf(stderr, "door32: %s: %s\n", zuro::EscapeControlBytes(program.string()).c_str(),
                 std::strerror(execError));
    return 127;
  }
  WriteOwners(folder, pid);
  // Folders that killed launchers left are looked for while the door starts, not before:
  // ours is owned by two live processes by now.
  RemoveStaleFolders(tmp);
  int status = 0;
  for (;;) {
    int sig = sigwaitinfo(&watched, nullptr);
    if (sig == SIGCHLD || sig < 0) {
      pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) break;
      continue;
    }
    // The host's hang-up and stop signals are the door's to see: it writes its record back.
    kill(pid, sig);
  }
  fs::remove_all(folder, ec);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
