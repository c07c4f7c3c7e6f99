/*
 * Sets up, runs and checks a single fuzz input against process-wide test doubles, a scratch
 * directory and a generated host node. FreshKit must come first: it renews the doubles and the
 * screen memory and maps drive C:, and StartSession or RunStartWithHostFile builds on that.
 * RunStartWithHostFile drives a whole door run on the node, while UsePrompts and ParsePromptLines
 * turn input into a prompt file for the display codes. Finish ends an input by resetting the kit
 * and restoring the starting directory. The doubles, the node's bytes and the directories outlive
 * an input, so whatever an input changes in them has to be put back explicitly.
 */
#include "tests/fuzz/fuzz_kit.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "kit/console/status_line.h"
#include "kit/door_device.h"
#include "kit/kit.h"
#include "kit/life_cycle.h"
#include "kit/link/com.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/session/language.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/program_end.h"
#include "platform/text_stream.h"
#include "tests/support/fresh_start.h"
#include "tests/support/session_state.h"
#include "tests/support/writable_state.h"
#include "tools/lib/host_tree.h"

namespace zuro::fuzz {

namespace fs = std::filesystem;

// Ends with abort, so the fuzzer sees a crash and keeps the input; stderr is flushed first because
// abort need not do it.
void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  abort();
}

namespace {

// The screen memory in a block of its own, exactly the screen's size.
uint8_t* GuardedScreen() {
  // Static, so the address is the same for every input; CheckOutputState compares the kit's screen
  // pointer with it.
  static std::unique_ptr<uint8_t[]> block(new uint8_t[kScreenBytes]);
  return block.get();
}

// The scratch directory of this process. A fuzzer ends with _exit, which runs no clean-up,
// so each process first removes those of processes that are gone.
fs::path Scratch() {
  static fs::path dir = [] {
    const fs::path tmp = fs::temp_directory_path();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tmp, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("zuro-fuzz-", 0) != 0) continue;
      // The prefix "zuro-fuzz-" is 10 characters, so the process number starts at offset 10; a
      // name without digits there gives 0.
      long pid = std::strtol(name.c_str() + 10, nullptr, 10);
      // Signal 0 only asks whether the process exists. ESRCH alone proves it gone: a process of
      // another user fails with EPERM and keeps its directory. Zero and negative numbers would
      // address process groups, hence the test for pid > 0.
      if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        fs::remove_all(entry.path(), ec);
    }
    fs::path made = tmp / ("zuro-fuzz-" + std::to_string(getpid()));
    // A directory under our own number can only be left from an earlier process with the same
    // number; the loop kept it because that number is alive again.
    fs::remove_all(made, ec);
    if (!fs::create_directories(made, ec)) Fail("no scratch directory " + made.string());
    return made;
  }();
  return dir;
}

// Where the fuzzer was started: it reads its corpus by relative names between inputs.
const fs::path& HomeDir() {
  // Fixed at the first call, which must therefore happen before anything changes the current
  // directory.
  static const fs::path home = fs::current_path();
  return home;
}

// The doubles as new, for the platform.
Platform FreshDoubles() {
  Doubles& d = TestDoubles();
  d.bios = test::FakeBios{};
  d.clock = test::FakeClock{};
  d.keyboard.keys.clear();
  // Targets install their own callbacks here and in onRelease; one left over would act on the next
  // input.
  d.keyboard.onEmptyRead = nullptr;
  d.fossil = test::FakeFossil{};
  d.multitasker.releases = 0;
  d.multitasker.sleeps.clear();  // one input's waits, not every input's since the start
  d.multitasker.onRelease = nullptr;
  d.multitasker.bios = &d.bios;
  d.programs.runs.clear();
  return d.Services();
}

// Reloads the map only when the root changes. It also clears RA then, so a caller that needs RA
// must set it after this call.
void MapDrive(const fs::path& root) {
  static fs::path mapped;
  if (mapped != root) {
    setenv("ZURO_DRIVES", ("C=" + root.string()).c_str(), 1);
    unsetenv("RA");
    ReloadDriveMap();
    mapped = root;
  }
}

}  // namespace

Doubles& TestDoubles() {
  // Never deleted, so the doubles stay valid for whatever still uses them while the process exits.
  static Doubles* doubles = new Doubles;
  return *doubles;
}

void FreshKit() {
  (void)HomeDir();
  test::FreshKitAndPlatform(FreshDoubles());
  UseScreenMemory(GuardedScreen());
  ResetConsole();
  fs::path dir = Scratch() / "C";
  // The directory is made once and not emptied between inputs, so a target must write each file it
  // relies on.
  static bool made = false;
  if (!made) {
    fs::create_directories(dir);
    made = true;
  }
  MapDrive(dir);
  fs::current_path(dir);
}

void StartSession(Emulation emulation, bool local, bool statusLine) {
  // Avatar sets both emulation flags, Ansi only the first and Plain neither.
  test::StartSessionState(emulation != Emulation::Plain, emulation == Emulation::Avatar, local);
  Set(test::Writable(ExitInfo()), exitinfo::StatusLine, static_cast<uint8_t>(statusLine ? 1 : 10));
  // The blank page, as the mail doors show it: it never changes by itself, so whatever
  // changes in its rows was written there by someone else.
  if (statusLine) ShowStatusLine(18);
  ZURO_FUZZ_CHECK(Console().windowBottom == (statusLine ? 23 : kScreenRows), "status line window");
  // Forgets the driver calls made while the session was set up, so that a target sees only its
  // own.
  TestDoubles().fossil.calls.clear();
}

void CheckOutputState(bool statusLine) {
  const ConsoleState& con = Console();
  ZURO_FUZZ_CHECK(con.windowLeft >= 1 && con.windowLeft <= con.windowRight, "window left");
  ZURO_FUZZ_CHECK(con.windowTop >= 1 && con.windowTop <= con.windowBottom, "window top");
  ZURO_FUZZ_CHECK(con.windowRight <= kScreenColumns, "window right");
  ZURO_FUZZ_CHECK(con.windowBottom <= (statusLine ? 23 : kScreenRows), "window bottom");
  // The window counts from 1 and the cursor from 0: a window over columns 10 to 20 allows cursor
  // columns 9 to 19.
  ZURO_FUZZ_CHECK(con.cursorColumn >= con.windowLeft - 1 && con.cursorColumn <= con.windowRight - 1,
                  "cursor column outside the window");
  ZURO_FUZZ_CHECK(con.cursorRow >= con.windowTop - 1 && con.cursorRow <= con.windowBottom - 1,
                  "cursor row outside the window");
  ZURO_FUZZ_CHECK(ScreenMemory() == GuardedScreen(), "screen memory moved");
  const LocalEmulationState& em = LocalEmulationStateOf();
  ZURO_FUZZ_CHECK(em.AvatarBuf.size() <= kAvatarPatternCommandMax, "AVATAR command store");
  ZURO_FUZZ_CHECK(em.paramIndex <= kAnsiParameters + 1, "ANSI parameter store");
  ZURO_FUZZ_CHECK(em.savedColumn >= 1 && em.savedColumn <= kScreenColumns, "saved column");
  ZURO_FUZZ_CHECK(em.savedRow >= 1 && em.savedRow <= kScreenRows, "saved row");
  const KeyboardState& kb = KeyboardStateOf();
  ZURO_FUZZ_CHECK(kb.LocalKeys.size() <= kKeyBufferSize, "local key buffer");
  ZURO_FUZZ_CHECK(kb.RemoteKeys.size() <= kKeyBufferSize, "remote key buffer");
  for (TextStream* s : {&StdOut(), &StdIn()}) {
    ZURO_FUZZ_CHECK(s->bufPos <= kStreamBufferSize && s->bufEnd <= kStreamBufferSize,
                    "stream buffer");
  }
}

void Finish() {
  ResetKit();
  fs::current_path(HomeDir());
}

// When body returns normally the result is false and how keeps its old value, so callers give it a
// sensible start.
bool RunUntilEnd(const std::function<void()>& body, ExitState* how) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    if (how) *how = end.state;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// The host node.

namespace {

struct NodeImage {
  HostNode node;
  std::map<std::string, std::string> files;  // relative path -> bytes as generated
};

// Generates the node once per process and keeps each file's bytes in memory, from which ResetNode
// restores them.
NodeImage& Image() {
  static NodeImage* image = [] {
    auto* img = new NodeImage;
    NodeOptions o;
    o.dir = Scratch() / "node";
    o.multiLine = true;
    o.node = 1;
    o.lines = 3;
    o.local = false;
    o.comPort = 1;
    o.emulation = CallerEmulation::Avatar;
    // A fixed date and time keep the generated files independent of the day the fuzzer runs, so a
    // saved input replays alike.
    o.today = DosDate{1996, 3, 5, 2};
    o.now = DosTime{14, 3, 27, 50};
    NodeTree tree;
    std::string error;
    if (!MakeNodeTree(o, tree, error)) Fail("node generator: " + error);
    img->node.root = fs::canonical(tree.root);
    img->node.startDir = fs::canonical(tree.startDir);
    for (const std::string& name : tree.files) img->files[name] = ReadNative(img->node.root / name);
    return img;
  }();
  return *image;
}

void WriteNative(const fs::path& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadNative(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const HostNode& Node() { return Image().node; }

void ResetNode(const std::string& name, std::string_view data) {
  NodeImage& img = Image();
  const fs::path& root = img.node.root;
  // Whatever the last run left (log, activity file, a new node message) goes.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string rel = fs::relative(entry.path(), root).string();
    if (!img.files.count(rel)) fs::remove(entry.path());
  }
  // Rewrites every generated file, since a run may have changed any of them; the replacement comes
  // last so that it is not overwritten.
  for (const auto& [rel, bytes] : img.files) WriteNative(root / rel, bytes);
  if (!name.empty()) {
    fs::create_directories((root / name).parent_path());
    WriteNative(root / name, data);
  }
}

void RunStartWithHostFile(const std::string& name, const uint8_t* data, size_t size,
                          std::string_view shown, const std::function<void()>& prepare) {
  FreshKit();
  const HostNode& node = Node();
  ResetNode(name, std::string_view(reinterpret_cast<const char*>(data), size));
  MapDrive(node.root);
  // Has to follow MapDrive, which removes RA when it maps a new root.
  setenv("RA", "C:\\", 1);
  fs::current_path(node.startDir);
  // The sysop answers any prompt at once.
  TestDoubles().keyboard.Type(std::string(8, '\r'));

  const fs::path exitInfoPath = node.startDir / "EXITINFO.BBS";
  // Taken after ResetNode, so it is the input's own size when the input replaces EXITINFO.BBS.
  const size_t sizeBefore = fs::exists(exitInfoPath) ? fs::file_size(exitInfoPath) : 0;
  ExitState how;
  RunUntilEnd(
      [&] {
        DoorInit();
        DoorStart();
        for (uint16_t n : DefaultPromptNumbers()) (void)LangPrompt(n);
        uint16_t count = LanguageStateOf().PromptCount;
        // Numbers on both sides of the valid range. With no prompts, count - 1 wraps to 65535,
        // which is tried too.
        for (uint16_t n : {uint16_t{0}, static_cast<uint16_t>(count - 1), count,
                           static_cast<uint16_t>(count + 1), uint16_t{0xFFFF}})
          (void)LangPrompt(n);
        for (uint16_t level :
             {uint16_t{0}, uint16_t{100}, static_cast<uint16_t>(size), uint16_t{0xFFFF}})
          SetSecurityLevel(level);
        // Ends on page 10, which leaves the full window, so the check below is made without a
        // status line.
        for (uint8_t page = 1; page <= 10; ++page) ShowStatusLine(page);
        CheckOutputState(false);
        if (prepare) prepare();
        if (!shown.empty()) Write(shown);
        CheckOutputState(false);
      },
      &how);
  // Both flags are read before the exit handler runs, so they tell how far the door itself came.
  bool started = CallStateOf().SessionStarted;
  bool read = ExitInfoStateOf().ExitInfoRead;
  // Starts as the body's result, so that is what gets judged when the exit handler simply returns.
  ExitState final = how;
  // The exit handler as the door's runner calls it; an end inside it sets the code.
  RunUntilEnd([&] { DoorExitHandler(how); }, &final);
  final.fault = final.fault || how.fault;
  // A code other than 0 is accepted only after a fault in the body; one that first arises in the
  // exit handler fails here.
  ZURO_FUZZ_CHECK(final.exitCode == 0 || how.fault, "exit code " + std::to_string(final.exitCode));
  if (started && read) {
    ZURO_FUZZ_CHECK(ExitInfoStateOf().ExitInfoWritten, "the record was not written back");
    std::string onDisk = ReadNative(exitInfoPath);
    // A record shorter than the full size must have grown to it, and a longer file must keep its
    // length.
    ZURO_FUZZ_CHECK(onDisk.size() == std::max<size_t>(sizeBefore, ExitInfoRecord::kSize),
                    "EXITINFO.BBS is " + std::to_string(onDisk.size()) + " bytes");
    ZURO_FUZZ_CHECK(
        std::string_view(onDisk).substr(0, ExitInfoRecord::kSize) ==
            std::string_view(reinterpret_cast<const char*>(ExitInfoStateOf().ExitInfo.bytes.data()),
                             ExitInfoRecord::kSize),
        "the record on disk is not the one in memory");
    // The node's activity file, by its exact name; a log that a changed CONFIG.RA names
    // like one holds log lines, which begin with "> ".
    const std::string activity = "userdoes." + std::to_string(CallStateOf().NodeNumber);
    for (const auto& entry : fs::recursive_directory_iterator(node.root)) {
      std::string file = entry.path().filename().string();
      for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      ZURO_FUZZ_CHECK(file != activity || ReadNative(entry.path()).rfind("> ", 0) == 0,
                      "activity file left: " + entry.path().string());
    }
  }
  Finish();
}

// ---------------------------------------------------------------------------------------
// Prompts.

const char* const kCodesNamingPrompts =
    "\x06X\x06Y\x06Z\x06"
    "0\x06"
    "1\x06"
    "2\x06"
    "8\x06;\x06(\x06=\x06<\x06>\x06'"
    "\x06"
    "F\x06"
    "4\x06"
    "5\x06"
    "6\x0BG\x0BS\x0BJ";

void UsePrompts(const PromptTexts& prompts) {
  LanguageState& l = test::Writable(LanguageStateOf());
  l.PromptFile = DosFile{};
  l.PromptCount = 0;
  if (prompts.empty()) return;
  // The map is ordered, so rbegin holds the highest number. One more is counted: with 12 as the
  // highest, count is 13 and prompt 13 is empty.
  const uint16_t count = static_cast<uint16_t>(std::min(prompts.rbegin()->first + 1, 0xFFFF));
  std::string body;
  std::string header;
  auto put16 = [&](uint16_t v) {
    header.push_back(static_cast<char>(v & 0xFF));
    header.push_back(static_cast<char>(v >> 8));
  };
  put16(count);
  // Two bytes of count, then a two-byte pointer for each prompt: with 13 prompts the first text
  // starts at offset 28.
  const size_t start = 2 + 2 * static_cast<size_t>(count);
  for (uint16_t n = 1; n <= count; ++n) {
    // Offsets beyond what a stored pointer reaches are cut off: the prompts there are empty.
    const size_t offset = std::min<size_t>(start + body.size(), 0xFE00);
    put16(RalOffsetToPointer(static_cast<uint16_t>(offset)));
    if (start + body.size() >= 0xFE00) continue;
    auto it = prompts.find(n);
    // A prompt is its colour byte and then its text, with no length or end mark; a missing number
    // gets just a colour byte of 0.
    body.push_back(static_cast<char>(it == prompts.end() ? 0 : it->second.first));
    if (it != prompts.end()) body += it->second.second;
  }
  WriteNative(fs::current_path() / "FUZZ.RAL", header + body);
  // Opened by its bare DOS name, so the current directory must lie on the mapped drive, as
  // FreshKit leaves it.
  if (DosOpen("FUZZ.RAL", DosAccess::Read, DosShare::DenyNone, l.PromptFile) != doserr::kOk)
    Fail("the prompt file does not open");
  // Set only once the file is open, so a count above 0 goes with an open prompt file.
  l.PromptCount = count;
}

PromptTexts ParsePromptLines(std::string_view input, std::string& rest) {
  PromptTexts prompts;
  rest.clear();
  while (!input.empty()) {
    size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    // Five characters are the least: "P012", a colour byte and an empty text. Anything shorter
    // goes to rest.
    bool prompt = line.size() >= 5 && line[0] == 'P';
    for (size_t i = 1; prompt && i < 4; ++i) prompt = line[i] >= '0' && line[i] <= '9';
    if (prompt) {
      const auto number = static_cast<uint16_t>(std::stoi(std::string(line.substr(1, 3))));
      // P000 is dropped and does not reach rest either. A number given twice keeps its last line,
      // and text past 255 characters is cut.
      if (number > 0)
        prompts[number] = {static_cast<uint8_t>(line[4]), std::string(line.substr(5, 255))};
    } else {
      rest.append(line);
      // A last line without a line end gets none added, so rest holds exactly the bytes of the
      // input's other lines.
      if (end != std::string_view::npos) rest.push_back('\n');
    }
  }
  return prompts;
}

}  // namespace zuro::fuzz
