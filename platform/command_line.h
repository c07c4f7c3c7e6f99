// The programs' own command line. A door takes no arguments of its own and ignores what a
// host passes (a node number, a drop file's path): only --help and --version mean
// something, answered on standard output before anything else is touched.
#pragma once

namespace zuro {

enum class InfoRequest { None, Help, Version };

// --help (or -h) or --version among the arguments; the first one given wins.
InfoRequest FindInfoRequest(int argc, char** argv);

}  // namespace zuro
