#include "door/door_main.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/kit.h"
#include "kit/life_cycle.h"
#include "platform/console.h"
#include "platform/program_end.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/writable_state.h"
#include "tools/lib/host_tree.h"

namespace zuro::test {
namespace {

const std::string kSampleCfg = "20\r\n12\r\n20\r\n14\r\n11\r\n14\r\n10\r\n12\r\n";
// A tiny screen of our own: a coloured title at the top.
const std::string kScreen = "\x1B[2J\x1B[1;1H\x1B[1;33mMAIL\x1B[0m";

class DoorMainTest : public KitTest {
 protected:
  // A node as the host leaves it for the door, with the door's files in C:\DOOR.
  void MakeNode(bool remote) {
    NodeOptions o;
    o.dir = root;
    o.local = !remote;
    o.comPort = 2;
    o.emulation = CallerEmulation::Ansi;
    o.today = clock.date;
    o.now = clock.time;
    NodeTree tree;
    std::string error;
    ASSERT_TRUE(MakeNodeTree(o, tree, error)) << error;
  }

  // The door's main logic under the kit's exit handler, as the program runs it, with
  // the door's directory where a test puts the door's files.
  int Run(const MailScript& script) {
    const MailScript* s = &script;
    return RunProgram(
        [s] {
          DoorInit();
          Writable(CallStateOf()).DoorDir = "C:\\DOOR\\";
          MailDoorMain(*s);
        },
        DoorExitHandler);
  }
};

TEST_F(DoorMainTest, MissingConfigShowsTheErrorLocallyAndEndsWithZero) {
  MakeNode(true);
  const std::string exitInfoBefore = ReadFile("EXITINFO.BBS");
  // One in the current directory is not the door's.
  WriteFile("ROZA.CFG", kSampleCfg);
  EXPECT_EQ(Run(kGotMailScript), 0);
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(2), "Error! ROZA.CFG not found!");
  EXPECT_EQ(AttrAt(1, 2), 5);
  EXPECT_EQ(fossil.sent, "");
  EXPECT_TRUE(fossil.calls.empty());
  EXPECT_EQ(ReadFile("EXITINFO.BBS"), exitInfoBefore);
  EXPECT_EQ(ReadFile("RA.LOG"), "");
}

TEST_F(DoorMainTest, WholeRunShowsTheScreenLogsTheTitleAndClearsAtTheEnd) {
  MakeNode(true);
  WriteFile("DOOR/ROZA.CFG", kSampleCfg);
  WriteFile("DOOR/ROZA.ANS", kScreen);
  EXPECT_EQ(Run(kGotMailScript), 0);
  const std::string wire = fossil.sent;
  // ROZA.ANS reaches the caller as it is, before the script's first step.
  size_t screen = wire.find(kScreen);
  ASSERT_NE(screen, std::string::npos) << Visible(wire);
  size_t first = wire.find("\x1B[12;36Hs\r\n", screen);
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(wire.find("\x1B[14;36Hfound some mail to ya!\r\n"), std::string::npos);
  // The last thing the caller sees is the clear screen.
  const std::string clear = ":\b \b\x1B[0;36m\x1B[2J\x1B[H";
  ASSERT_GE(wire.size(), clear.size());
  EXPECT_EQ(Visible(wire.substr(wire.size() - clear.size())), Visible(clear));
  EXPECT_NE(ReadFile("RA.LOG").find(std::string(kGotMailScript.title)), std::string::npos)
      << ReadFile("RA.LOG");
  EXPECT_EQ(LifeCycleStateOf().DoorTitle, kGotMailScript.title);
  EXPECT_LE(LifeCycleStateOf().DoorTitle.size(), 80u);
}

TEST_F(DoorMainTest, NomailReadsItsVerdictColourFromTheEighthLine) {
  MakeNode(true);
  WriteFile("DOOR/ROZA.CFG", kSampleCfg);
  EXPECT_EQ(Run(kNoMailScript), 0);
  const std::string wire = fossil.sent;
  // Light red (12) for the typed verdict: bold and ANSI red.
  EXPECT_NE(wire.find("\x1B[31m\x1B[14;36Hs\r\n"), std::string::npos) << Visible(wire);
  EXPECT_NE(ReadFile("RA.LOG").find(std::string(kNoMailScript.title)), std::string::npos);
}

TEST_F(DoorMainTest, BadNumberEndsWithFault106AfterTheSessionStarted) {
  MakeNode(true);
  WriteFile("DOOR/ROZA.CFG", "20\r\n12x\r\n");
  const std::string exitInfoBefore = ReadFile("EXITINFO.BBS");
  EXPECT_EQ(Run(kGotMailScript), 106);
  EXPECT_NE(ReadFile("RA.LOG").find("Runtime error 106 at "), std::string::npos)
      << ReadFile("RA.LOG");
  // The record still goes back to the host.
  EXPECT_EQ(ReadFile("EXITINFO.BBS").size(), exitInfoBefore.size());
  EXPECT_TRUE(ExitInfoStateOf().ExitInfoWritten);
}

// The fault number alone says nothing of where: the sysop reads the file, the line and the
// text on standard error, while the host's log keeps its one line as it always was.
TEST_F(DoorMainTest, ABadNumberIsNamedWithItsFileLineAndText) {
  struct Case {
    std::string config;
    std::string cause;
  } cases[] = {
      {"20\r\n12\r\nword\r\n", "line 3: \"word\" is not a number"},
      {"\r\n\r\n0x14\r\n", "line 3: \"0x14\" is not a number"},
      {"20;\n", "line 1: \"20;\" is not a number"},
      // A C1 control that some terminals take as the start of a sequence: escaped.
      {"1\r2\r\n3\n\x9b"
       "2J\n",
       "line 4: \"\\x9B2J\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    MakeNode(true);
    WriteFile("DOOR/ROZA.CFG", c.config);
    WriteFile("RA.LOG", "");
    ClearSysopReports();
    EXPECT_EQ(Run(kGotMailScript), 106);
    const std::string reports = SysopReports();
    EXPECT_NE(reports.find("C:\\DOOR\\ROZA.CFG (native " + (root / "DOOR" / "ROZA.CFG").string() +
                           ") " + c.cause),
              std::string::npos)
        << reports;
    EXPECT_EQ(reports.find('\x9b'), std::string::npos);
    // The log: the title line, then the fault exactly as the host's other doors write it.
    const std::string log = ReadFile("RA.LOG");
    EXPECT_NE(log.find("Runtime error 106 at "), std::string::npos) << log;
    EXPECT_NE(log.find(" within door, back to the BBS."), std::string::npos) << log;
    EXPECT_EQ(log.find("not a number"), std::string::npos) << log;
  }
}

// Too few values, none, or no screen: the show still plays as the door always did, and the
// sysop is told why it looks as it does.
TEST_F(DoorMainTest, AShortOrEmptyConfigAndAMissingScreenAreNamed) {
  struct Case {
    const char* name;
    std::string config;
    bool screen;
    const MailScript* script;
    std::string warning;  // empty: none
  } cases[] = {
      {"six of seven", "20\r\n12\r\n20\r\n14\r\n11\r\n14\r\n", true, &kGotMailScript,
       "ROZA.CFG (native " + (root / "DOOR" / "ROZA.CFG").string() +
           ") holds 6 of the 7 values gotmail reads; each missing value is 0"},
      {"seven of eight", "1\n2\n3\n4\n5\n6\n7\n", true, &kNoMailScript,
       "holds 7 of the 8 values nomail reads"},
      {"empty", "", true, &kGotMailScript,
       "ROZA.CFG (native " + (root / "DOOR" / "ROZA.CFG").string() +
           ") is empty: gotmail reads 7 values from it"},
      {"blank lines only",
       "\r\n\r\n \x1a"
       "20\r\n",
       true, &kGotMailScript, "is empty"},
      {"all there", kSampleCfg, true, &kNoMailScript, ""},
      {"no screen", kSampleCfg, false, &kGotMailScript,
       "C:\\DOOR\\ROZA.ANS (native " + (root / "DOOR" / "ROZA.ANS").string() +
           "): No such file or directory; the show plays on a clear screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeNode(true);
    WriteFile("DOOR/ROZA.CFG", c.config);
    if (c.screen)
      WriteFile("DOOR/ROZA.ANS", kScreen);
    else
      std::filesystem::remove(root / "DOOR" / "ROZA.ANS");
    WriteFile("RA.LOG", "");
    ClearSysopReports();
    EXPECT_EQ(Run(*c.script), 0);
    const std::string reports = SysopReports();
    if (c.warning.empty())
      EXPECT_EQ(reports, "");
    else
      EXPECT_NE(reports.find(c.warning), std::string::npos) << reports;
    // The host's log keeps only the door's title, as the door has always written it.
    EXPECT_EQ(ReadFile("RA.LOG").find("ROZA"), std::string::npos) << ReadFile("RA.LOG");
  }
}

TEST_F(DoorMainTest, MissingScreenPlaysTheScriptOnAClearScreen) {
  MakeNode(false);
  WriteFile("DOOR/ROZA.CFG", kSampleCfg);
  // What the sysop's screen shows while the door waits, the last wait being the closing
  // one after the verdict faded.
  std::string search, verdict;
  uint8_t verdictAttr = 0;
  multitasker.onRelease = [&] {
    ++bios.ticks;
    search = Row(12);
    verdict = Row(14);
    verdictAttr = AttrAt(36, 14);
  };
  EXPECT_EQ(Run(kGotMailScript), 0);
  EXPECT_EQ(search, "");
  EXPECT_EQ(verdict, std::string(35, ' ') + "found some mail to ya!");
  EXPECT_EQ(verdictAttr, 8);
  EXPECT_EQ(Row(14), "");
  EXPECT_EQ(fossil.sent, "");  // a local call never reaches the driver
  EXPECT_TRUE(fossil.calls.empty());
}

}  // namespace
}  // namespace zuro::test
