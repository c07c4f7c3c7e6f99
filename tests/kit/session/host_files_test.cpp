/*
 * Each test here arranges a host tree on disk and a fixed clock, calls one function of the
 * session's host-file code, and compares the bytes left on disk or the value returned. State goes
 * in through Writable views of the host configuration, the call state and the exit record, so it
 * has to be set before the call under test. The log, the user-does file and the page status are
 * checked as files; paging hours combine the page status with the clock and the configured
 * windows. The formatters at the end are checked by tables of input and expected text.
 */
#include "kit/session/host_files.h"

#include <gtest/gtest.h>

#include <ostream>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "kit/kit.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/session/language.h"
#include "platform/share_locks.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/writable_state.h"

namespace zuro {
namespace {

using test::KitTest;
using test::Writable;

// The helpers write straight into the configuration record that the tested functions read, so a
// test can change a setting between two calls and see the second call follow it.
class HostFilesTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // Tests that name no semaphore directory expect UserDoes files here, and the page status file
    // is looked for here too.
    Writable(HostConfigStateOf()).SystemDir = "C:\\RA\\";
    // The placeholder makes the directory exist before the first log or status file is created in
    // it.
    WriteFile("RA/.keep", "");
    // The fixture's clock: Tuesday 5 March 1996, 14:03:27.
  }

  void SetLogName(const std::string& name) {
    Set(Writable(HostConfig()), hostcfg::LogFileName, name);
  }
  void SetSemaphoreDir(const std::string& dir) {
    // The directory is stored as a length byte followed by its characters. Bytes behind the new
    // text keep their old values, so the length byte alone marks the end.
    Writable(HostConfig()).bytes[hostcfg::kSemaphoreDir] = static_cast<uint8_t>(dir.size());
    for (size_t i = 0; i < dir.size(); ++i)
      Writable(HostConfig()).bytes[hostcfg::kSemaphoreDir + 1 + i] = static_cast<uint8_t>(dir[i]);
  }
  // Day 0 is Sunday, so 2 is Tuesday, the weekday of the fixture's date. Times are given as HH:MM.
  void SetPaging(int day, const std::string& start, const std::string& end) {
    Set(Writable(HostConfig()), hostcfg::PagingStart(day), start);
    Set(Writable(HostConfig()), hostcfg::PagingEnd(day), end);
  }
  void SetPagingEveryDay(const std::string& start, const std::string& end) {
    for (int d = 0; d < 7; ++d) SetPaging(d, start, end);
  }
  // Sets seconds to zero and leaves the date alone, so the weekday that picks the paging window
  // stays as it was.
  void At(uint8_t hour, uint8_t minute) { clock.time = DosTime{hour, minute, 0, 0}; }
  bool Exists(const std::string& rel) { return std::filesystem::exists(Native(rel)); }
};

// --- Log -------------------------------------------------------------------------------

struct LogNameCase {
  // The DOS name as configured, star code included; file below is the path expected under the
  // fixture's root.
  const char* logName;
  uint8_t node;
  const char* file;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LogNameCase& c, std::ostream* os) { *os << c.logName; }

// Joins the fixture's helpers with the table of names, so every row starts from a fresh SetUp.
class LogNameTest : public HostFilesTest, public ::testing::WithParamInterface<LogNameCase> {};

TEST_P(LogNameTest, NodeNumberReplacesStarN) {
  const LogNameCase& c = GetParam();
  Writable(CallStateOf()).NodeNumber = c.node;
  SetLogName(c.logName);
  WriteLog("Door started");
  // The tag in the line pads the node to two digits while the file name does not: node 3 writes
  // RA03 into RA3.LOG.
  std::string node = c.node < 10 ? "0" + std::to_string(c.node) : std::to_string(c.node);
  EXPECT_EQ(ReadFile(c.file), "> 05-Mar 14:03:27 RA" + node + " Door started\r\n");
}

INSTANTIATE_TEST_SUITE_P(Names, LogNameTest,
                         ::testing::Values(LogNameCase{"C:\\RA\\RA*N.LOG", 3, "RA/RA3.LOG"},
                                           LogNameCase{"c:\\ra\\ra*n.log", 3, "RA/RA3.LOG"},
                                           LogNameCase{"C:\\RA\\N*N*N.LOG", 12, "RA/N12*N.LOG"},
                                           LogNameCase{"C:\\RA\\RA.LOG", 7, "RA/RA.LOG"}));

TEST_F(HostFilesTest, LogLinesAreAppended) {
  SetLogName("C:\\RA\\RA.LOG");
  // A line already in the file shows that writing adds to the end and does not empty the log
  // first.
  WriteFile("RA/RA.LOG", "> earlier line\r\n");
  WriteLog("first");
  // Single-digit values show that hour, minute and second are padded with zeros.
  clock.time = DosTime{9, 5, 7, 0};
  WriteLog("second");
  EXPECT_EQ(ReadFile("RA/RA.LOG"),
            "> earlier line\r\n"
            "> 05-Mar 14:03:27 RA01 first\r\n"
            "> 05-Mar 09:05:07 RA01 second\r\n");
}

TEST_F(HostFilesTest, ShortLogLineHasNoDateAndNoLineTag) {
  SetLogName("C:\\RA\\RA.LOG");
  Set(Writable(HostConfig()), hostcfg::ShortLog, true);
  // With a tag the line would hold RA04. The short form drops date and tag but leaves two blanks
  // between time and text.
  Writable(CallStateOf()).NodeNumber = 4;
  WriteLog("Carrier lost.");
  EXPECT_EQ(ReadFile("RA/RA.LOG"), "> 14:03:27  Carrier lost.\r\n");
}

TEST_F(HostFilesTest, LogDateUsesTheCallersMonthNames) {
  // A language whose month names differ from the built-in ones.
  std::string ral;
  // Prompt 384 is January, so 386 is March, the month of the fixture's clock. The file needs that
  // many prompts for the date to reach it.
  const uint16_t count = 386;
  ral.push_back(static_cast<char>(count & 0xFF));
  ral.push_back(static_cast<char>(count >> 8));
  std::string body;
  std::vector<size_t> offsets(count + 1u);
  for (uint16_t n = 1; n <= count; ++n) {
    // Offsets count from the start of the file: two bytes of count, two per pointer, then the
    // texts. With 386 prompts the first text lies at 2 + 772 = 774. Entry 0 is unused because
    // prompts are numbered from 1.
    offsets[n] = 2u + 2u * count + body.size();
    // Every prompt starts with a colour byte, even an empty one; zero adds no colour code to the
    // month name.
    body.push_back('\0');
    if (n == 386) body += "Mrz";
  }
  for (uint16_t n = 1; n <= count; ++n) {
    // The table holds pointers, not plain offsets: offset 774 is stored as 777, since 777 less its
    // high byte 3 gives 774.
    uint16_t w = RalOffsetToPointer(static_cast<uint16_t>(offsets[n]));
    ral.push_back(static_cast<char>(w & 0xFF));
    ral.push_back(static_cast<char>(w >> 8));
  }
  ral += body;
  WriteFile("RA/DE.RAL", ral);
  // The prompt file is opened directly, without a LANGUAGE.RA, so the prompt count that loading
  // would supply has to be set by hand below.
  ASSERT_EQ(DosOpen("C:\\RA\\DE.RAL", DosAccess::Read, DosShare::DenyNone,
                    Writable(LanguageStateOf()).PromptFile),
            doserr::kOk);
  Writable(LanguageStateOf()).PromptCount = count;

  SetLogName("C:\\RA\\RA.LOG");
  WriteLog("Guten Tag");
  EXPECT_EQ(ReadFile("RA/RA.LOG"), "> 05-Mrz 14:03:27 RA01 Guten Tag\r\n");
}

TEST_F(HostFilesTest, LogTextIsCutAt255Characters) {
  SetLogName("C:\\RA\\RA.LOG");
  // The limit applies to the text alone. The 23 characters in front and the line end come on top,
  // so the line takes 23 + 255 + 2 = 280 bytes.
  WriteLog(std::string(300, 'L'));
  EXPECT_EQ(ReadFile("RA/RA.LOG"), "> 05-Mar 14:03:27 RA01 " + std::string(255, 'L') + "\r\n");
}

TEST_F(HostFilesTest, LogThatCannotBeWrittenIsSwallowed) {
  // Three different failures follow: a directory that does not exist, an empty name, and a drive
  // with no mapping. A log that fails must not stop the door.
  SetLogName("C:\\NO\\SUCH\\DIR\\RA.LOG");
  EXPECT_NO_THROW(WriteLog("lost"));
  SetLogName("");
  EXPECT_NO_THROW(WriteLog("lost"));
  SetLogName("Q:\\UNMAPPED.LOG");
  EXPECT_NO_THROW(WriteLog("lost"));
  // The failed attempt must not have created the missing directories on its way.
  EXPECT_FALSE(Exists("NO"));
}

// --- User-does file ----------------------------------------------------------------------

TEST_F(HostFilesTest, AHostTreeLockedOnThisMachineOnlyIsToldOnceToTheSysopAndTheLog) {
  SetLogName("C:\\RA\\RA.LOG");
  Writable(CallStateOf()).ExitInfoPath = "C:\\NODE1\\EXITINFO.BBS";
  Writable(CallStateOf()).NodeNumber = 2;
  // The whole C: drive on one NFS mount whose locks stay on the client.
  struct stat st {};
  // The mount table identifies a file system by its device number, so the written line must carry
  // the real major and minor of the fixture's root to match it.
  ASSERT_EQ(stat(root.c_str(), &st), 0);
  std::string table = (root / "mountinfo").string();
  std::ofstream(table) << "40 25 " << major(st.st_dev) << ":" << minor(st.st_dev) << " / "
                       << root.string() << " rw - nfs 10.0.0.1:/bbs rw,vers=3,nolock\n";
  SetMountTableForTest(table);
  ReportLockingTrouble();
  SetMountTableForTest("");
  const std::string line = "the host's files on " + root.string() +
                           " (nfs 10.0.0.1:/bbs) are locked on this machine only (nolock): "
                           "nodes on other machines are not kept out of them";
  // The log cuts its text at 255 characters, while the sysop's report below must hold the whole
  // line. How long the line is depends on the root's path, so substr covers both cases. Comparing
  // the entire file also shows that one line was written.
  EXPECT_EQ(ReadFile("RA/RA.LOG"), "> 05-Mar 14:03:27 RA02 " + line.substr(0, 255) + "\r\n");
  EXPECT_NE(SysopReports().find(line), std::string::npos) << SysopReports();

  // A tree whose locks reach every machine is not worth a word.
  ClearSysopReports();
  // The log is compared with the same single line again afterwards, so this second call must add
  // nothing to it.
  ReportLockingTrouble();
  EXPECT_EQ(SysopReports(), "");
  EXPECT_EQ(ReadFile("RA/RA.LOG"), "> 05-Mar 14:03:27 RA02 " + line.substr(0, 255) + "\r\n");
}

// Fails the way a system call does, with -1 and the reason in errno; the report takes its wording
// from that errno.
int NoLocksAtAll(int, int, void*) {
  errno = ENOLCK;
  return -1;
}

TEST_F(HostFilesTest, ALogThatCannotBeLockedIsToldOfAtTheStartThoughItsLinesAreLost) {
  SetLogName("C:\\RA\\RA.LOG");
  Writable(CallStateOf()).ExitInfoPath = "C:\\NODE1\\EXITINFO.BBS";
  SetLockCallForTest(NoLocksAtAll);
  ReportLockingTrouble();
  // The substitute stays in force until it is replaced, so it is taken out as soon as the report
  // is made.
  SetLockCallForTest(nullptr);
  // The reason is built with strerror because its wording depends on the C library.
  EXPECT_NE(SysopReports().find("cannot be locked (" + std::string(std::strerror(ENOLCK)) +
                                "): every file the nodes share there is refused"),
            std::string::npos)
      << SysopReports();
  EXPECT_EQ(ReadFile("RA/RA.LOG"), "");  // no line went in unlocked
}

TEST_F(HostFilesTest, UserDoesOnAMultiLineHostGoesToTheSemaphoreDirectory) {
  // Without this flag SetUserDoes writes nothing at all, so each test that expects a file sets it.
  Set(Writable(HostConfig()), hostcfg::MultiLine, true);
  // Given without a closing backslash; the file must still land inside the directory.
  SetSemaphoreDir("C:\\SEM");
  WriteFile("SEM/.keep", "");
  Writable(CallStateOf()).NodeNumber = 2;
  SetUserDoes("User scanning for new mail");
  EXPECT_EQ(ReadFile("SEM/UserDoes.2"), "User scanning for new mail\r\n");
  // The second text is shorter than the first, so any part of the old line left behind would show.
  SetUserDoes("Second text");
  EXPECT_EQ(ReadFile("SEM/UserDoes.2"), "Second text\r\n") << "the file is emptied first";
}

TEST_F(HostFilesTest, UserDoesWithoutSemaphoreDirectoryGoesToTheSystemDirectory) {
  Set(Writable(HostConfig()), hostcfg::MultiLine, true);
  // The text is 73 characters long and the file takes 70, so the closing bcd is dropped.
  SetUserDoes(std::string(70, 'a') + "bcd");
  EXPECT_EQ(ReadFile("RA/UserDoes.1"), std::string(70, 'a') + "\r\n");
}

TEST_F(HostFilesTest, UserDoesOnASingleLineHostWritesNothing) {
  // MultiLine is left unset here; that alone keeps the file from being written.
  SetUserDoes("Using a door");
  EXPECT_FALSE(Exists("RA/UserDoes.1"));
}

TEST_F(HostFilesTest, ClearUserDoesDeletesEvenOnASingleLineHost) {
  // Clearing does not depend on MultiLine, so a file left from an earlier multi-line setup still
  // goes.
  WriteFile("RA/UserDoes.1", "left over\r\n");
  ClearUserDoes();
  EXPECT_FALSE(Exists("RA/UserDoes.1"));
  EXPECT_NO_THROW(ClearUserDoes()) << "a missing file is no error";
}

TEST_F(HostFilesTest, ClearUserDoesRemovesOnlyThisNodesFile) {
  Set(Writable(HostConfig()), hostcfg::MultiLine, true);
  Writable(CallStateOf()).NodeNumber = 3;
  // Another node's file in the same directory must survive, since the nodes differ just in the
  // extension.
  WriteFile("RA/UserDoes.1", "node one\r\n");
  SetUserDoes("node three");
  ASSERT_TRUE(Exists("RA/UserDoes.3"));
  ClearUserDoes();
  EXPECT_FALSE(Exists("RA/UserDoes.3"));
  EXPECT_TRUE(Exists("RA/UserDoes.1"));
}

TEST_F(HostFilesTest, UserDoesFailuresAreSwallowed) {
  Set(Writable(HostConfig()), hostcfg::MultiLine, true);
  // The same missing directory is met twice, once when creating the file and once when deleting
  // it.
  SetSemaphoreDir("C:\\MISSING\\DIR");
  EXPECT_NO_THROW(SetUserDoes("text"));
  EXPECT_NO_THROW(ClearUserDoes());
}

// --- Paging state -------------------------------------------------------------------------

TEST_F(HostFilesTest, PageStatusFromTheFile) {
  // The first line alone counts, blanks around the number are skipped, and $ introduces a
  // hexadecimal number. The value is kept to eight bits: 258 - 256 = 2. Text that is no number, an
  // empty first line or an empty file gives 1, while 0 and 9 come back unchanged.
  struct {
    const char* content;
    uint8_t expected;
  } cases[] = {
      {"1\r\n", 1},   {"2\r\n", 2},     {"3", 3},       {" 3 \r\nrest\r\n", 3},
      {"0\r\n", 0},   {"9\r\n", 9},     {"258\r\n", 2}, {"$02\r\n", 2},
      {"two\r\n", 1}, {"\r\n3\r\n", 1}, {"", 1},
  };
  for (const auto& c : cases) {
    WriteFile("RA/PAGESTAT.RA", c.content);
    EXPECT_EQ(ReadPageStatus(), c.expected) << test::Visible(c.content);
  }
}

// State 1 means that the configured hours decide.
TEST_F(HostFilesTest, MissingPageStatusMeansPagingHours) { EXPECT_EQ(ReadPageStatus(), 1); }

TEST_F(HostFilesTest, SetPageStatusWritesTheNumberAndALineEnd) {
  // The old second line must be gone afterwards, so the file is rewritten and not just overwritten
  // at its start.
  WriteFile("RA/PageStat.RA", "1\r\nold second line\r\n");
  SetPageStatus(2);
  EXPECT_EQ(ReadFile("RA/PageStat.RA"), "2\r\n");
  EXPECT_EQ(ReadPageStatus(), 2);
  SetPageStatus(3);
  EXPECT_EQ(ReadPageStatus(), 3);
}

TEST_F(HostFilesTest, SetPageStatusCreatesTheFile) {
  SetPageStatus(1);
  EXPECT_EQ(ReadFile("RA/PageStat.RA"), "1\r\n");
}

TEST_F(HostFilesTest, SetPageStatusWithoutSystemDirectoryIsSwallowed) {
  Writable(HostConfigStateOf()).SystemDir = "C:\\GONE\\";
  EXPECT_NO_THROW(SetPageStatus(2));
  // The write failed without a trace, so reading finds no file and falls back to 1.
  EXPECT_EQ(ReadPageStatus(), 1);
}

// One window, one moment and whether paging is open then.
struct PagingCase {
  const char* start;
  const char* end;
  uint8_t hour, minute;
  bool allowed;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.start << "-" << c.end; }

class PagingHoursTest : public HostFilesTest, public ::testing::WithParamInterface<PagingCase> {};

// A window whose end is later than its start needs the time to lie after the start and before the
// end. Otherwise either is enough: for 22:00-06:00, 23:15 is after the start and 05:59 before the
// end, but 12:00 is neither. For 13:30-13:30, 13:31 passes as later than the start, and 13:30
// itself fails both.
TEST_P(PagingHoursTest, BothBoundsAreExclusive) {
  const PagingCase& c = GetParam();
  SetPagingEveryDay(c.start, c.end);
  At(c.hour, c.minute);
  // The casts make the stream print numbers; a uint8_t would come out as a character.
  EXPECT_EQ(PagingAllowed(), c.allowed)
      << c.start << "-" << c.end << " at " << int(c.hour) << ":" << int(c.minute);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PagingHoursTest,
    ::testing::Values(
        // Across midnight.
        PagingCase{"22:00", "06:00", 23, 15, true}, PagingCase{"22:00", "06:00", 5, 59, true},
        PagingCase{"22:00", "06:00", 6, 0, false}, PagingCase{"22:00", "06:00", 12, 0, false},
        PagingCase{"22:00", "06:00", 22, 0, false}, PagingCase{"22:00", "06:00", 0, 0, true},
        // Within one day.
        PagingCase{"08:00", "22:00", 12, 0, true}, PagingCase{"08:00", "22:00", 8, 0, false},
        PagingCase{"08:00", "22:00", 8, 1, true}, PagingCase{"08:00", "22:00", 22, 0, false},
        PagingCase{"08:00", "22:00", 7, 59, false},
        // Start equal to end: every minute but that one.
        PagingCase{"00:00", "00:00", 0, 0, false}, PagingCase{"00:00", "00:00", 0, 1, true},
        PagingCase{"00:00", "00:00", 12, 0, true}, PagingCase{"00:00", "00:00", 23, 59, true},
        PagingCase{"13:30", "13:30", 13, 30, false}, PagingCase{"13:30", "13:30", 13, 31, true}));

TEST_F(HostFilesTest, PagingStatusOverridesTheHours) {
  // State 2 refuses and state 3 allows whatever the hour. The other states tried, 0, 1 and 7,
  // leave it to this window, which is open at 12:00 and shut at 03:00.
  SetPagingEveryDay("08:00", "22:00");
  struct {
    const char* status;
    uint8_t hour;
    bool allowed;
  } cases[] = {
      {"2", 12, false}, {"3", 3, true},  {"3", 12, true}, {"2", 3, false}, {"1", 12, true},
      {"1", 3, false},  {"7", 12, true}, {"7", 3, false}, {"0", 3, false},
  };
  for (const auto& c : cases) {
    WriteFile("RA/PAGESTAT.RA", std::string(c.status) + "\r\n");
    At(c.hour, 0);
    EXPECT_EQ(PagingAllowed(), c.allowed) << "state " << c.status << " at " << int(c.hour);
  }
}

TEST_F(HostFilesTest, PagingHoursOfTodaysWeekday) {
  // Since both bounds are exclusive, a window from 00:00 to 00:01 holds no whole minute, which
  // closes the days not set below.
  SetPagingEveryDay("00:00", "00:01");
  SetPaging(2, "10:00", "11:00");  // Tuesday
  SetPaging(3, "12:00", "13:00");  // Wednesday
  At(10, 30);
  // The last value is the weekday, which selects the window; it must be changed together with the
  // date.
  clock.date = DosDate{1996, 3, 5, 2};
  EXPECT_TRUE(PagingAllowed());
  clock.date = DosDate{1996, 3, 6, 3};
  // The same 10:30 is refused a day later because Wednesday's window opens at 12:00.
  EXPECT_FALSE(PagingAllowed());
  At(12, 30);
  EXPECT_TRUE(PagingAllowed());
}

// --- Formatters -----------------------------------------------------------------------------

TEST_F(HostFilesTest, FormatDate) {
  // Input is month-day-year. Formats 1 to 4 give day first, month first, year first and the month
  // by name; 0 takes the caller's own format, and a number outside 1 to 4 ends up as 4. Each
  // result is nine characters wide, with blanks filling the shorter ones. Month must be 1 to 12
  // and day 1 to 31, but the day is not checked against the month, so 02-30 passes.
  struct {
    const char* date;
    uint8_t format;
    uint8_t callersFormat;
    const char* expected;
  } cases[] = {
      {"01-05-96", 1, 0, "05-01-96 "},
      {"01-05-96", 2, 0, "01-05-96 "},
      {"01-05-96", 3, 0, "96-01-05 "},
      {"01-05-96", 4, 0, "05-Jan-96"},
      {"12-31-99", 4, 0, "31-Dec-99"},
      {"01-05-96", 0, 2, "01-05-96 "},
      {"01-05-96", 0, 3, "96-01-05 "},
      {"01-05-96", 0, 0, "05-Jan-96"},
      {"01-05-96", 0, 9, "05-Jan-96"},
      {"01-05-96", 5, 1, "05-Jan-96"},
      {"01-05-96 and more", 2, 0, "01-05-96 "},
      {"02-30-96", 2, 0, "02-30-96 "},
      {" 3- 7-00", 1, 0, "07-03-00 "},
      {"13-01-96", 1, 0, "Invalid  "},
      {"00-01-96", 1, 0, "Invalid  "},
      {"01-00-96", 1, 0, "Invalid  "},
      {"01-32-96", 1, 0, "Invalid  "},
      {"01-05-ab", 1, 0, "05-01-00 "},  // no number reads as year 0
      {"01-05", 1, 0, "05-01-00 "},
      {"", 1, 0, "Invalid  "},
  };
  for (const auto& c : cases) {
    // Set for every row, so that no row inherits the caller's format of the one before.
    Set(Writable(ExitInfo()), exitinfo::DateFormat, c.callersFormat);
    EXPECT_EQ(FormatDate(c.date, c.format), c.expected) << c.date << " format " << int(c.format);
  }
}

TEST(FlagsToText, OneCharacterPerBitFromBitZero) {
  // Bit 0 is the leftmost character: 5 has bits 0 and 2 set and gives X-X-----.
  struct {
    uint8_t flags;
    const char* text;
  } cases[] = {{0, "--------"}, {5, "X-X-----"},   {255, "XXXXXXXX"},
               {1, "X-------"}, {128, "-------X"}, {0x81, "X------X"}};
  for (const auto& c : cases) EXPECT_EQ(FlagsToText(c.flags), c.text) << int(c.flags);
}

}  // namespace
}  // namespace zuro
