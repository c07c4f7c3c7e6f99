// The display codes as the caller and the sysop see them: every stream is written whole,
// byte by byte and split at every point, in each emulation it concerns, over the fake
// driver and the real screen memory.
#include "kit/display/control_codes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kit/display/display_file.h"
#include "kit/kit.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/session/language.h"
#include "kit/session/records.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/program_end.h"
#include "tests/kit/output/output_fixture.h"
#include "tests/support/program_ends.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

const std::string kEsc = "\x1B";

// A prompt file holding these prompts (colour byte, text); every other number up to the
// highest is empty, and two empty prompts more close the file.
std::string BuildRal(const std::map<uint16_t, std::pair<uint8_t, std::string>>& prompts) {
  const uint16_t count = static_cast<uint16_t>(prompts.rbegin()->first + 2);
  std::string body;
  std::vector<uint16_t> starts;
  const size_t header = 2 + 2 * static_cast<size_t>(count);
  for (uint16_t n = 1; n <= count; ++n) {
    starts.push_back(static_cast<uint16_t>(header + body.size()));
    auto it = prompts.find(n);
    body.push_back(static_cast<char>(it == prompts.end() ? 0 : it->second.first));
    if (it != prompts.end()) body += it->second.second;
  }
  std::string ral;
  auto put16 = [&](uint16_t v) {
    ral.push_back(static_cast<char>(v & 0xFF));
    ral.push_back(static_cast<char>(v >> 8));
  };
  put16(count);
  for (uint16_t s : starts) put16(RalOffsetToPointer(s));
  return ral + body;
}

class ControlCodesTest : public OutputTest {
 protected:
  using E = Emulation;
  static constexpr E kAll[] = {E::Plain, E::Ansi, E::Avatar};
  static const char* Name(E e) {
    return e == E::Plain ? "plain" : e == E::Ansi ? "ANSI" : "AVATAR";
  }

  // The caller's record as the codes read it.
  static void CallerRecord() {
    ExitInfoRecord& r = Writable(ExitInfo());
    namespace x = exitinfo;
    Set(r, x::UserName, "John Smith");
    Set(r, x::Location, "Springfield");
    Set(r, x::Handle, "Jay");
    Set(r, x::LastDate, "03-04-96");
    Set(r, x::DateFormat, static_cast<uint8_t>(1));
    Set(r, x::Security, static_cast<uint16_t>(100));
    Set(r, x::Credit, -5);
    Set(r, x::Elapsed, static_cast<int16_t>(-3));
    Set(r, x::Uploads, 3);
    Set(r, x::Downloads, 10);
    Set(r, x::UploadsK, -1);  // a damaged count
    Set(r, x::DownloadsK, 700);
    Set(r, x::FlagsA, static_cast<uint8_t>(0x05));
    Set(r, x::TimeLeft, static_cast<uint16_t>(60));
    Set(r, x::MsgArea, static_cast<uint16_t>(65535));
    Set(r, x::TotalCalls, 12345);
    Set(r, x::Sex, static_cast<uint8_t>(2));
    Set(r, x::DefaultProtocol, static_cast<uint8_t>('Z'));
    Set(r, x::EventStartTime, "04:30");
    Writable(CallStateOf()).NodeNumber = 3;
  }
  // The prompt file of the host, for texts in the sysop's colours.
  void Prompts(const std::map<uint16_t, std::pair<uint8_t, std::string>>& prompts) {
    WriteFile("TEST.RAL", BuildRal(prompts));
    ralPrompts = prompts;
  }
  void OpenPrompts() {
    if (ralPrompts.empty()) return;
    LanguageState& l = Writable(LanguageStateOf());
    ASSERT_EQ(DosOpen("C:\\TEST.RAL", DosAccess::Read, DosShare::DenyNone, l.PromptFile), 0);
    l.PromptCount = static_cast<uint16_t>(ralPrompts.rbegin()->first + 2);
  }
  // Every test's scene: the record, the prompts, and then its own.
  Prepare Scene(const Prepare& more = {}) {
    return [this, more] {
      CallerRecord();
      OpenPrompts();
      if (more) more();
    };
  }
  Outcome Expect(E e, const std::string& text, const std::string& wire, const Prepare& more = {}) {
    SCOPED_TRACE(std::string(Name(e)) + ": " + Visible(text));
    Outcome o = RunEverySplit(e, text, Scene(more));
    EXPECT_EQ(Visible(o.wire), Visible(wire));
    return o;
  }
  std::map<uint16_t, std::pair<uint8_t, std::string>> ralPrompts;
};

struct WireCase {
  const char* what;
  std::string text;
  std::string wire;  // the same for every emulation
};

TEST_F(ControlCodesTest, TextAndInformationLettersInEveryEmulation) {
  const WireCase cases[] = {
      {"two backquotes show one", "a``b", "a`b"},
      {"a backquote and a letter of no code", "`Q", "`Q"},
      {"a code letter then a second letter", "`A1B", "`A1B"},
      {"a backquote at the end of a word", "don`t", "don`t"},
      {"a code longer than ten characters is text", "`X123456789:", "`X123456789:"},
      {"Ctrl-F A: the name",
       "Hi \x06"
       "A!",
       "Hi John Smith!"},
      {"Ctrl-F W: the first name", "\x06w.", "John."},
      {"Ctrl-F 7: nothing",
       "<\x06"
       "7>",
       "<>"},
      {"Ctrl-F C, B, 3",
       "\x06"
       "C/\x06"
       "B/\x06"
       "3",
       "Unknown/Springfield/Jay"},
      {"numbers: negative ones are 0", "\x06L \x06U \x06O", "0 0 100"},
      {"flags", "\x06H", "X-X-----"},
      {"downloads per upload; a zero divisor gives 0", "\x06? \x06@", "2 0"},
      {"protocol letter", "\x06!", "Z"},
      {"Ctrl-K W: the node in two digits", "\x0BW", "03"},
      {"Ctrl-K lower case", "\x0Bw", "03"},
      {"Ctrl-K 1: unsigned 16 bits",
       "\x0B"
       "1",
       "65535"},
      {"Ctrl-K A, O, V",
       "\x0B"
       "A \x0BO \x0BV",
       "12345 60 04:30"},
      {"Ctrl-K N and P", "\x0BN\x0BP", "0000"},
      {"Ctrl-K I: the time", "\x0BI", "14:03"},
      {"Ctrl-K letter of no item", "[\x0BZ]", "[]"},
      {"Ctrl-K takes any character, even a control one",
       "\x0B\x06"
       "A",
       "A"},
      {"Ctrl-Z is swallowed",
       "a\x1A"
       "b",
       "ab"},
      {"a stray backquote before a code", "`\x06W", "`John"},
      {"a backquote code while a letter is pending", "\x0B`L:W", "03"},
      // The text of a failed code is text, never the letter the Ctrl-F or Ctrl-K waits
      // for; the character after it is text too, and the letter comes after both.
      {"a failed code while a caller letter is pending", "\x06`QA", "`QJohn Smith"},
      {"a failed code while a system letter is pending", "\x0B`QW", "`Q03"},
      {"a failed code of a letter and a letter while pending", "\x06`A1ZA", "`A1ZJohn Smith"},
      {"Ctrl-X without permission is swallowed",
       "a\x18"
       "cmd|b",
       "acmd|b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (E e : kAll) Expect(e, c.text, c.wire);
  }
}

TEST_F(ControlCodesTest, SysopTextsAndTheirColours) {
  Prompts({{117, {14, "ON "}}, {118, {0, "OFF"}}, {254, {11, "Wednesday"}}});
  auto wednesday = [this] { clock.date.dayOfWeek = 3; };
  // The colour of a prompt reaches the caller as a colour command, never as its code.
  Expect(E::Ansi, "\x06X", kEsc + "[1;33mON ");
  Expect(E::Avatar, "\x06X", "\x16\x01\x0EON ");
  Expect(E::Plain, "\x06X", "OFF");
  Expect(E::Plain, "\x06Z", "ON ");
  Expect(E::Ansi, "\x06Z\x06Y", kEsc + "[1;33mON OFF");
  Expect(E::Ansi, "\x0BG", kEsc + "[1;36mWednesday", wednesday);
  Expect(E::Ansi, "\x0BS", kEsc + "[1;36mWed", wednesday);
  Expect(E::Plain, "\x0BS!", "Wed!", wednesday);
  // A stray backquote before a sysop's text comes out before it.
  Expect(E::Ansi, "`\x06X", "`" + kEsc + "[1;33mON ");
  // Dates in the caller's format; prompts for the sex and an empty forward-to.
  Expect(E::Ansi,
         "\x06"
         "F|\x06'|\x06>",
         "04-03-96 |Female|Nobody");
  // A prompt by number.
  Expect(E::Ansi, "\x0B]117.", kEsc + "[1;33mON .");
  Expect(E::Ansi, "\x0B]9x9.", ".");
  Outcome o = Expect(E::Plain, "\x06Z", "ON ");
  EXPECT_EQ(o.attr, 7) << "a plain caller's colour stays";
}

TEST_F(ControlCodesTest, APromptNamingItselfShowsNothingWhereItIsNamedAgain) {
  auto wednesday = [this] { clock.date.dayOfWeek = 3; };
  auto dayMonthYear = [] { Set(Writable(ExitInfo()), exitinfo::DateFormat, static_cast<uint8_t>(4)); };
  struct Case {
    const char* what;
    std::map<uint16_t, std::pair<uint8_t, std::string>> prompts;
    std::string text, wire;
    Prepare more = {};
  } cases[] = {
      {"by number", {{117, {0, "<\x0B]117>"}}}, "\x0B]117.", "<>."},
      {"as ON", {{117, {0, "on\x06X!"}}}, "\x06X.", "on!."},
      {"as ON and OFF", {{117, {0, "on\x06Y"}}, {118, {0, "off\x06X"}}}, "\x06X.", "onoff."},
      {"two naming each other",
       {{117, {0, "a\x0B]118"}}, {118, {0, "b\x0B]117"}}},
       "\x0B]118",
       "ba"},
      {"a weekday", {{254, {0, "Wed\x0BG\x0BS"}}}, "\x0BG.", "Wed.", wednesday},
      {"a month in the last date",
       {{386,
         {0,
          "Mar\x06"
          "F"}}},
       "\x06"
       "F.",
       "04-Mar-96.",
       dayMonthYear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prompts(c.prompts);
    Expect(E::Ansi, c.text, c.wire, c.more);
  }
}

TEST_F(ControlCodesTest, PromptsNamingPromptsEndWhateverTheirNumber) {
  // Five prompts, each naming the next forty times: a show of 40^5 texts without a bound
  // on how many one text may bring in.
  std::map<uint16_t, std::pair<uint8_t, std::string>> prompts;
  for (uint16_t n = 200; n < 205; ++n) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "\x0B]" + std::to_string(n + 1);
    prompts[n] = {0, text};
  }
  prompts[205] = {0, "x"};
  Prompts(prompts);
  Outcome o = Run(E::Plain, {"\x0B]200.", "after"}, Scene());
  EXPECT_GT(o.wire.size(), std::string(".after").size());
  EXPECT_LT(o.wire.size(), 1000u) << "every x is one text of its own";
  EXPECT_EQ(o.wire.substr(o.wire.size() - 6), ".after");
  EXPECT_TRUE(ControlCodeStateOf().TextsExpanding.empty());
}

TEST_F(ControlCodesTest, BuiltInTextsWithoutAPromptFile) {
  auto wednesday = [this] { clock.date.dayOfWeek = 3; };
  for (E e : kAll) {
    Expect(e, "\x0BG \x0BS", "Wednesday Wed", wednesday);
    Expect(e,
           "\x06X\x06"
           "8",
           e == E::Plain  ? "OFFOFF"
           : e == E::Ansi ? "ON OFF"
                          : "ON ON ");
    Expect(e, "\x06<", "DD-MM-YY");
  }
}

TEST_F(ControlCodesTest, ColourCodes) {
  struct Case {
    E e;
    std::string text;
    std::string wire;
    uint8_t attr;
  } cases[] = {
      {E::Ansi, "`A14:x", kEsc + "[1;33mx", 14},
      {E::Avatar, "`a14:x", "\x16\x01\x0Ex", 14},
      {E::Plain, "`A14:x", "x", 7},                // a plain caller's attribute stays
      {E::Ansi, "`A270:x", kEsc + "[1;33mx", 14},  // modulo 256
      {E::Ansi, "`F12:`B1:x", kEsc + "[1;31m" + kEsc + "[44mx", 0x1C},
      {E::Plain, "`F12:`B1:x", "x", 0x1C},
      {E::Ansi, "`H:x`L:y", kEsc + "[1mx" + kEsc + "[0my", 7},
      // Ctrl-K "[" sets the attribute for every caller.
      {E::Plain, "\x0B[1ex", "x", 0x1E},
      {E::Ansi, "\x0B[1Ex", kEsc + "[1;33;44mx", 0x1E},
      {E::Avatar, "\x0B[1Ex", "\x16\x01\x1Ex", 0x1E},
      // A failed backquote code is shown; the colour is the two digits after it.
      {E::Ansi, "\x0B[`Q1Ex", "`Q" + kEsc + "[1;33;44mx", 0x1E},
      // The screen's clearing ends a code with its colon; the interpreter holds none here.
      {E::Ansi, "`S:x", ":\b \b" + kEsc + "[0;36m" + kEsc + "[2J" + kEsc + "[Hx", 3},
  };
  for (const auto& c : cases) {
    Outcome o = Expect(c.e, c.text, c.wire);
    EXPECT_EQ(o.attr, c.attr) << Visible(c.text);
    EXPECT_EQ(AttrAt(o.x - 1, o.y), c.attr);
  }
}

TEST_F(ControlCodesTest, MovesAndRepeats) {
  auto at10 = [] { crt::GotoXY(10, 5); };
  struct Case {
    E e;
    std::string text;
    std::string wire;
    uint8_t x, y;
  } cases[] = {
      {E::Ansi, "`X+5:", kEsc + "[5C", 15, 5},
      {E::Ansi, "`X-20:", kEsc + "[5H", 1, 5},
      {E::Ansi, "`X30:", kEsc + "[20C", 30, 5},
      {E::Ansi, "`X0:", kEsc + "[5H", 1, 5},
      // An absolute column is passed on as its low byte; only a low byte of 0 is 1.
      {E::Ansi, "`X40000:", kEsc + "[54C", 64, 5},
      {E::Ansi, "`X256:", kEsc + "[5H", 1, 5},
      {E::Ansi, "`Y65539:", kEsc + "[2A", 10, 3},
      {E::Ansi, "`Y+2:", kEsc + "[2B", 10, 7},
      {E::Ansi, "`y-9:", kEsc + "[4A", 10, 1},
      {E::Ansi, "`G0,0:", kEsc + "[H", 1, 1},
      {E::Ansi, "`G+1,-1:", kEsc + "[4;11H", 11, 4},
      {E::Ansi, "`G20:", "", 10, 5},  // no comma: nothing
      {E::Avatar, "`X+1:", "\x16\x06", 11, 5},
      {E::Avatar, "`G3,2:", "\x16\x08\x02\x03", 3, 2},
      {E::Plain, "`X+3:", "   ", 13, 5},
      {E::Plain, "`Y+1:", "\r\n         ", 10, 6},
      {E::Avatar, "`D196,10:", "\x19\xC4\x0A", 20, 5},
      {E::Ansi, "`D196,10:", std::string(10, '\xC4'), 20, 5},
      {E::Plain, "`D45,2:", "--", 12, 5},
      {E::Ansi, "`D45:", "", 10, 5},  // no comma: nothing
  };
  for (const auto& c : cases) {
    Outcome o = Expect(c.e, c.text, c.wire, at10);
    EXPECT_EQ(o.x, c.x) << Visible(c.text);
    EXPECT_EQ(o.y, c.y) << Visible(c.text);
  }
  Outcome o = Expect(E::Ansi, "`D196,10:", std::string(10, '\xC4'), at10);
  EXPECT_EQ(Row(5), std::string(9, ' ') + std::string(10, '\xC4'));
}

TEST_F(ControlCodesTest, ClearToTheEndOfTheLine) {
  auto half = [] {
    crt::GotoXY(1, 2);
    Write(std::string(20, 'x'));
    crt::GotoXY(5, 2);
  };
  Outcome o = Expect(E::Ansi, "`E:", kEsc + "[K", half);
  EXPECT_EQ(Row(2), "xxxx");
  Expect(E::Avatar, "\x0B\\", "\x16\x07", half);
  Expect(E::Plain, "\x0B\\", std::string(75, ' '), half);
  EXPECT_EQ(Row(2), "xxxx");
}

TEST_F(ControlCodesTest, WithControlCodesOffOnlyTheBackquoteCodesAct) {
  auto off = [] { SetControlCodesOn(false); };
  Expect(E::Ansi,
         "\x06"
         "A\x0BW\x07\x1A",
         "\x06"
         "A\x0BW\x07\x1A",
         off);
  Expect(E::Ansi,
         "`A14:\x06"
         "A",
         kEsc +
             "[1;33m\x06"
             "A",
         off);
  auto noBackquotes = [] { SetBackquoteCodesOn(false); };
  Expect(E::Ansi, "`A14:``\x06W", "`A14:``John", noBackquotes);
}

TEST_F(ControlCodesTest, BellWaitAndPause) {
  // The bell is the caller's alone.
  Outcome o = Expect(E::Ansi,
                     "a\x07"
                     "b",
                     "a\x07"
                     "b");
  EXPECT_EQ(Row(1), "ab");
  // Ctrl-A waits for Enter from either side; other keys are passed over.
  o = Expect(E::Ansi,
             "a\x01"
             "b",
             "ab", [this] { keyboard.Type("xy\r"); });
  EXPECT_TRUE(keyboard.keys.empty());
  o = Expect(E::Ansi,
             "a\x01"
             "b",
             "ab", [this] { fossil.Send("q\r"); });
  // Ctrl-W waits a second: eighteen ticks.
  Fresh(E::Ansi);
  const uint32_t before = bios.ticks;
  Write("\x17");
  EXPECT_GE(bios.ticks - before, 18u);
  EXPECT_LE(bios.ticks - before, 20u);
}

TEST_F(ControlCodesTest, HangUpDropsTheLineUnlessTheCallIsLocal) {
  Fresh(E::Ansi);
  Write("a\x0BXb");
  EXPECT_EQ(fossil.CountCalls('d'), 1u);
  ResetKit();
  StartSession(E::Ansi, true);
  Write("a\x0Bxb");
  EXPECT_EQ(fossil.CountCalls('d'), 0u);
  EXPECT_EQ(Row(1), "ab");
}

// The message base's files, in the directory CONFIG.RA names.
class HostFileCodesTest : public ControlCodesTest {
 protected:
  Prepare Base() {
    return [] { Set(Writable(HostConfig()), hostcfg::MsgBaseDir, "C:\\MSG"); };
  }
  static std::string Counts(uint16_t low, uint16_t high, uint16_t total) {
    std::string b;
    for (uint16_t v : {low, high, total}) {
      b.push_back(static_cast<char>(v & 0xFF));
      b.push_back(static_cast<char>(v >> 8));
    }
    return b;
  }
  // The fault a text ends the program with, or -1.
  int FaultOf(const std::string& text) {
    Fresh(E::Ansi, Base());
    std::optional<ExitState> end = EndOf([&] { Write(text); });
    if (!end) return -1;
    return end->fault ? end->exitCode : -2;
  }
};

TEST_F(HostFileCodesTest, MessageCountsAndUsers) {
  WriteFile("MSG/MSGINFO.BBS", Counts(5, 60000, 321) + "rest of the record");
  WriteFile("MSG/USERS.BBS", std::string(3 * 1016 + 100, '\0'));
  for (E e : kAll)
    Expect(e,
           "\x0B"
           "C/\x0B"
           "D/\x0B"
           "E/\x0Bh",
           "321/5/60000/3", Base());
  std::filesystem::remove(Native("MSG/MSGINFO.BBS"));
  std::filesystem::remove(Native("MSG/USERS.BBS"));
  Expect(E::Ansi,
         "\x0B"
         "C/\x0B"
         "D/\x0B"
         "E/\x0BH",
         "0/0/0/0", Base());
}

TEST_F(HostFileCodesTest, AShortSummaryIsARunTimeFault) {
  WriteFile("MSG/MSGINFO.BBS", Counts(5, 6, 7).substr(0, 5));
  EXPECT_EQ(FaultOf("\x0B"
                    "C"),
            100);
  EXPECT_EQ(FaultOf("\x0BW"), -1);
}

TEST_F(HostFileCodesTest, AFifoOrADirectoryInAHostFilesPlaceIsAFileThatCannotBeOpened) {
  // A FIFO no one writes to would hold the door in its open for good, beyond hang-ups and
  // signals: it counts as missing, at once. The alarm ends a door that waits anyway.
  std::filesystem::create_directories(Native("MSG"));
  std::filesystem::create_directories(Native("SYS"));
  ASSERT_EQ(mkfifo(Native("MSG/MSGINFO.BBS").c_str(), 0600), 0);
  std::filesystem::create_directory(Native("MSG/USERS.BBS"));
  ASSERT_EQ(mkfifo(Native("FGROUPS.RA").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(Native("SYS/FGROUPS.RA").c_str(), 0600), 0);
  alarm(20);
  Expect(E::Ansi,
         "<\x0B"
         "C/\x0BH/\x06#>",
         "<0/0/>", [this] {
           Base()();
           Writable(CallStateOf()).StartDir = "C:\\";
           Writable(HostConfigStateOf()).SystemDir = "C:\\SYS\\";
           Set(Writable(ExitInfo()), exitinfo::FileGroup, uint16_t{1});
         });
  alarm(0);
}

TEST_F(HostFileCodesTest, GroupNames) {
  auto record = [](const std::string& name) {
    std::string r(153, '\0');
    r[2] = static_cast<char>(name.size());
    r.replace(3, name.size(), name);
    return r;
  };
  auto groups = [](uint16_t file, uint16_t msg) {
    return [file, msg] {
      Writable(CallStateOf()).StartDir = "C:\\NODE\\";
      Writable(HostConfigStateOf()).SystemDir = "C:\\SYS\\";
      Set(Writable(ExitInfo()), exitinfo::FileGroup, file);
      Set(Writable(ExitInfo()), exitinfo::MsgGroup, msg);
    };
  };
  // File groups in the start directory; message groups only in the system directory.
  WriteFile("NODE/FGROUPS.RA", record("Games") + record("Utilities"));
  WriteFile("SYS/FGROUPS.RA", record("Wrong") + record("Wrong"));
  WriteFile("SYS/MGROUPS.RA", record("Local") + record("Fidonet").substr(0, 100));
  Expect(E::Ansi, "\x06#|\x06)", "Utilities|Local", groups(2, 1));
  // Group 0, a group past the end, a record cut short: no name.
  Expect(E::Ansi, "<\x06#|\x06)>", "<|>", groups(0, 2));
  Expect(E::Ansi, "<\x06#>", "<>", groups(3, 1));
  // A name whose length byte claims more than the field holds is cut to the field.
  WriteFile("NODE/FGROUPS.RA",
            std::string(2, '\0') + "\xFF" + std::string(40, 'n') + std::string(110, 'x'));
  Expect(E::Ansi, "\x06#", std::string(40, 'n'), groups(1, 1));
}

TEST_F(ControlCodesTest, FilesNamedByACode) {
  WriteFile("NEWS.ASC", "[news]");
  Outcome o = Expect(E::Ansi, "a\x0B!NEWS.ASC|b", "a[news]b");
  EXPECT_TRUE(KeyboardStateOf().StopKeys.empty());
  EXPECT_FALSE(DisplayStateOf().DisplayActive);
  // Outside a display: the door's stop keys for code files, "sS" unless changed.
  std::string text(3000, '.');
  WriteFile("LONG.ASC", text);
  Fresh(E::Ansi, Scene([this] {
          bool typed = false;
          fossil.onStatus = [this, typed]() mutable {
            if (!typed && fossil.sent.size() > 500) {
              typed = true;
              fossil.Send("s");
            }
          };
        }));
  Write("\x0B!LONG.ASC|after");
  const std::string wire = TakeWire();
  EXPECT_LT(wire.size(), text.size()) << "the stop key stopped it";
  EXPECT_NE(wire.find("after"), std::string::npos);
  fossil.onStatus = {};
  // A failed backquote code inside the name is shown, not taken into the name.
  Expect(E::Ansi, "a\x0B!NEWS`Q.ASC|b", "a`Q[news]b");
  // A name beyond 80 characters loses the rest; a file that is not there shows nothing.
  Expect(E::Ansi, "<\x0B!" + std::string(100, 'Q') + "|>", "<>");
}

TEST_F(ControlCodesTest, AFileNamedInsideAFileIsPartOfThatDisplay) {
  // The inner file pauses as the outer one does and installs no stop keys of its own.
  WriteFile("INNER.ASC", "one\r\ntwo\r\nthree\r\nfour\r\n");
  WriteFile("OUTER.ASC", "<\x0B!INNER.ASC|>");
  Fresh(E::Ansi,
        Scene([] { Set(Writable(ExitInfo()), exitinfo::ScreenLength, static_cast<uint16_t>(3)); }));
  fossil.Send("\r\r");
  EXPECT_EQ(DisplayFile("C:\\OUTER.ASC", "", true), 0);
  const std::string wire = TakeWire();
  EXPECT_NE(wire.find("<one\r\ntwo\r\n"), std::string::npos) << Visible(wire);
  EXPECT_NE(wire.find("Continue?"), std::string::npos) << "the inner file paused";
  EXPECT_NE(wire.find("three\r\nfour\r\n"), std::string::npos) << Visible(wire);
  ASSERT_FALSE(wire.empty());
  EXPECT_EQ(wire.back(), '>');
  // Shown without a pause, the inner file runs straight through.
  Fresh(E::Ansi,
        Scene([] { Set(Writable(ExitInfo()), exitinfo::ScreenLength, static_cast<uint16_t>(3)); }));
  EXPECT_EQ(DisplayFile("C:\\OUTER.ASC", "", false), 0);
  EXPECT_WIRE(*this, "<one\r\ntwo\r\nthree\r\nfour\r\n>");
}

// A file that names itself, directly or round a cycle of files, is not opened again
// inside itself: each file shows once and the door goes on, however the name is spelt.
TEST_F(ControlCodesTest, AFileAlreadyBeingShownIsNotShownInsideItself) {
  const std::string native = Native("CYCLE/A.ASC").string();
  const WireCase cases[] = {
      {"a file that names itself", "[\x0B!C:\\SELF.ASC|]", "[<>]"},
      {"itself in another spelling", "[\x0B!C:\\LOWER.ASC|]", "[<>]"},
      {"two files that name each other", "[\x0B!C:\\CYCLE\\A.ASC|]", "[a(b()b)a]"},
      {"the same file twice in a row is shown twice", "[\x0B!C:\\TWICE.ASC|]", "[<in><in>]"},
  };
  WriteFile("SELF.ASC", "<\x0B!C:\\SELF.ASC|>");
  WriteFile("LOWER.ASC", "<\x0B!c:\\lower.asc|>");
  // A names B by its DOS path, B names A by its native one.
  WriteFile("CYCLE/A.ASC", "a(\x0B!C:\\CYCLE\\B.ASC|)a");
  WriteFile("CYCLE/B.ASC", "b(\x0B!" + native + "|)b");
  WriteFile("IN.ASC", "in");
  WriteFile("TWICE.ASC", "<\x0B!C:\\IN.ASC|><\x0B!C:\\IN.ASC|>");
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.what);
    Expect(E::Ansi, c.text, c.wire);
    EXPECT_FALSE(DisplayStateOf().DisplayActive);
    EXPECT_TRUE(DisplayStateOf().ShowingFiles.empty());
  }
  // Shown as a display of its own, the file that names itself shows once, and again
  // when it is asked for again.
  Fresh(E::Ansi, Scene());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(DisplayFile("C:\\SELF.ASC", "", false), kDisplayShown);
    EXPECT_WIRE(*this, "<>");
  }
  EXPECT_EQ(DisplayFile(native, "", false), kDisplayShown);
  EXPECT_WIRE(*this, "a(b()b)a");
  EXPECT_FALSE(DisplayStateOf().DisplayActive);
}

TEST_F(ControlCodesTest, CommandsRunOnlyWhereTheHostPermitsThem) {
  auto permitted = [this] {
    Set(Writable(HostConfig()), hostcfg::CommandsInText, true);
    // The record the program is handed, where the host left it.
    WriteFile("EXITINFO.BBS", std::string(ExitInfoRecord::kSize, '\0'));
    Writable(CallStateOf()).ExitInfoPath = "C:\\EXITINFO.BBS";
    Writable(CallStateOf()).StartDirAsFound = "C:\\";
    Writable(HostConfigStateOf()).HostFound = true;
    ShowStatusRows();
    crt::GotoXY(1, 1);
    Write("before the command");
    crt::GotoXY(7, 3);
    Console().TextAttr = 0x1E;
  };
  // The command is taken in up to "|" and the caller sees nothing of it; the sysop's
  // screen comes back as it was.
  for (E e : kAll) {
    Outcome o = Expect(e,
                       "\x18"
                       "C:\\DOORS\\RUN.EXE *N|after",
                       "after", permitted);
    EXPECT_EQ(Row(1), "before the command");
    EXPECT_EQ(Row(3), "      after");
    EXPECT_EQ(o.y, 3);
  }
  // The command ran, with the caller's node for its star code, every time it was shown.
  ASSERT_FALSE(programs.runs.empty());
  for (const auto& run : programs.runs) {
    EXPECT_EQ(run.path, (root / "DOORS" / "RUN.EXE").string());
    EXPECT_EQ(run.arguments, (std::vector<std::string>{"3"}));
  }
  // A command longer than 80 characters is cut; what follows "|" still shows.
  programs.runs.clear();
  Expect(E::Ansi, "\x18" + std::string(120, 'c') + "|ok", "ok", permitted);
  ASSERT_FALSE(programs.runs.empty());
  EXPECT_EQ(programs.runs.back().path, (root / std::string(80, 'c')).string());
  // Without permission, Ctrl-X is nothing and the text after it is shown.
  programs.runs.clear();
  Expect(E::Ansi,
         "\x18"
         "cmd|",
         "cmd|");
  EXPECT_TRUE(programs.runs.empty());
}

}  // namespace
}  // namespace zuro::test
