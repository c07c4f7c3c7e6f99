// share_probe: opens and appends to host files the way the kit does, for runs where the
// nodes lie on other machines (tools/nfs_test.sh):
//   share_probe open PATH ACCESS SHARE   opens PATH (r, w, rw; compat, denyall, denywrite,
//                                        denyread, denynone), prints the DOS result on a
//                                        line of its own, then holds the file open until
//                                        standard input ends or gives a line; exits 0
//   share_probe append PATH COUNT TAG    appends COUNT lines "TAG n ...", each opened,
//                                        written and closed as the host's log is; exits 1
//                                        when a line could not be written
//   share_probe program                  prints its own path as the kit names it (the
//                                        tests start it through links)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos_files.h"

namespace {

using zuro::DosAccess;
using zuro::DosShare;

bool ParseAccess(const std::string& text, DosAccess& access) {
  if (text == "r")
    access = DosAccess::Read;
  else if (text == "w")
    access = DosAccess::Write;
  else if (text == "rw")
    access = DosAccess::ReadWrite;
  else
    return false;
  return true;
}

bool ParseShare(const std::string& text, DosShare& share) {
  if (text == "compat")
    share = DosShare::Compatibility;
  else if (text == "denyall")
    share = DosShare::DenyAll;
  else if (text == "denywrite")
    share = DosShare::DenyWrite;
  else if (text == "denyread")
    share = DosShare::DenyRead;
  else if (text == "denynone")
    share = DosShare::DenyNone;
  else
    return false;
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: share_probe open PATH r|w|rw compat|denyall|denywrite|denyread|denynone\n"
               "       share_probe append PATH COUNT TAG\n"
               "       share_probe program\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "open" && argc == 5) {
    DosAccess access;
    DosShare share;
    if (!ParseAccess(argv[3], access) || !ParseShare(argv[4], share)) return Usage();
    zuro::DosFile file;
    uint16_t result = zuro::DosOpen(argv[2], access, share, file);
    std::printf("%u\n", static_cast<unsigned>(result));
    std::fflush(stdout);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) {
      // Standard input ended: let go at once.
    }
    return 0;
  }
  if (command == "append" && argc == 5) {
    long count = std::strtol(argv[3], nullptr, 10);
    std::string tag = argv[4];
    // A line the length of a door's log line.
    const std::string filler(40, '.');
    for (long i = 1; i <= count; ++i) {
      std::string line = tag + " " + std::to_string(i) + " " + filler + "\r\n";
      zuro::DosFile log;
      if (zuro::DosAppend(argv[2], log) != zuro::doserr::kOk) return 1;
      if (log.Write(line.data(), line.size()) != zuro::doserr::kOk) return 1;
      if (log.Close() != zuro::doserr::kOk) return 1;
    }
    return 0;
  }
  if (command == "program" && argc == 2) {
    std::printf("%s\n", zuro::DosProgramPath().c_str());
    return 0;
  }
  return Usage();
}
