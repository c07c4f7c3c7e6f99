// What the fuzz targets share: the platform doubles of the tests installed once, a fresh
// kit for every input, a started session on the fake driver with the screen memory in a
// heap block of exactly 4000 bytes (so AddressSanitizer sees any write past it), a host
// node made once by the node generator and put back before every input, and the checks
// that hold after any input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/program_end.h"
#include "tests/support/fakes.h"

namespace zuro::fuzz {

// Stops the fuzzer with a message: an invariant the input broke.
[[noreturn]] void Fail(const std::string& what);
#define ZURO_FUZZ_CHECK(cond, what)                                    \
  do {                                                                 \
    if (!(cond)) ::zuro::fuzz::Fail(std::string(#cond ": ") + (what)); \
  } while (0)

using test::Doubles;

// The doubles, installed on first use; FreshKit gives them back as new.
Doubles& TestDoubles();

enum class Emulation { Plain, Ansi, Avatar };

// A fresh kit and doubles, the screen memory in its guarded block, the current directory
// a scratch directory mapped as drive C:.
void FreshKit();
// The kit fresh again and the fuzzer's own directory current: the end of every input.
void Finish();
// A session as DoorStart leaves it for a caller with this emulation, without host files:
// the device bound, the port open unless local, the first tick, the idle timer on.
void StartSession(Emulation emulation, bool local, bool statusLine);
// The window, cursor and stores of the output stages are inside their bounds.
void CheckOutputState(bool statusLine);

// Runs body and catches only a requested end of the program: anything else escaping
// (out_of_range, bad_alloc) is a fault the fuzzer must see. True when body ended by Halt
// or a run-time fault; how is then filled in.
bool RunUntilEnd(const std::function<void()>& body, ExitState* how = nullptr);

// The host node the reader targets run on: a multi-line host, the caller on node 1 over
// COM1. Every file is put back as the generator wrote it before each input.
struct HostNode {
  std::filesystem::path root;
  std::filesystem::path startDir;
};
const HostNode& Node();
// The node as generated, then the file `name` (a path relative to the node's root, as in
// the generator's list) replaced by data.
void ResetNode(const std::string& name, std::string_view data);
std::string ReadNative(const std::filesystem::path& path);

// A whole start of the door on the host node with one host file replaced: DoorInit,
// DoorStart (with its node message), the language's prompts, a security change with its
// LIMITS.RA lookup, the status pages, then the exit handler. Checks afterwards: an exit
// code that is 0 or a run-time fault, and on every way out after the session started the
// record written back whole and the activity file gone.
//
// shown, if given, is then written through the output pipeline (display codes that read
// host files), after prepare (if given) has set up the session.
void RunStartWithHostFile(const std::string& name, const uint8_t* data, size_t size,
                          std::string_view shown = {}, const std::function<void()>& prepare = {});

// Language prompts for the display codes to read: number, colour byte and text.
using PromptTexts = std::map<uint16_t, std::pair<uint8_t, std::string>>;
// A .RAL prompt file holding these prompts (every other number up to the highest empty),
// written in the current directory and opened as the caller's language.
void UsePrompts(const PromptTexts& prompts);
// The prompts in an input of lines: a line "P" + three digits + a colour byte + text is
// that prompt; every other line (with its line end) is added to rest.
PromptTexts ParsePromptLines(std::string_view input, std::string& rest);
// Text that reaches every prompt the display codes name by letter: yes/no, the date
// formats, "Nobody", the sexes, weekdays, and the months of the caller's dates and of
// today's.
extern const char* const kCodesNamingPrompts;

}  // namespace zuro::fuzz
