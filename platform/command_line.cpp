/*
 * Compares each argument after the program's name with the whole option words, case included, and
 * stops at the first match.
 */
#include "platform/command_line.h"

#include <string_view>

namespace zuro {

InfoRequest FindInfoRequest(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) break;
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return InfoRequest::Help;
    if (arg == "--version") return InfoRequest::Version;
  }
  return InfoRequest::None;
}

}  // namespace zuro
