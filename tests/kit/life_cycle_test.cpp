// The kit's life cycle over a host tree on the temporary C: drive: DoorInit, DoorStart,
// and the exit handler on every way out, as the BBS sees them (the record on disk, the
// log, the driver calls, the exit code).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "kit/console/external_programs.h"
#include "kit/console/keyboard_poll.h"
#include "kit/console/status_line.h"
#include "kit/console/tick.h"
#include "kit/door_device.h"
#include "kit/hotkeys.h"
#include "kit/kit.h"
#include "kit/life_cycle.h"
#include "kit/macros.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/program_end.h"
#include "platform/text_stream.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

// The explicit length N keeps the zero bytes, so the string is the record exactly as it lies on
// disk.
template <size_t N>
std::string Bytes(const Record<N>& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes.data()), N);
}

// Copies no more than the shorter of file and record. A short file leaves the rest of the record
// as it was constructed, and surplus bytes are ignored.
ExitInfoRecord RecordOf(const std::string& file) {
  ExitInfoRecord rec;
  for (size_t i = 0; i < file.size() && i < rec.bytes.size(); ++i)
    rec.bytes[i] = static_cast<uint8_t>(file[i]);
  return rec;
}

// What the host says about the caller. The defaults describe a remote ANSI call on COM2, and a
// test changes just the fields it is about; a baud of 0 makes the call local.
struct Caller {
  std::string name = "John Smith";
  uint16_t baud = 2400;
  uint16_t timeLeft = 45;
  uint8_t attribute = 0x0A;  // clear screen allowed, ANSI
  uint8_t attribute2 = 0;
  uint8_t statusLine = 1;
  std::string comLine = "COM2";
  uint8_t line = 2;  // in USERON.BBS
};

// Builds a host tree on disk and then lets the kit run in it. Tests of the start call DoorInit and
// DoorStart themselves and look at the kit's state; tests of the ending pass a door body to
// RunDoor and look at what is left behind. BuildHost has to come first, because DoorStart reads
// the files it writes and the current directory it sets.
class LifeCycleTest : public KitTest {
 public:
  // The door bodies below reach the fixture through `current`.
  using KitTest::fossil;
  using KitTest::Native;

 protected:
  void SetUp() override {
    KitTest::SetUp();
    current = this;
    // A fixed time, so that tests can expect "14:03" in the record and 14:03:27 in the log. It
    // differs from the 08:15 in the host's record, which is how a test sees that the record was
    // written back.
    clock.time = {14, 3, 27, 0};
  }
  void TearDown() override {
    current = nullptr;
    KitTest::TearDown();
  }

  // The host in C:\RA; a node directory per line on a multi-line host.
  void BuildHost(bool multiLine, const Caller& caller, int node = 2) {
    HostConfigRecord cfg;
    Set(cfg, hostcfg::Version, uint16_t{0x0200});
    Set(cfg, hostcfg::SystemDir, "C:\\RA");
    Set(cfg, hostcfg::MultiLine, multiLine);
    Set(cfg, hostcfg::LogFileName, "C:\\RA\\RA.LOG");
    Set(cfg, hostcfg::DirectVideo, true);
    Set(cfg, hostcfg::SnowCheck, true);
    WriteFile("RA/CONFIG.RA", Bytes(cfg));
    WriteFile("RA/MODEM.RA", std::string(1159, '\0'));
    // The node directory is created and made current on either kind of host, but a single-line
    // host keeps its EXITINFO.BBS and DORINFO1.DEF in C:\RA. For node 2 this gives "NODE2/" or
    // "RA/".
    nodeDir = multiLine ? "NODE" + std::to_string(node) + "/" : "RA/";
    std::filesystem::create_directories(Native("NODE" + std::to_string(node)));
    // The BBS starts the door in the node's directory and tells it where the host is.
    std::filesystem::current_path(Native("NODE" + std::to_string(node)));
    setenv("RA", "C:\\RA", 1);
    WriteRecord(caller);
    // The fourth line names the port: "COM2" becomes port number 2.
    WriteFile(nodeDir + "DORINFO1.DEF", "MY BBS\r\nJOHN\r\nSMITH\r\n" + caller.comLine + "\r\n");
    // Another caller's record comes first, so this caller's index is 1. An index wrongly left at 0
    // would point at Jane Doe.
    UserOnRecord other, mine;
    Set(other, useron::Name, "Jane Doe");
    Set(other, useron::Line, uint8_t{1});
    Set(mine, useron::Name, caller.name);
    Set(mine, useron::Line, caller.line);
    WriteFile("RA/USERON.BBS", Bytes(other) + Bytes(mine));
  }
  // Keeps the exact bytes in hostRecord, so a test can tell an untouched file from one that the
  // kit rewrote.
  void WriteRecord(const Caller& c) {
    ExitInfoRecord rec;
    Set(rec, exitinfo::Baud, c.baud);
    Set(rec, exitinfo::UserName, c.name);
    Set(rec, exitinfo::TimeLeft, c.timeLeft);
    Set(rec, exitinfo::Attribute, c.attribute);
    Set(rec, exitinfo::Attribute2, c.attribute2);
    Set(rec, exitinfo::StatusLine, c.statusLine);
    Set(rec, exitinfo::Language, uint8_t{1});
    Set(rec, exitinfo::TimeOfCreation, "08:15");
    hostRecord = Bytes(rec);
    WriteFile(nodeDir + "EXITINFO.BBS", hostRecord);
  }
  std::string Written() { return ReadFile(nodeDir + "EXITINFO.BBS"); }
  std::string Log() { return ReadFile("RA/RA.LOG"); }

  // The running test. RunDoor is given plain functions, which cannot capture the fixture, so they
  // reach it through this pointer; it is valid from SetUp to TearDown.
  static LifeCycleTest* current;

 public:
  // Public because the bodies use a LifeCycleTest pointer, and a derived test class may not reach
  // protected instance members through a pointer to its base.
  std::string nodeDir = "RA/";
  std::string hostRecord;
  // Stays false when DoorStart ends the door instead of returning to the body.
  bool bodyRan = false;
};

LifeCycleTest* LifeCycleTest::current = nullptr;

// ---------------------------------------------------------------- DoorInit

TEST_F(LifeCycleTest, DoorInitFindsTheDirectoriesAndSetsTheTimers) {
  // The root already ends in a separator, so both forms of the directory are the same. A deeper
  // directory gets one added: C:\BBS\NODE1 becomes C:\BBS\NODE1\.
  struct Case {
    const char* native;
    const char* asFound;
    const char* startDir;
  };
  for (const Case& c :
       {Case{"", "C:\\", "C:\\"}, Case{"BBS/NODE1", "C:\\BBS\\NODE1", "C:\\BBS\\NODE1\\"}}) {
    SCOPED_TRACE(c.asFound);
    ResetKit();
    std::filesystem::create_directories(Native(c.native));
    std::filesystem::current_path(Native(c.native));
    // Every value set from here to the call differs from what DoorInit must leave, so the checks
    // cannot pass on a value that was right beforehand.
    SetTimeFrozen(true);
    SetIdleTimerOn(false);
    Writable(CallStateOf()).ComPortNumber = 7;
    Writable(CallStateOf()).NodeNumber = 9;
    Writable(KeyboardStateOf()).HotkeyTable[5] = QuitToBbs;
    DoorInit();
    EXPECT_EQ(CallStateOf().StartDirAsFound, c.asFound);
    EXPECT_EQ(CallStateOf().StartDir, c.startDir);
    EXPECT_FALSE(TickStateOf().TimeFrozen);
    EXPECT_TRUE(TickStateOf().IdleTimerOn);
    EXPECT_EQ(CallStateOf().ComPortNumber, 0);
    EXPECT_EQ(CallStateOf().NodeNumber, 1);
    EXPECT_TRUE(KeyboardStateOf().HotkeysEnabled);
    EXPECT_EQ(KeyboardStateOf().HotkeyTable[0x10], QuitToBbs);     // Alt-Q
    EXPECT_EQ(KeyboardStateOf().HotkeyTable[0x50], TimeDown);      // Down arrow
    EXPECT_EQ(KeyboardStateOf().HotkeyTable[0x24], SysopShell);    // Alt-J
    EXPECT_EQ(KeyboardStateOf().HotkeyTable[0x68], MacroKey(1));   // Alt-F1
    EXPECT_EQ(KeyboardStateOf().HotkeyTable[0x71], MacroKey(10));  // Alt-F10
    EXPECT_EQ(KeyboardStateOf().HotkeyTable[5], nullptr);          // every other slot cleared
    EXPECT_FALSE(CallStateOf().SessionStarted);
  }
  // The door's own directory: where this program lies, with its separator.
  const std::string& dir = CallStateOf().DoorDir;
  // Has to stop the test when it fails, since back() on an empty string is undefined.
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '\\');
  // Linux gives the running program's path through this link. Finding that file name under DoorDir
  // proves that the directory is the program's own, not the current one.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  EXPECT_TRUE(DosFileExists(dir + self)) << dir + self;
}

// ---------------------------------------------------------------- DoorStart

TEST_F(LifeCycleTest, DoorStartOnARemoteCallOfAMultiLineHost) {
  BuildHost(true, Caller{});
  DoorInit();
  // Points away from the test program's directory, so that files lying there cannot affect the
  // start. It has to follow DoorInit, which sets the field itself.
  Writable(CallStateOf()).DoorDir = "C:\\DOOR\\";
  // This and the next flag are set wrongly on purpose; DoorStart must clear both.
  SetStatusFrozen(true);
  SetRemoteOff(true);
  DoorStart();

  EXPECT_TRUE(CallStateOf().SessionStarted);
  EXPECT_FALSE(CallStateOf().LocalMode);
  EXPECT_EQ(CallStateOf().ExitInfoPath, "C:\\NODE2\\EXITINFO.BBS");
  EXPECT_EQ(CallStateOf().ComPortNumber, 2);
  EXPECT_EQ(CallStateOf().NodeNumber, 2);
  EXPECT_EQ(ExitInfoStateOf().UserOnIndex, 1);
  ASSERT_FALSE(fossil.calls.empty());
  EXPECT_EQ(fossil.calls.front().fn, 'I');
  EXPECT_EQ(fossil.calls.front().port, 1);  // COM2 is FOSSIL port 1
  EXPECT_EQ(fossil.CountCalls('I'), 1u);
  // The record in memory must equal the host's file byte for byte. The one byte that the start may
  // change is copied from the live record, so the comparison stays exact for the rest.
  std::string expected = hostRecord;
  expected[1156] = static_cast<char>(ExitInfo().bytes[1156]);  // the language loader's choice
  EXPECT_EQ(Bytes(ExitInfo()), expected);
  EXPECT_TRUE(CallStateOf().AnsiOn);
  EXPECT_FALSE(CallStateOf().AvatarOn);
  EXPECT_FALSE(LinkStateOf().RemoteOff);
  EXPECT_FALSE(KeyboardStateOf().StatusFrozen);
  EXPECT_TRUE(DoorDeviceInstalled());
  EXPECT_TRUE(Console().DirectVideo);
  EXPECT_TRUE(Console().CheckSnow);
  EXPECT_EQ(TickStateOf().MinuteHook, DefaultMinuteHook);
  EXPECT_EQ(KeyboardStateOf().IdleHook, DefaultIdleHook);
  EXPECT_NE(TickStateOf().LastTick, 0u);  // the first tick has read the clock
  // No language file here: the shell prompts are just their line ends.
  EXPECT_EQ(ExternalProgramStateOf().ShellLeavePrompt, "\r\n\r\n");
  EXPECT_EQ(ExternalProgramStateOf().ShellReturnPrompt, "\r\n\r\n");
  // The host's who-is-online display shows the kit until the door says more.
  EXPECT_EQ(ReadFile("RA/UserDoes.2"), "Using a door created with ZURO v3.00\r\n");
  // The caller's screen was cleared last, in ANSI.
  std::string wire = TakeWire();
  EXPECT_NE(wire.find("\x1B[2J\x1B[H"), std::string::npos) << Visible(wire);
  // The clear is 4 bytes and the cursor home 3, so the last 7 bytes must be this pair, with
  // nothing sent after it.
  EXPECT_EQ(wire.substr(wire.size() - 7), "\x1B[2J\x1B[H");
}

TEST_F(LifeCycleTest, DoorStartOnALocalCallOfASingleLineHost) {
  Caller local;
  local.baud = 0;
  // Compared with the default 0x0A this drops the ANSI bit, 0x08, and leaves 0x02. AVATAR comes
  // from the second attribute byte.
  local.attribute = 0x02;
  local.attribute2 = 0x02;  // AVATAR
  BuildHost(false, local);
  // Replaces the configuration that BuildHost wrote, which turns both video settings on. Fields
  // not set here stay at the record's initial values.
  HostConfigRecord cfg;
  Set(cfg, hostcfg::Version, uint16_t{0x0200});
  Set(cfg, hostcfg::SystemDir, "C:\\RA");
  Set(cfg, hostcfg::LogFileName, "C:\\RA\\RA.LOG");
  WriteFile("RA/CONFIG.RA", Bytes(cfg));  // direct video and snow check off
  // Status calls are recorded separately, so this must be on for the zero count below to mean
  // anything.
  fossil.recordStatusCalls = true;
  DoorInit();
  DoorStart();
  EXPECT_TRUE(CallStateOf().LocalMode);
  EXPECT_EQ(CallStateOf().ExitInfoPath, "C:\\RA\\EXITINFO.BBS");
  EXPECT_EQ(CallStateOf().ComPortNumber, 2);
  EXPECT_EQ(CallStateOf().NodeNumber, 2);
  EXPECT_TRUE(CallStateOf().AvatarOn);
  EXPECT_FALSE(CallStateOf().AnsiOn);
  EXPECT_FALSE(Console().DirectVideo);
  EXPECT_FALSE(Console().CheckSnow);
  EXPECT_TRUE(fossil.calls.empty());
  EXPECT_EQ(fossil.statusCalls, 0u);
  EXPECT_FALSE(std::filesystem::exists(Native("RA/UserDoes.2")));  // single-line host
}

TEST_F(LifeCycleTest, ASecondDoorStartLeavesTheSessionAlone) {
  BuildHost(true, Caller{});
  DoorInit();
  DoorStart();
  // Memory and disk are now made to disagree: 7 minutes in memory, a full-sized file of zeros on
  // disk. If the second start read the file again, the time would become 0 and the name empty.
  Set(Writable(ExitInfo()), exitinfo::TimeLeft, uint16_t{7});
  WriteFile(nodeDir + "EXITINFO.BBS", std::string(2363, '\0'));
  DoorStart();
  EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), 7);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::UserName), "John Smith");
  EXPECT_TRUE(ExitInfoStateOf().ExitInfoRead);
  EXPECT_EQ(fossil.CountCalls('I'), 1u);
}

// ---------------------------------------------------------------- whole runs

TEST_F(LifeCycleTest, ALocalCallNeverCallsTheDriver) {
  Caller local;
  local.baud = 0;
  BuildHost(true, local);
  fossil.recordStatusCalls = true;
  // The plus sign turns a lambda without captures into the plain function pointer that RunDoor
  // takes. Here and in the tests below, the body returning is a normal end, after which the exit
  // handler runs.
  int code = RunDoor(+[] {
    DoorStart();
    WriteLn("Hello");
    // Changed in memory only; finding 44 in the file afterwards shows that the exit handler wrote
    // the record.
    Set(Writable(ExitInfo()), exitinfo::TimeLeft, uint16_t{44});
    current->bodyRan = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(bodyRan);
  EXPECT_TRUE(fossil.calls.empty());
  EXPECT_EQ(fossil.statusCalls, 0u);
  ExitInfoRecord back = RecordOf(Written());
  EXPECT_EQ(Get(back, exitinfo::TimeLeft), 44);
  EXPECT_EQ(Get(back, exitinfo::TimeOfCreation), "14:03");
  EXPECT_EQ(DosGetCurrentDir(), "C:\\NODE2");
  EXPECT_FALSE(DoorDeviceInstalled());  // the console has its streams back
  EXPECT_FALSE(std::filesystem::exists(Native("RA/UserDoes.2")));
}

TEST_F(LifeCycleTest, ARemoteCallWithoutAUserNameNeverOpensTheLink) {
  Caller nameless;
  // The baud rate still says remote, so the door expects a carrier although the link was never
  // opened.
  nameless.name = "";
  BuildHost(true, nameless);
  int code = RunDoor(+[] {
    DoorStart();
    current->bodyRan = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(bodyRan);  // no link, so no carrier: the first tick ends the door
  EXPECT_EQ(fossil.CountCalls('I'), 0u);
  // A driver that was never initialised must not be released either.
  EXPECT_EQ(fossil.CountCalls('D'), 0u);
  EXPECT_NE(Log().find("Carrier lost."), std::string::npos) << Log();
  EXPECT_EQ(Get(RecordOf(Written()), exitinfo::TimeOfCreation), "14:03");  // still handed back
}

TEST_F(LifeCycleTest, WithoutASessionTheExitHandlerOnlyGoesBack) {
  // Two ways to end before a session exists: halting before DoorStart, and DoorStart finding no
  // host. Both must leave the record, the log and the driver alone and just restore the directory.
  struct Case {
    const char* name;
    bool host;
    void (*body)();
    const char* row1;
  };
  const Case cases[] = {
      {"the door ends before DoorStart", true,
       +[] {
         // Leaves the start directory, so that the later check for C:\NODE2 proves the handler
         // went back.
         DosChangeDir("C:\\RA");
         Halt(0);
       },
       ""},
      {"no host", false,
       +[] {
         DosChangeDir("C:\\RA");
         DoorStart();
       },
       " \xFE No BBS system detected, halting !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one process, so the state and files of the case before must be replaced
    // first.
    ResetKit();
    BuildHost(true, Caller{});
    // Without CONFIG.RA no host is found, although the RA variable still names its directory.
    if (!c.host) std::filesystem::remove(Native("RA/CONFIG.RA"));
    int code = RunDoor(c.body);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(CallStateOf().SessionStarted);
    EXPECT_EQ(Written(), hostRecord);
    EXPECT_FALSE(std::filesystem::exists(Native("RA/RA.LOG")));
    EXPECT_TRUE(fossil.calls.empty());
    EXPECT_EQ(DosGetCurrentDir(), "C:\\NODE2");
    EXPECT_EQ(Row(1), c.row1);
  }
}

TEST_F(LifeCycleTest, AMissingRecordEndsTheDoorWithNothingWritten) {
  BuildHost(true, Caller{});
  // The node directory remains, so a write at exit could create a new file there. The checks below
  // make sure that no record appears, neither there nor in the host's directory.
  std::filesystem::remove(Native(nodeDir + "EXITINFO.BBS"));
  int code = RunDoor(+[] {
    DoorStart();
    current->bodyRan = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(bodyRan);
  EXPECT_EQ(Row(1), "\xFE Error opening EXITINFO.BBS! (READ)");
  EXPECT_FALSE(std::filesystem::exists(Native(nodeDir + "EXITINFO.BBS")));
  EXPECT_FALSE(std::filesystem::exists(Native("RA/EXITINFO.BBS")));
}

TEST_F(LifeCycleTest, AFaultIsLoggedAndTheRecordStillGoesBack) {
  BuildHost(true, Caller{});
  int code = RunDoor(+[] {
    DoorStart();
    Set(Writable(ExitInfo()), exitinfo::TimeLeft, uint16_t{30});
    RunError(106);
  });
  EXPECT_EQ(code, 106);
  // The clock fixes the time and node 2 gives RA02. The date and the fault address are matched by
  // form alone, since they vary from day to day and from build to build.
  std::regex line(
      R"(> \d\d-[A-Z][a-z][a-z] 14:03:27 RA02 Runtime error 106 at [0-9A-F]{4}:[0-9A-F]{4} within door, back to the BBS\.\r\n)");
  EXPECT_TRUE(std::regex_search(Log(), line)) << Log();
  ExitInfoRecord back = RecordOf(Written());
  // The 30 set just before the fault is in the file, so the handler wrote the live record and not
  // the one it had read.
  EXPECT_EQ(Get(back, exitinfo::TimeLeft), 30);
  EXPECT_EQ(Get(back, exitinfo::TimeOfCreation), "14:03");
}

TEST_F(LifeCycleTest, TheFaultIsLoggedBeforeTheRecordIsWritten) {
  BuildHost(true, Caller{});
  // The record cannot be written: the handler stops there, after the log line.
  int code = RunDoor(+[] {
    DoorStart();
    // The record is deleted while the session runs, so the exit handler's own write fails. What
    // has happened by then and what has not shows the handler's order: log line, record, then the
    // streams, the user-does file and the directory.
    std::filesystem::remove(current->Native(current->nodeDir + "EXITINFO.BBS"));
    DosChangeDir("C:\\RA");
    RunError(2);
  });
  EXPECT_EQ(code, 0);  // the failed write ends the door with 0
  EXPECT_NE(Log().find("Runtime error 2 at "), std::string::npos) << Log();
  EXPECT_FALSE(std::filesystem::exists(Native(nodeDir + "EXITINFO.BBS")));
  // Stopped inside the write: the streams, the user-does file and the way back are left.
  EXPECT_TRUE(DoorDeviceInstalled());
  EXPECT_TRUE(std::filesystem::exists(Native("RA/UserDoes.2")));
  EXPECT_EQ(DosGetCurrentDir(), "C:\\RA");
}

TEST_F(LifeCycleTest, ADoorsOwnExitCodeIsPassedThroughWithoutALogLine) {
  BuildHost(true, Caller{});
  int code = RunDoor(+[] {
    DoorStart();
    // A nonzero code from Halt is the door's own result, not a fault, so it is returned without a
    // log line and the record is still written.
    Halt(3);
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(Log().find("Runtime error"), std::string::npos) << Log();
  EXPECT_EQ(Get(RecordOf(Written()), exitinfo::TimeOfCreation), "14:03");
}

TEST_F(LifeCycleTest, TheRuntimeErrorLineNamesTheFaultSite) {
  // The state holds the code, the fault flag, the segment and the offset. The cases show that each
  // half of the address is padded to four hex digits, as 0x0012 to 0012, that a zero address is
  // printed too, and that a code may have five decimal digits.
  struct Case {
    ExitState how;
    const char* text;
  };
  const Case cases[] = {
      {{106, true, 0x0012, 0xABCD}, "Runtime error 106 at 0012:ABCD within door, back to the BBS."},
      {{200, true, 0, 0}, "Runtime error 200 at 0000:0000 within door, back to the BBS."},
      {{65535, true, 0xFFFF, 0x0F0F},
       "Runtime error 65535 at FFFF:0F0F within door, back to the BBS."},
  };
  for (const Case& c : cases) EXPECT_EQ(RuntimeErrorText(c.how), c.text);
}

TEST_F(LifeCycleTest, TheHostGetsBackTheStatusPageThatWasShowing) {
  BuildHost(true, Caller{});
  int code = RunDoor(+[] {
    DoorStart();
    ShowStatusLine(3);  // the sysop pressed F3
  });
  EXPECT_EQ(code, 0);
  // The host's record asked for page 1, so a 3 here can come only from the page on show at the
  // end. The page number therefore has to be noted before the rows are cleared.
  EXPECT_EQ(Get(RecordOf(Written()), exitinfo::StatusLine), 3);
  EXPECT_EQ(Row(24), "");  // the status rows are gone from the screen
  EXPECT_EQ(Row(25), "");
}

TEST_F(LifeCycleTest, TheLinkDrainsBeforeTheDriverIsReleased) {
  BuildHost(true, Caller{});
  // Static so that the body and the hook can use it without capturing it. It is set to 0 in a
  // separate statement because a static's initialiser runs once per process, not once per run of
  // the test.
  static size_t emptiedAt;
  emptiedAt = 0;
  int code = RunDoor(+[] {
    DoorStart();
    // The last text is still in the stream's buffer, and the driver still sending.
    for (char ch : std::string("BYE")) stream_detail::Put(StdOut(), static_cast<uint8_t>(ch));
    FakeFossil& f = current->fossil;
    f.transmitterEmpty = false;
    f.recordStatusCalls = true;
    // The fake driver reports a busy transmitter until the fifth status request, then notes how
    // many calls had been made. The counter lives inside the lambda, which is why that is mutable.
    f.onStatus = [&f, polls = 0]() mutable {
      if (++polls == 5) {
        f.transmitterEmpty = true;
        emptiedAt = f.calls.size();
      }
    };
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(fossil.sent.substr(fossil.sent.size() - 3), "BYE");
  // Above 0 only if the exit handler kept asking until the fifth request. If it had given up
  // earlier, the position would still be 0 and the loop below would prove nothing.
  ASSERT_GT(emptiedAt, 0u);
  ASSERT_FALSE(fossil.calls.empty());
  EXPECT_EQ(fossil.calls.back().fn, 'D');
  EXPECT_EQ(fossil.calls.back().port, 1);
  EXPECT_EQ(fossil.CountCalls('D'), 1u);
  // At least one call follows the moment of emptying, and the last one is the release. With no 'T'
  // after that moment, no text is handed over once the handler has seen the transmitter empty.
  EXPECT_GE(fossil.calls.size(), emptiedAt + 1);
  for (size_t i = emptiedAt; i < fossil.calls.size(); ++i) EXPECT_NE(fossil.calls[i].fn, 'T');
}

TEST_F(LifeCycleTest, WithoutCarrierNothingIsDrainedButTheDriverIsReleased) {
  BuildHost(true, Caller{});
  int code = RunDoor(+[] {
    DoorStart();
    for (char ch : std::string("LOST")) stream_detail::Put(StdOut(), static_cast<uint8_t>(ch));
    current->fossil.carrier = false;
    // A handler that waited for the transmitter here would hang, so the test ending at all shows
    // that it does not wait.
    current->fossil.transmitterEmpty = false;  // would never drain
    // Forgets the calls made by the start, so the counts below cover the ending alone.
    current->fossil.calls.clear();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(fossil.CountCalls('T'), 0u);
  EXPECT_EQ(fossil.CountCalls('D'), 1u);
  EXPECT_EQ(Get(RecordOf(Written()), exitinfo::TimeOfCreation), "14:03");
}

// ---------------------------------------------------------------- two nodes at once

// What this node finds of its own caller in USERON.BBS.
std::string OwnUserOnRecord() {
  // Reads the file afresh instead of using the kit's copy. A record is 214 bytes, so index 1
  // starts at byte 214. A failed open, seek or read gives an empty string, which cannot equal a
  // whole record and so counts as damage in the caller. Sharing with DenyNone lets the other node
  // use the file meanwhile.
  DosFile file;
  std::string rec(214, '\0');
  size_t got = 0;
  if (DosOpen("C:\\RA\\USERON.BBS", DosAccess::Read, DosShare::DenyNone, file) != doserr::kOk ||
      file.Seek(ExitInfoStateOf().UserOnIndex * 214u) != doserr::kOk ||
      file.Read(rec.data(), rec.size(), got) != doserr::kOk)
    return {};
  return rec.substr(0, got);
}

// Node n: a door process that keeps rewriting its caller's USERON.BBS record and its own
// EXITINFO.BBS while the other node does the same. Before each update it checks that its
// last one is still there: the other node's writes must never put an old copy back.
constexpr int kPasses = 400;
// The exit code for a lost update. It differs from the 90 of a failed chdir, so the parent's
// report tells the two apart.
constexpr uint16_t kDamaged = 77;
void NodeBody() {
  DoorStart();
  const std::string tag = "Node " + std::to_string(CallStateOf().NodeNumber);
  for (int i = 0; i < kPasses; ++i) {
    // Skipped on the first pass, when the file still holds the host's record and this node has
    // written none of its own.
    if (i > 0 && OwnUserOnRecord() != Bytes(ExitInfoStateOf().UserOn)) Halt(kDamaged);
    // The pass number makes each update different, so an old copy put back by the other node
    // cannot pass for the latest one. UpdateUserOn then carries the location and handle into
    // USERON.BBS, and WriteExitInfo saves the whole record.
    Set(Writable(ExitInfo()), exitinfo::Location, tag + " pass " + std::to_string(i));
    Set(Writable(ExitInfo()), exitinfo::Handle, tag + " handle");
    Set(Writable(ExitInfo()), exitinfo::Elapsed, static_cast<int16_t>(i));
    UpdateUserOn();
    WriteExitInfo();
  }
}

TEST_F(LifeCycleTest, TwoNodesOfOneHostDoNotDamageEachOthersRecords) {
  HostConfigRecord cfg;
  Set(cfg, hostcfg::Version, uint16_t{0x0200});
  Set(cfg, hostcfg::SystemDir, "C:\\RA");
  Set(cfg, hostcfg::MultiLine, true);
  Set(cfg, hostcfg::LogFileName, "C:\\RA\\RA.LOG");
  WriteFile("RA/CONFIG.RA", Bytes(cfg));
  WriteFile("RA/MODEM.RA", std::string(1159, '\0'));
  setenv("RA", "C:\\RA", 1);

  // Three lines; the callers of lines 1 and 2 are in doors, line 3's is not.
  std::string userOn;
  const char* names[] = {"Alice Able", "Bob Baker", "Carol Cole"};
  for (int n = 0; n < 3; ++n) {
    UserOnRecord rec;
    // Fills the record with a pattern that depends on position and line, cut to 8 bits: byte 10 is
    // 70 for the first line and 71 for the second. Bytes that are shifted or taken from another
    // record then show up. The real fields are set over it afterwards.
    for (size_t i = 0; i < rec.bytes.size(); ++i) rec.bytes[i] = static_cast<uint8_t>(i * 7 + n);
    Set(rec, useron::Name, names[n]);
    Set(rec, useron::Line, static_cast<uint8_t>(n + 1));
    userOn += Bytes(rec);
  }
  WriteFile("RA/USERON.BBS", userOn);
  std::string records[2];
  for (int n = 0; n < 2; ++n) {
    ExitInfoRecord rec;
    for (size_t i = 0; i < rec.bytes.size(); ++i) rec.bytes[i] = static_cast<uint8_t>(i * 13 + n);
    // Node 1 is a local call and node 2 a remote one, so the two doors also differ in how they
    // start.
    Set(rec, exitinfo::Baud, static_cast<uint16_t>(n == 0 ? 0 : 2400));
    Set(rec, exitinfo::UserName, names[n]);
    Set(rec, exitinfo::TimeLeft, uint16_t{50});
    Set(rec, exitinfo::StatusLine, uint8_t{10});
    records[n] = Bytes(rec);
    std::string dir = "NODE" + std::to_string(n + 1) + "/";
    WriteFile(dir + "EXITINFO.BBS", records[n]);
    WriteFile(dir + "DORINFO1.DEF", "BBS\r\nA\r\nB\r\nCOM" + std::to_string(n + 1) + "\r\n");
  }

  // A starting gate. Nothing is ever written to the pipe; a child's read returns when the last
  // write end is closed, which the parent does after both forks.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t pids[2];
  for (int n = 0; n < 2; ++n) {
    pids[n] = fork();
    ASSERT_GE(pids[n], 0);
    if (pids[n] == 0) {
      // The child must close its own copy of the write end, or its read would wait for ever.
      close(go[1]);
      char byte;
      (void)!read(go[0], &byte, 1);  // both start together when the parent closes the pipe
      if (chdir(Native("NODE" + std::to_string(n + 1)).c_str()) != 0) _exit(90);
      // The fork copied the parent's kit state, so each child starts from a fresh one.
      ResetKit();
      // Leaves without running the test framework's shutdown or flushing buffers copied from the
      // parent, which would otherwise report twice.
      _exit(RunDoor(NodeBody));
    }
  }
  close(go[0]);
  close(go[1]);
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  // Each node's USERON.BBS record carries its last update; the third line is untouched.
  std::string after = ReadFile("RA/USERON.BBS");
  // The loops below index into the text by record, so a file of another size has to stop the test
  // here.
  ASSERT_EQ(after.size(), userOn.size());
  for (int n = 0; n < 2; ++n) {
    UserOnRecord rec;
    for (size_t i = 0; i < rec.bytes.size(); ++i)
      rec.bytes[i] = static_cast<uint8_t>(after[n * 214 + i]);
    std::string tag = "Node " + std::to_string(n + 1);
    EXPECT_EQ(Get(rec, useron::Name), names[n]);
    EXPECT_EQ(Get(rec, useron::Line), n + 1);
    // The last pass is number 399, as counting starts at 0.
    EXPECT_EQ(Get(rec, useron::City), tag + " pass " + std::to_string(kPasses - 1));
    EXPECT_EQ(Get(rec, useron::Handle), tag + " handle");
    // Bytes 101 to 213 are the last 113 of the record. They must still hold the original pattern,
    // since an update may change just the fields it owns.
    EXPECT_EQ(after.substr(n * 214 + 101, 113),
              userOn.substr(n * 214 + 101, 113));  // past the city
    EXPECT_EQ(after[n * 214 + 73], userOn[n * 214 + 73]);
    EXPECT_EQ(after[n * 214 + 74], userOn[n * 214 + 74]);
  }
  // The third record starts at byte 428. Neither node owns it, so a write at a wrong offset or of
  // the whole file from an old copy could show here.
  EXPECT_EQ(after.substr(2 * 214), userOn.substr(2 * 214));

  // Each node's EXITINFO.BBS is its own caller's, whole.
  for (int n = 0; n < 2; ++n) {
    std::string dir = "NODE" + std::to_string(n + 1) + "/";
    std::string written = ReadFile(dir + "EXITINFO.BBS");
    // Stops on a short or overlong file, because the substr below throws when the text ends before
    // byte 1400.
    ASSERT_EQ(written.size(), 2363u);
    ExitInfoRecord rec = RecordOf(written);
    EXPECT_EQ(Get(rec, exitinfo::UserName), names[n]);
    EXPECT_EQ(Get(rec, exitinfo::Location),
              "Node " + std::to_string(n + 1) + " pass " + std::to_string(kPasses - 1));
    EXPECT_EQ(Get(rec, exitinfo::Elapsed), kPasses - 1);
    // None of the fields changed in the passes lies from byte 1400 on, so that part must match
    // this node's own pattern and not the other's.
    EXPECT_EQ(written.substr(1400), records[n].substr(1400));
  }
}

}  // namespace
}  // namespace zuro::test
