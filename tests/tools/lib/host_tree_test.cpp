// The ready-made host node, read back through the kit's own readers, and the make_node
// command line in front of it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <fstream>
#include <iterator>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/session/host_files.h"
#include "kit/session/language.h"
#include "kit/session/language_choice.h"
#include "platform/dos_files.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/writable_state.h"
#include "tools/lib/host_tree.h"

namespace zuro {
namespace {

using test::KitTest;
using test::Visible;
using test::Writable;
namespace fs = std::filesystem;

// A test builds a host tree in the fixture's C: directory with Options and Make, then may call
// StartIn to load it into the kit's state. What the writer put into the files is thus checked by
// the code that reads them in a real run, not by a second description of the formats.
class MakeNodeTest : public KitTest {
 protected:
  // The fixed date and time make the generated records predictable: 5 March 1996 at 14:03:27
  // appears in the caller's record as 03-05-96 and 14:03.
  NodeOptions Options() {
    NodeOptions o;
    o.dir = root;
    o.today = DosDate{1996, 3, 5, 2};
    o.now = DosTime{14, 3, 27, 0};
    return o;
  }

  // A failure is recorded but does not stop the test, which goes on with the tree as MakeNodeTree
  // left it.
  NodeTree Make(const NodeOptions& o) {
    NodeTree tree;
    std::string error;
    EXPECT_TRUE(MakeNodeTree(o, tree, error)) << error;
    return tree;
  }

  // What DoorStart does with the host's files, as far as the readers go: start in the
  // node's directory with RA naming the system directory.
  void StartIn(const NodeTree& tree) {
    // The fixture's setup removes RA from the environment, so it has to be set here before the
    // host is looked for.
    setenv("RA", tree.raDir.c_str(), 1);
    fs::current_path(tree.startDir);
    std::string startDos = tree.startDirDos;
    if (startDos.back() != '\\') startDos += '\\';
    Writable(CallStateOf()).StartDir = startDos;
    Writable(CallStateOf()).ExitInfoPath = startDos + "EXITINFO.BBS";
    PresetHostConfig();
    DetectHost();
    ReadExitInfo();
    ReadDropFiles();
    LoadLanguage();
  }

  uint64_t SizeOf(const std::string& rel) { return fs::file_size(Native(rel)); }
};

// The text of a prompt without its colour code and answer-key marker.
std::string Uncoloured(std::string text) {
  // Removes the first colour code from its backquote through the colon: "`A14:WARNING" becomes
  // "WARNING". Text without a code, or with one that lacks its colon, keeps all its characters
  // here.
  if (size_t at = text.find("`A"); at != std::string::npos) {
    size_t colon = text.find(':', at);
    if (colon != std::string::npos) text.erase(at, colon - at + 1);
  }
  // The marker byte goes but the answer keys before it stay, so "Y\xFF `A10:Yes" ends as "Y Yes",
  // the form the built-in text is compared in.
  std::erase(text, '\xFF');
  return text;
}

TEST_F(MakeNodeTest, MultiLineRemoteNodeReadsBackThroughTheKit) {
  NodeOptions o = Options();
  o.multiLine = true;
  o.node = 2;
  o.lines = 3;
  o.local = false;
  o.baud = 38400;
  o.comPort = 2;
  o.emulation = CallerEmulation::Avatar;
  o.callerName = "Jane Doe";
  o.location = "Oslo";
  o.minutesLeft = 45;
  o.elapsed = 15;
  o.security = 50;
  o.dateFormat = 2;
  o.statusLine = 3;
  NodeTree tree = Make(o);
  EXPECT_EQ(tree.drives, "C=" + root.string());
  EXPECT_EQ(tree.raDir, "C:\\");
  EXPECT_EQ(tree.startDirDos, "C:\\NODE2");
  EXPECT_EQ(tree.startDir, root / "NODE2");
  // The variable is named after the COM port. Node and port are both 2 here; the tool's test with
  // node 3 and port 2 tells them apart.
  EXPECT_EQ(tree.comVariable, "ZURO_COM2");

  StartIn(tree);
  EXPECT_TRUE(HostConfigStateOf().HostFound);
  EXPECT_TRUE(HostConfigStateOf().ConfigRead);
  EXPECT_EQ(Row(1), "") << "no complaint from any reader";
  EXPECT_EQ(SystemDir(), "C:\\");
  EXPECT_TRUE(MultiLine());
  EXPECT_GE(Get(HostConfig(), hostcfg::Version), 0x0200);
  EXPECT_EQ(CallStateOf().ExitInfoPath, "C:\\NODE2\\EXITINFO.BBS");

  const ExitInfoRecord& rec = ExitInfo();
  EXPECT_EQ(Get(rec, exitinfo::Baud), 38400);
  EXPECT_EQ(Get(rec, exitinfo::UserName), "Jane Doe");
  EXPECT_EQ(Get(rec, exitinfo::Location), "Oslo");
  EXPECT_EQ(Get(rec, exitinfo::TimeLeft), 45);
  EXPECT_EQ(Get(rec, exitinfo::Elapsed), 15);
  EXPECT_EQ(Get(rec, exitinfo::Security), 50);
  EXPECT_EQ(Get(rec, exitinfo::ScreenLength), 24);
  EXPECT_EQ(Get(rec, exitinfo::StatusLine), 3);
  EXPECT_EQ(Get(rec, exitinfo::Language), 1);
  EXPECT_EQ(Get(rec, exitinfo::DateFormat), 2);
  // The record holds month-day-year although the caller's DateFormat is 2, so that setting does
  // not change how dates are stored.
  EXPECT_EQ(Get(rec, exitinfo::LastDate), "03-05-96");
  EXPECT_EQ(Get(rec, exitinfo::FirstDate), "03-05-96");
  EXPECT_EQ(Get(rec, exitinfo::TimeOfCreation), "14:03");
  EXPECT_TRUE(CallStateOf().AnsiOn);
  EXPECT_TRUE(CallStateOf().AvatarOn);

  EXPECT_EQ(CallStateOf().ComPortNumber, 2);
  EXPECT_EQ(CallStateOf().NodeNumber, 2);
  EXPECT_TRUE(ExitInfoStateOf().UserOnFound);
  EXPECT_EQ(ExitInfoStateOf().UserOnIndex, 1);

  EXPECT_EQ(LanguageName(), "English");
  EXPECT_EQ(LanguageTextDir(), "C:\\TXT\\");
  EXPECT_EQ(LanguageStateOf().PromptCount, 653);

  // The node's bookkeeping lands in the system directory.
  WriteLog("Door started");
  // The node number appears in the log line with two digits, as RA02.
  EXPECT_EQ(ReadFile("RA.LOG"), "> 05-Mar 14:03:27 RA02 Door started\r\n");
  SetUserDoes("User scanning for new mail");
  // Here the node number is the file's extension, without a leading zero.
  EXPECT_EQ(ReadFile("UserDoes.2"), "User scanning for new mail\r\n");
}

TEST_F(MakeNodeTest, SingleLineLocalNodeKeepsTheSessionFilesInTheSystemDirectory) {
  NodeOptions o = Options();
  o.emulation = CallerEmulation::Plain;
  NodeTree tree = Make(o);
  EXPECT_EQ(tree.startDir, root);
  EXPECT_EQ(tree.startDirDos, "C:\\");
  // A local call has no line to attach, so there is no variable for the user to set.
  EXPECT_EQ(tree.comVariable, "");
  EXPECT_TRUE(fs::exists(root / "EXITINFO.BBS"));
  // The 1 in this name does not follow the node: node 3 has NODE3/DORINFO1.DEF, as the tool's test
  // checks.
  EXPECT_TRUE(fs::exists(root / "DORINFO1.DEF"));

  StartIn(tree);
  EXPECT_FALSE(MultiLine());
  EXPECT_EQ(CallStateOf().ExitInfoPath, "C:\\EXITINFO.BBS");
  EXPECT_EQ(Get(ExitInfo(), exitinfo::Baud), 0);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::UserName), "John Smith");
  EXPECT_FALSE(CallStateOf().AnsiOn);
  EXPECT_FALSE(CallStateOf().AvatarOn);
  EXPECT_EQ(CallStateOf().ComPortNumber, 0);
  EXPECT_EQ(CallStateOf().NodeNumber, 1);
  EXPECT_EQ(LanguageName(), "English");
}

TEST_F(MakeNodeTest, EmulationSetsTheCallersSettingsBits) {
  // Attribute starts at 2, which allows clearing the screen, and ANSI adds 8 to make 10. AVATAR
  // keeps both and sets 2 in the second attribute byte, so an AVATAR caller also counts as an ANSI
  // one.
  struct {
    CallerEmulation emulation;
    uint8_t attribute, attribute2;
  } cases[] = {{CallerEmulation::Plain, 2, 0},
               {CallerEmulation::Ansi, 10, 0},
               {CallerEmulation::Avatar, 10, 2}};
  for (auto c : cases) {
    NodeOptions o = Options();
    o.emulation = c.emulation;
    ExitInfoRecord rec = BuildExitInfo(o);
    EXPECT_EQ(Get(rec, exitinfo::Attribute), c.attribute);
    EXPECT_EQ(Get(rec, exitinfo::Attribute2), c.attribute2);
  }
}

TEST_F(MakeNodeTest, RecordFilesHaveTheirExactSizes) {
  NodeOptions o = Options();
  o.node = 3;
  Make(o);
  EXPECT_EQ(SizeOf("CONFIG.RA"), 6331u);
  EXPECT_EQ(SizeOf("MODEM.RA"), 1159u);
  EXPECT_EQ(SizeOf("EXITINFO.BBS"), 2363u);
  EXPECT_EQ(SizeOf("LANGUAGE.RA"), 466u);
  // Options leaves the number of lines at its default, and the file still has to reach the
  // caller's node: 3 * 214 = 642 bytes. A given number of lines below the node is refused instead,
  // as a later test shows.
  EXPECT_EQ(SizeOf("USERON.BBS"), 3u * 214u) << "one record per line up to the caller's";
  // The file must consist of whole 80-byte records, at least three of them. The exact number is
  // left open, so adding a level does not break this test.
  EXPECT_EQ(SizeOf("LIMITS.RA") % 80u, 0u);
  EXPECT_GE(SizeOf("LIMITS.RA") / 80u, 3u);
}

TEST_F(MakeNodeTest, UserOnListsTheCallerOnTheNodesLine) {
  NodeOptions o = Options();
  o.node = 2;
  o.lines = 4;
  std::string file = BuildUserOn(o);
  ASSERT_EQ(file.size(), 4u * 214u);
  for (size_t i = 0; i < 4; ++i) {
    UserOnRecord r;
    // Record i starts at byte i * 214, so the caller's record for node 2 starts at byte 214.
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(i * 214), 214, r.bytes.begin());
    EXPECT_EQ(Get(r, useron::Line), i + 1);
    // Lines without a caller still have a record with their line number, but its name and city are
    // empty.
    EXPECT_EQ(Get(r, useron::Name), i == 1 ? "John Smith" : "");
    EXPECT_EQ(Get(r, useron::City), i == 1 ? "Springfield" : "");
  }
}

TEST_F(MakeNodeTest, LimitsAnswerTheSysopsSecurityChange) {
  NodeOptions o = Options();
  o.local = false;
  o.baud = 38400;
  o.elapsed = 20;
  NodeTree tree = Make(o);
  StartIn(tree);
  // There is no need for a record at exactly 75. The one for level 50 allows 60 minutes, and the
  // 20 already used leave 40.
  SetSecurityLevel(75);  // the level-50 record applies
  EXPECT_EQ(Get(ExitInfo(), exitinfo::Security), 75);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), 60 - 20);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::DownloadLimit), 500);
  // With no record to apply, the caller is left one minute and not zero or a negative time.
  SetSecurityLevel(5);  // below every level
  EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), 1);
}

TEST_F(MakeNodeTest, DorInfoNamesThePort) {
  NodeOptions o = Options();
  std::string local = BuildDorInfo(o);
  o.local = false;
  o.comPort = 4;
  o.baud = 19200;
  std::string remote = BuildDorInfo(o);
  // getline splits at the LF and leaves the CR at the end of the line, which is checked and then
  // removed so the tests can compare plain text.
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      EXPECT_TRUE(!line.empty() && line.back() == '\r') << "lines end in CR LF";
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
    }
    return out;
  };
  std::vector<std::string> l = lines(local), r = lines(remote);
  ASSERT_GE(l.size(), 4u);
  ASSERT_GE(r.size(), 4u);
  // The fourth line names the port. A local call is written as COM0, and a remote one carries the
  // port from its options.
  EXPECT_EQ(l[3], "COM0");
  EXPECT_EQ(r[3], "COM4");
  EXPECT_EQ(r[4], "19200 BAUD,N,8,1");
}

TEST_F(MakeNodeTest, ConfigCarriesTheSysopsSettings) {
  NodeOptions o = Options();
  // Changing the drive letter also moves the system directory, which becomes the root of D:.
  o.drive = 'D';
  o.pagingStart = "21:30";
  o.pagingEnd = "07:15";
  o.shortLog = true;
  o.logFileName = "D:\\LOGS\\RA*N.LOG";
  HostConfigRecord cfg = BuildConfigRa(o);
  EXPECT_EQ(Get(cfg, hostcfg::SystemDir), "D:\\");
  EXPECT_EQ(Get(cfg, hostcfg::LogFileName), "D:\\LOGS\\RA*N.LOG");
  EXPECT_TRUE(Get(cfg, hostcfg::ShortLog));
  // The record has separate paging hours for each weekday, and the one pair of times in the
  // options must fill all seven. The start is later than the end here, so a period that runs past
  // midnight has to be stored as given.
  for (int d = 0; d < 7; ++d) {
    EXPECT_EQ(Get(cfg, hostcfg::PagingStart(d)), "21:30");
    EXPECT_EQ(Get(cfg, hostcfg::PagingEnd(d)), "07:15");
  }
  // Equal colours would make the status line unreadable. The colours themselves are not fixed by
  // this test.
  EXPECT_NE(Get(cfg, hostcfg::StatusForeground), Get(cfg, hostcfg::StatusBackground));
  EXPECT_EQ(GetTail(cfg, hostcfg::kSemaphoreDir), "");
}

// --- The English prompt file -------------------------------------------------------------

TEST_F(MakeNodeTest, EnglishPromptFileGivesTheBuiltInTextsInColour) {
  NodeTree tree = Make(Options());
  StartIn(tree);
  ASSERT_EQ(LanguageStateOf().PromptCount, 653);
  // The range goes beyond the last prompt, 653, and includes 0 and the numbers without a text. For
  // those too the file and the built-in texts must give the same answer.
  for (uint32_t n = 0; n <= 700; ++n) {
    uint16_t p = static_cast<uint16_t>(n);
    EXPECT_EQ(Visible(Uncoloured(LangPrompt(p))), Visible(DefaultPrompt(p))) << n;
  }
  EXPECT_EQ(LangPrompt(65), "`A14:WARNING -- Time remaining:");
  // The answer keys stand first and end at the \xFF marker, and the colour code comes after them.
  // A colour code at the front would take the place of the keys.
  EXPECT_EQ(Visible(LangPrompt(1)), Visible("Y\xFF `A10:Yes"));
  EXPECT_EQ(Visible(LangPrompt(68)), Visible("YN=\xFF `A11:Continue? [Yes/no/=]"));
  EXPECT_EQ(LangPrompt(68).substr(0, 3), "YN=") << "the more prompt's keys stay first";
  EXPECT_EQ(LangPrompt(384), "Jan") << "month names carry no colour";
  EXPECT_EQ(LangPrompt(117), "ON ");
  EXPECT_EQ(LangPrompt(653), "Female") << "the last prompt";
  EXPECT_EQ(LangPrompt(72), "");
  EXPECT_EQ(LangPrompt(73), "");
  EXPECT_EQ(FormatDate("03-05-96", 4), "05-Mar-96");
}

// door32 writes the file at every call from the numbers that have a text; byte for byte
// the file the seeds of the prompt file's fuzz target were made from (every number looked
// up, before that).
TEST_F(MakeNodeTest, EnglishPromptFileIsTheOneTheFuzzSeedsHold) {
  const char* override = std::getenv("ZURO_SOURCE_DIR");
  const fs::path source = override ? override : ZURO_SOURCE_TREE;
  std::ifstream in(source / "tests/fuzz/corpus/ral/multi-remote-avatar", std::ios::binary);
  const std::string seed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // An unreadable file gives an empty string here, and this reports it as such instead of as
  // changed bytes.
  ASSERT_FALSE(seed.empty());
  // The comparison is done inside EXPECT_TRUE so that a mismatch prints the short message and not
  // two binary files.
  EXPECT_TRUE(BuildEnglishRal() == seed) << "the prompt file's bytes changed";
}

TEST_F(MakeNodeTest, EnglishPromptFilePointersStayInsideTheFile) {
  std::string ral = BuildEnglishRal();
  ASSERT_GE(ral.size(), 2u);
  // The file starts with the number of prompts, low byte first. It is the highest prompt number,
  // not the number of prompts that have a text.
  uint16_t count =
      static_cast<uint16_t>(static_cast<uint8_t>(ral[0]) | static_cast<uint8_t>(ral[1]) << 8);
  EXPECT_EQ(count, DefaultPromptNumbers().back());
  // The count takes 2 bytes and each pointer 2 more, so with 653 prompts the texts can start at
  // byte 2 + 1306 = 1308 at the earliest. The pointer of prompt n lies at byte 2 * n.
  ASSERT_GT(ral.size(), 2u + 2u * count);
  uint16_t previous = 0;
  for (uint16_t n = 1; n <= count; ++n) {
    uint16_t w = static_cast<uint16_t>(static_cast<uint8_t>(ral[2 * n]) |
                                       static_cast<uint8_t>(ral[2 * n + 1]) << 8);
    // A stored pointer is larger than the offset it stands for by one for every full 256 in it. A
    // stored 1313 gives 1313 / 256 = 5, so the text is at 1308.
    uint16_t offset = static_cast<uint16_t>(w - w / 256);
    EXPECT_GE(offset, 2u + 2u * count) << n;
    EXPECT_LT(offset, ral.size()) << n;
    // Offsets must rise from each prompt to the next, so no two prompts share a place, not even
    // those whose text is empty.
    EXPECT_GT(offset, previous) << "every prompt holds at least its colour byte: " << n;
    previous = offset;
  }
  EXPECT_GT(ral.size(), 256u) << "large enough that stored pointers differ from offsets";
}

// --- Door files ---------------------------------------------------------------------------

// The sample ROZA.CFG that comes with the doors.
std::string ShippedSampleCfg() { return zuro::test::ShippedDoorFile("ROZA.CFG"); }

TEST_F(MakeNodeTest, SampleDoorFilesGoToTheDoorDirectory) {
  NodeOptions o = Options();
  o.sampleDoorFiles = true;
  NodeTree tree = Make(o);
  EXPECT_EQ(tree.doorDir, root / "DOOR");
  EXPECT_EQ(tree.doorDirDos, "C:\\DOOR");
  // The sample that comes with the doors, byte for byte.
  const std::string sample = ShippedSampleCfg();
  // ShippedDoorFile returns an empty string when it cannot read the file. Without this check, two
  // missing files would compare as equal.
  ASSERT_FALSE(sample.empty());
  EXPECT_EQ(ReadFile("DOOR/ROZA.CFG"), sample);
  EXPECT_FALSE(ReadFile("DOOR/ROZA.ANS").empty());
}

// The sources are found under mixed-case names, and the copies get the upper-case names that the
// test reads back.
TEST_F(MakeNodeTest, DoorFilesAreCopiedWhateverTheirCase) {
  fs::path src = root / "source";
  WriteFile("source/roza.cfg", "1\r\n2\r\n");
  WriteFile("source/Roza.Ans", "\x1b[2Jhello");
  NodeOptions o = Options();
  // The tree gets its own folder beside the sources, still under root so that ReadFile can reach
  // the copies.
  o.dir = root / "tree";
  o.doorFilesFrom = src;
  NodeTree tree = Make(o);
  EXPECT_EQ(ReadFile("tree/DOOR/ROZA.CFG"), "1\r\n2\r\n");
  EXPECT_EQ(ReadFile("tree/DOOR/ROZA.ANS"), "\x1b[2Jhello");
}

TEST_F(MakeNodeTest, DoorProgramIsCopiedExecutable) {
  WriteFile("bin/gotmail", "#!/bin/sh\n");
  NodeOptions o = Options();
  o.dir = root / "tree";
  o.doorProgram = root / "bin" / "gotmail";
  NodeTree tree = Make(o);
  fs::path copied = root / "tree" / "DOOR" / "gotmail";
  ASSERT_TRUE(fs::exists(copied));
  // WriteFile creates the program without execute permission, so the bit seen here can only come
  // from the copying.
  EXPECT_NE(fs::status(copied).permissions() & fs::perms::owner_exec, fs::perms::none);
  // No ROZA.CFG lies beside the program: the sample one goes with it.
  EXPECT_EQ(ReadFile("tree/DOOR/ROZA.CFG"), ShippedSampleCfg());
}

TEST_F(MakeNodeTest, RefusesOptionsTheRecordsCannotHold) {
  // Each case spoils one thing in options that are otherwise valid. A name of 36 characters is one
  // more than the 35 the DOOR32.SYS parser keeps. Port 0 and speed 0 are wrong only for a remote
  // call, which is why those two cases turn local off first; a local node has both at 0.
  struct {
    const char* what;
    void (*change)(NodeOptions&);
  } cases[] = {
      {"node 0", [](NodeOptions& o) { o.node = 0; }},
      {"long name", [](NodeOptions& o) { o.callerName = std::string(36, 'n'); }},
      {"long location", [](NodeOptions& o) { o.location = std::string(26, 'l'); }},
      {"COM 0 on a remote call",
       [](NodeOptions& o) {
         o.local = false;
         o.comPort = 0;
       }},
      {"speed 0 on a remote call",
       [](NodeOptions& o) {
         o.local = false;
         o.baud = 0;
       }},
      {"date format 5", [](NodeOptions& o) { o.dateFormat = 5; }},
      {"paging hour 24", [](NodeOptions& o) { o.pagingStart = "24:00"; }},
      {"fewer lines than the node",
       [](NodeOptions& o) {
         o.node = 3;
         o.lines = 2;
       }},
      {"no ROZA.CFG to copy", [](NodeOptions& o) { o.doorFilesFrom = o.dir / "nowhere"; }},
  };
  for (const auto& c : cases) {
    NodeOptions o = Options();
    // The directory is set before the case's change runs, because the last case builds its missing
    // source folder from it.
    o.dir = root / "refused";
    c.change(o);
    NodeTree tree;
    std::string error;
    EXPECT_FALSE(MakeNodeTree(o, tree, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// --- Command line ---------------------------------------------------------------------------

TEST(MakeNodeArgs, EveryOptionReachesTheNodeOptions) {
  MakeNodeCommand c;
  std::string error;
  // Mixes "--option value" with "--option=value", since both forms must work. The drive letter is
  // given in lower case and the emulation in upper case, to show that case does not matter there.
  // The -5 has to be taken as the value of --elapsed and not as another option. --remote both sets
  // the speed and turns the local call off, and --paging is split at its dash into a start and an
  // end.
  ASSERT_TRUE(ParseMakeNodeArgs({"/tmp/node",
                                 "--drive",
                                 "d",
                                 "--node=4",
                                 "--lines",
                                 "6",
                                 "--multi-line",
                                 "--remote",
                                 "57600",
                                 "--com",
                                 "3",
                                 "--emulation",
                                 "AVATAR",
                                 "--name",
                                 "Ann Other",
                                 "--location=Bergen",
                                 "--minutes",
                                 "30",
                                 "--elapsed",
                                 "-5",
                                 "--security",
                                 "20",
                                 "--date-format",
                                 "3",
                                 "--status-line",
                                 "8",
                                 "--paging",
                                 "21:00-05:30",
                                 "--log",
                                 "D:\\RA*N.LOG",
                                 "--short-log",
                                 "--sample-door-files",
                                 "--shell"},
                                c, error))
      << error;
  // What describes the node goes into the options, while shell and help concern the command itself
  // and stay beside them.
  const NodeOptions& o = c.options;
  EXPECT_EQ(o.dir, "/tmp/node");
  EXPECT_EQ(o.drive, 'D');
  EXPECT_EQ(o.node, 4);
  EXPECT_EQ(o.lines, 6);
  EXPECT_TRUE(o.multiLine);
  EXPECT_FALSE(o.local);
  EXPECT_EQ(o.baud, 57600);
  EXPECT_EQ(o.comPort, 3);
  EXPECT_EQ(o.emulation, CallerEmulation::Avatar);
  EXPECT_EQ(o.callerName, "Ann Other");
  EXPECT_EQ(o.location, "Bergen");
  EXPECT_EQ(o.minutesLeft, 30);
  EXPECT_EQ(o.elapsed, -5);
  EXPECT_EQ(o.security, 20);
  EXPECT_EQ(o.dateFormat, 3);
  EXPECT_EQ(o.statusLine, 8);
  EXPECT_EQ(o.pagingStart, "21:00");
  EXPECT_EQ(o.pagingEnd, "05:30");
  EXPECT_EQ(o.logFileName, "D:\\RA*N.LOG");
  EXPECT_TRUE(o.shortLog);
  EXPECT_TRUE(o.sampleDoorFiles);
  EXPECT_TRUE(c.shell);
  EXPECT_FALSE(c.help);
}

TEST(MakeNodeArgs, MistakesAreReported) {
  // Exactly one directory is required, so none and two are both mistakes. The rest are a node
  // outside 1 to 255, an option without its value, an emulation the tool does not offer, paging
  // times without minutes, a drive of two letters, an unknown option and a speed that is no
  // number.
  std::vector<std::vector<std::string>> cases = {
      {},
      {"a", "b"},
      {"dir", "--node", "0"},
      {"dir", "--node", "256"},
      {"dir", "--node"},
      {"dir", "--emulation", "rip"},
      {"dir", "--paging", "8-22"},
      {"dir", "--drive", "CD"},
      {"dir", "--frobnicate"},
      {"dir", "--remote", "fast"},
  };
  for (const auto& args : cases) {
    MakeNodeCommand c;
    std::string error;
    EXPECT_FALSE(ParseMakeNodeArgs(args, c, error)) << testing::PrintToString(args);
    EXPECT_FALSE(error.empty());
  }
  MakeNodeCommand help;
  std::string error;
  // Help is accepted without a directory, although an empty command line is a mistake.
  EXPECT_TRUE(ParseMakeNodeArgs({"--help"}, help, error));
  EXPECT_TRUE(help.help);
}

TEST(MakeNodeArgs, DescriptionNamesEverySetting) {
  NodeTree tree;
  tree.root = "/srv/bbs";
  tree.startDir = "/srv/bbs/NODE2";
  tree.drives = "C=/srv/bbs";
  tree.raDir = "C:\\";
  tree.startDirDos = "C:\\NODE2";
  tree.comVariable = "ZURO_COM2";
  // The description is made from the tree's fields alone, so this tree can be filled in by hand
  // with no files behind it. A value may contain an equals sign, as the drive mapping does, so a
  // reader has to split each line at the first one.
  EXPECT_EQ(DescribeNodeTree(tree, false),
            "ZURO_DRIVES=C=/srv/bbs\nRA=C:\\\nSTART_DIR=/srv/bbs/NODE2\nSTART_DIR_DOS=C:\\NODE2\n"
            "# set ZURO_COM2 to the caller's line (fd:N, stdio, tcp:HOST:PORT or serial:DEVICE)\n");
  std::string shell = DescribeNodeTree(tree, true);
  EXPECT_NE(shell.find("export ZURO_DRIVES='C=/srv/bbs'\n"), std::string::npos);
  EXPECT_NE(shell.find("export RA='C:\\'\n"), std::string::npos);
  EXPECT_NE(shell.find("cd '/srv/bbs/NODE2'\n"), std::string::npos);
}

// --- The tool itself -------------------------------------------------------------------------

struct ToolRun {
  // Stays -1 when the tool could not be started, and is -1 again when it was ended by a signal
  // instead of exiting.
  int exitCode = -1;
  std::string out;
};

// Runs make_node through the shell, so the caller must quote arguments that contain spaces. Only
// standard output is collected, and error messages are thrown away. ZURO_BIN_DIR must be set,
// which MakeNodeToolTest checks before a test body runs.
ToolRun RunTool(const std::string& arguments) {
  ToolRun run;
  const char* bin = getenv("ZURO_BIN_DIR");
  std::string command = std::string(bin) + "/make_node " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  int status = pclose(pipe);
  // pclose returns a wait status, not the exit code, so the code has to be taken out of it.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Skips its tests when the built tool cannot be found. A skip in SetUp keeps the test body from
// running, so RunTool is not reached without its directory.
class MakeNodeToolTest : public MakeNodeTest {
 protected:
  void SetUp() override {
    MakeNodeTest::SetUp();
    const char* bin = getenv("ZURO_BIN_DIR");
    if (!bin || !fs::exists(fs::path(bin) / "make_node")) GTEST_SKIP() << "make_node is not built";
  }
};

TEST_F(MakeNodeToolTest, HelpPrintsTheUsage) {
  ToolRun run = RunTool("--help");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.rfind("Usage: make_node DIR", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("--multi-line"), std::string::npos);
}

TEST_F(MakeNodeToolTest, WritesTheTreeAndPrintsHowToStartTheDoor) {
  fs::path dir = root / "host";
  // The directory and the name stand in single quotes because the shell splits the command at
  // spaces.
  ToolRun run = RunTool("'" + dir.string() +
                        "' --multi-line --node 3 --remote 38400 --com 2 --name 'Tool User'");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  std::map<std::string, std::string> settings;
  std::istringstream in(run.out);
  // Each setting is split at its first equals sign, so ZURO_DRIVES=C=/dir gives the value C=/dir.
  // Lines that start with # are notes and are left out of the map.
  for (std::string line; std::getline(in, line);)
    if (size_t eq = line.find('='); eq != std::string::npos && line[0] != '#')
      settings[line.substr(0, eq)] = line.substr(eq + 1);
  EXPECT_EQ(settings["ZURO_DRIVES"], "C=" + dir.string());
  EXPECT_EQ(settings["RA"], "C:\\");
  EXPECT_EQ(settings["START_DIR"], (dir / "NODE3").string());
  EXPECT_EQ(settings["START_DIR_DOS"], "C:\\NODE3");
  // The port's variable is named in a # line, which the map leaves out, so the whole output is
  // searched.
  EXPECT_NE(run.out.find("ZURO_COM2"), std::string::npos);
  // The files shared by all nodes lie in the system directory, while the two that belong to this
  // call lie in the node's own.
  for (const char* f : {"CONFIG.RA", "MODEM.RA", "LIMITS.RA", "LANGUAGE.RA", "ENGLISH.RAL",
                        "USERON.BBS", "NODE3/EXITINFO.BBS", "NODE3/DORINFO1.DEF"})
    EXPECT_TRUE(fs::exists(dir / f)) << f;
  EXPECT_NE(ReadFile("host/NODE3/EXITINFO.BBS").find("Tool User"), std::string::npos);
}

TEST_F(MakeNodeToolTest, BadOptionEndsWithCodeTwo) {
  ToolRun run = RunTool("'" + (root / "x").string() + "' --emulation rip");
  EXPECT_EQ(run.exitCode, 2);
  // The options have to be refused before anything is written, so not even the directory may exist
  // afterwards.
  EXPECT_FALSE(fs::exists(root / "x"));
}

}  // namespace
}  // namespace zuro
