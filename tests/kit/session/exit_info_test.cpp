// The caller's record EXITINFO.BBS, the drop files, host detection and the security
// change with its LIMITS.RA lookup, over real files in a temporary C: drive.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "kit/kit.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "platform/dos_files.h"
#include "platform/program_end.h"
#include "platform/share_locks.h"
#include "tests/support/full_disk.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/program_ends.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

// Takes the session's files through their whole course: DetectHost finds the host's configuration,
// ReadExitInfo loads the caller's record, ReadDropFiles takes port and node, SetSecurityLevel
// works out new limits, and WriteExitInfo and UpdateUserOn write back. The helpers build records
// as raw bytes, which a test puts on the drive before it calls a step and compares state, file
// bytes, screen rows and the sysop's reports. Order matters: without a host or a record written
// back earlier nothing is loaded, and a record never read is not written. ResetKit drops planted
// state, so loops set paths again after it.
template <size_t N>
std::string Bytes(const Record<N>& r) {
  // The length is passed because a record may hold zero bytes, at which a C string would end.
  return std::string(reinterpret_cast<const char*>(r.bytes.data()), N);
}

// The exit code of a Halt inside fn, or nothing when fn returned.
std::optional<uint16_t> EndCode(const std::function<void()>& fn) {
  std::optional<ExitState> end = EndOf(fn);
  // Keeps "returned" apart from "ended with code 0": most ends tested below are a Halt with code
  // 0, which a plain number could not tell from a normal return.
  if (!end) return std::nullopt;
  return end->exitCode;
}

// A CONFIG.RA record. The version has its major number in the high byte: 0x0200 is accepted and
// 0x01FF is too old. The multi-line flag decides whether EXITINFO.BBS and DORINFO1.DEF are looked
// for in the node's directory or in the system directory.
HostConfigRecord Config(uint16_t version, const std::string& systemDir, bool multiLine = false) {
  HostConfigRecord cfg;
  Set(cfg, hostcfg::Version, version);
  Set(cfg, hostcfg::SystemDir, systemDir);
  Set(cfg, hostcfg::MultiLine, multiLine);
  Set(cfg, hostcfg::LogFileName, "C:\\RA\\RA.LOG");
  return cfg;
}

// A USERON.BBS record full of noise, so that a byte changed by mistake shows. The same arguments
// always give the same bytes, which lets a test build the expected record a second time. Name and
// line are set last, or the noise would overwrite them.
UserOnRecord UserOn(const std::string& name, uint8_t line, uint32_t seed) {
  UserOnRecord rec;
  std::mt19937 rng(seed);
  for (auto& b : rec.bytes) b = static_cast<uint8_t>(rng());
  Set(rec, useron::Name, name);
  Set(rec, useron::Line, line);
  return rec;
}

// Starts each test with the root of drive C: as the directory the door was started in and as the
// place of EXITINFO.BBS.
class ExitInfoTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    Writable(CallStateOf()).StartDir = "C:\\";
    Writable(CallStateOf()).StartDirAsFound = "C:\\";
    Writable(CallStateOf()).ExitInfoPath = "C:\\EXITINFO.BBS";
  }
  // Sets the system directory without running DetectHost. The path must end in a backslash, as
  // DetectHost leaves it.
  void UseSystemDir(const std::string& dir) { Writable(HostConfigStateOf()).SystemDir = dir; }
};

// ---------------------------------------------------------------- host detection

TEST_F(ExitInfoTest, HostFoundInTheCurrentDirectory) {
  WriteFile("CONFIG.RA", Bytes(Config(0x0202, "C:\\RA")));
  WriteFile("RA/MODEM.RA", std::string(1159, '\0'));
  // Nothing means that DetectHost came back; finding no host would give 0 here.
  EXPECT_EQ(EndCode(DetectHost), std::nullopt);
  EXPECT_TRUE(HostConfigStateOf().HostFound);
  EXPECT_TRUE(HostConfigStateOf().ConfigRead);
  // The configuration names C:\RA without a closing backslash; DetectHost adds it, so file names
  // can be appended directly.
  EXPECT_EQ(SystemDir(), "C:\\RA\\");
  EXPECT_EQ(CallStateOf().ExitInfoPath, "C:\\RA\\EXITINFO.BBS");  // single-line host
  EXPECT_EQ(Row(1), "");
}

TEST_F(ExitInfoTest, HostFoundThroughTheRaVariable) {
  // The node runs in its own directory; the host's files are only in C:\RA.
  std::filesystem::create_directories(Native("NODE1"));
  // The host has to be found through RA alone, so the current directory must be one without a
  // CONFIG.RA.
  std::filesystem::current_path(Native("NODE1"));
  Writable(CallStateOf()).StartDir = "C:\\NODE1\\";
  HostConfigRecord cfg = Config(0x0200, "C:\\RA", true);
  Set(cfg, hostcfg::ShortLog, true);
  WriteFile("RA/CONFIG.RA", Bytes(cfg));
  // Spellings of one directory: without and with the closing backslash, and in lower case with
  // blanks around it. All must lead to the same file.
  for (const char* ra : {"C:\\RA", "C:\\RA\\", "  c:\\ra  "}) {
    SCOPED_TRACE(ra);
    ResetKit();
    Writable(CallStateOf()).StartDir = "C:\\NODE1\\";
    Writable(CallStateOf()).ExitInfoPath = "C:\\NODE1\\EXITINFO.BBS";
    setenv("RA", ra, 1);
    EXPECT_EQ(EndCode(DetectHost), std::nullopt);
    EXPECT_TRUE(HostConfigStateOf().HostFound);
    // This flag is set only in the file in C:\RA, so it shows that the configuration was really
    // loaded from there.
    EXPECT_TRUE(Get(HostConfig(), hostcfg::ShortLog));
    EXPECT_EQ(SystemDir(), "C:\\RA\\");
    EXPECT_EQ(CallStateOf().ExitInfoPath, "C:\\NODE1\\EXITINFO.BBS");  // multi-line: stays
  }
}

TEST_F(ExitInfoTest, EachWayOfNotFindingAHostEndsWithItsMessage) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::string row1, row2;
  };
  // A version word of 0 in a file of 40 bytes counts as too old, not as a missing file: the file
  // was found, so the message is about the version.
  const Case cases[] = {
      {"no CONFIG.RA anywhere", [] {}, " \xFE No BBS system detected, halting !", ""},
      {"RA names a directory without one",
       [this] {
         WriteFile("RA/readme.txt", "x");
         setenv("RA", "C:\\RA", 1);
       },
       " \xFE No BBS system detected, halting !", ""},
      {"too old a version", [this] { WriteFile("CONFIG.RA", Bytes(Config(0x01FF, "C:\\RA"))); },
       " \xFE Incompatible Remote Access version", ""},
      {"version word 0 in a short file", [this] { WriteFile("CONFIG.RA", std::string(40, '\0')); },
       " \xFE Incompatible Remote Access version", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files and the RA variable outlast ResetKit, so they are removed here; otherwise a case could
    // find what the one before it left.
    std::filesystem::remove_all(Native("RA"));
    std::filesystem::remove(Native("CONFIG.RA"));
    unsetenv("RA");
    ResetKit();
    Writable(CallStateOf()).StartDir = "C:\\";
    c.setUp();
    EXPECT_EQ(EndCode(DetectHost), uint16_t{0});
    EXPECT_FALSE(HostConfigStateOf().HostFound);
    EXPECT_EQ(Row(1), c.row1);
    EXPECT_EQ(Row(2), c.row2);
  }
}

TEST_F(ExitInfoTest, ConfigSeenButNotReadableIsNoHost) {
  WriteFile("CONFIG.RA", Bytes(Config(0x0200, "C:\\RA")));
  // The host holds it open and lets nobody in.
  DosFile held;
  // The handle stays open until the end of the test, so DetectHost meets the lock when it tries to
  // read.
  ASSERT_EQ(DosOpen("C:\\CONFIG.RA", DosAccess::ReadWrite, DosShare::DenyAll, held), doserr::kOk);
  EXPECT_EQ(EndCode(DetectHost), uint16_t{0});
  // Both messages appear: first why the file could not be read, then that the door stops for want
  // of a host.
  EXPECT_EQ(Row(1), "\xFE Error opening CONFIG.RA!");
  EXPECT_EQ(Row(2), " \xFE No BBS system detected, halting !");
}

TEST_F(ExitInfoTest, EveryWayOfNotFindingAHostNamesItsCauseForTheSysop) {
  const std::string r = root.string();
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::string cause;
  };
  // Each cause is searched for as a part of the report, since some cases give the whole line and
  // others only the piece that matters to them.
  const Case cases[] = {
      {"RA not set", [] {},
       "door: CONFIG.RA not found in the current directory C:\\ (native " + r +
           ") and RA is not set; ZURO_DRIVES=\"C=" + r + "\"\n"},
      {"RA names a directory without one", [] { setenv("RA", "C:\\RA", 1); },
       "door: CONFIG.RA not found in C:\\RA\\ (native " + r +
           "/RA) nor the current directory C:\\ (native " + r + "); ZURO_DRIVES=\"C=" + r + "\"\n"},
      {"RA on a drive that is not mapped", [] { setenv("RA", "D:\\RA", 1); },
       "CONFIG.RA not found in D:\\RA\\ (drive D: is not mapped) nor"},
      {"a malformed drive map",
       [&] {
         // The first entry has a colon where the equals sign belongs, and the second names no
         // directory. Drive C: is therefore not mapped at all, and the current directory is
         // reported as a bare backslash.
         setenv("ZURO_DRIVES", ("C:" + r + ";E=").c_str(), 1);
         ReloadDriveMap();
         setenv("RA", "C:\\", 1);
       },
       "(drive C: is not mapped) nor the current directory \\"},
      {"a malformed drive map, reported",
       [&] {
         // The same broken map, this time with RA unset, to check the end of the report: the
         // variable as it was given, then what is wrong with each of its two entries.
         setenv("ZURO_DRIVES", ("C:" + r + ";E=").c_str(), 1);
         ReloadDriveMap();
       },
       "; ZURO_DRIVES=\"C:" + r + ";E=\"; entry \"C:" + r +
           "\" is not LETTER=DIRECTORY; entry \"E=\" names no directory\n"},
      {"too old a version", [this] { WriteFile("CONFIG.RA", Bytes(Config(0x01FF, "C:\\RA"))); },
       "door: CONFIG.RA at C:\\Config.Ra (native " + r +
           "/CONFIG.RA) is older than RemoteAccess 2.00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Native("CONFIG.RA"));
    unsetenv("RA");
    // Puts the good map back before anything else runs, because two of the cases leave a broken
    // one behind. A change of the variable counts only after ReloadDriveMap.
    setenv("ZURO_DRIVES", ("C=" + r).c_str(), 1);
    ReloadDriveMap();
    ResetKit();
    // Reports of the previous case must go, or the count of lines below would be too high.
    ClearSysopReports();
    Writable(CallStateOf()).StartDir = "C:\\";
    c.setUp();
    EXPECT_EQ(EndCode(DetectHost), uint16_t{0});
    std::string reports = SysopReports();
    EXPECT_NE(reports.find(c.cause), std::string::npos) << reports;
    // One end, one line: the sysop gets the cause once, not a report for each place that was
    // searched.
    EXPECT_EQ(std::count(reports.begin(), reports.end(), '\n'), 1) << reports;
  }
}

TEST_F(ExitInfoTest, AConfigThatCannotBeReadIsNamedWithTheReason) {
  WriteFile("CONFIG.RA", Bytes(Config(0x0200, "C:\\RA")));
  DosFile held;
  ASSERT_EQ(DosOpen("C:\\CONFIG.RA", DosAccess::ReadWrite, DosShare::DenyAll, held), doserr::kOk);
  EXPECT_EQ(EndCode(DetectHost), uint16_t{0});
  // Compared as a whole: the DOS path, the native file behind it and the system's reason, which
  // comes from the handle held open above.
  EXPECT_EQ(SysopReports(), "door: CONFIG.RA could not be read: C:\\Config.Ra (native " +
                                root.string() +
                                "/CONFIG.RA): In use by another program (sharing violation)\n");
}

// ---------------------------------------------------------------- reading the record

TEST_F(ExitInfoTest, AShortRecordIsTakenAsFarAsItGoes) {
  ExitInfoRecord host;
  Set(host, exitinfo::Baud, uint16_t{2400});
  Set(host, exitinfo::UserName, "John Smith");
  Set(host, exitinfo::TimeLeft, uint16_t{0});
  // The cut at 1300 bytes lies behind TimeLeft, which takes bytes 1293 and 1294, so the fields
  // checked below are still complete in the file.
  WriteFile("EXITINFO.BBS", Bytes(host).substr(0, 1300));
  Writable(HostConfigStateOf()).HostFound = true;
  EXPECT_EQ(EndCode(ReadExitInfo), std::nullopt);
  EXPECT_TRUE(ExitInfoStateOf().ExitInfoRead);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::Baud), 2400);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::UserName), "John Smith");
  EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), 1);  // 0 minutes left starts with one
  // The host's record with the one change that reading makes, 0 minutes raised to 1.
  ExitInfoRecord expected = host;
  Set(expected, exitinfo::TimeLeft, uint16_t{1});
  EXPECT_EQ(Bytes(ExitInfo()), Bytes(expected));  // the missing tail reads as zeros
}

TEST_F(ExitInfoTest, TheCallersEmulationComesFromTheRecord) {
  struct Case {
    uint8_t attribute, attribute2;
    bool ansi, avatar;
  };
  // The bit 0x08 of Attribute means ANSI and the bit 0x02 of Attribute2 means AVATAR. The third
  // case sets 0x02 in both bytes and must give AVATAR only; the last sets every bit but these two
  // and must give neither.
  for (const Case& c : {Case{0x00, 0x00, false, false}, Case{0x08, 0x00, true, false},
                        Case{0x02, 0x02, false, true}, Case{0xFF, 0xFF, true, true},
                        Case{0xF7, 0xFD, false, false}}) {
    SCOPED_TRACE(testing::Message() << int(c.attribute) << "/" << int(c.attribute2));
    ExitInfoRecord host;
    Set(host, exitinfo::TimeLeft, uint16_t{30});
    Set(host, exitinfo::Attribute, c.attribute);
    Set(host, exitinfo::Attribute2, c.attribute2);
    WriteFile("EXITINFO.BBS", Bytes(host));
    Writable(HostConfigStateOf()).HostFound = true;
    // Both flags start out opposite to what is expected, so a flag that ReadExitInfo did not set
    // fails the test.
    Writable(CallStateOf()).AnsiOn = !c.ansi;
    Writable(CallStateOf()).AvatarOn = !c.avatar;
    ReadExitInfo();
    EXPECT_EQ(CallStateOf().AnsiOn, c.ansi);
    EXPECT_EQ(CallStateOf().AvatarOn, c.avatar);
    EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), 30);
  }
}

TEST_F(ExitInfoTest, AMissingOrBusyRecordEndsTheDoor) {
  Writable(HostConfigStateOf()).HostFound = true;
  // With a host found, a missing record is fatal. Without one, ReadExitInfo simply returns.
  EXPECT_EQ(EndCode(ReadExitInfo), uint16_t{0});
  EXPECT_EQ(Row(1), "\xFE Error opening EXITINFO.BBS! (READ)");
  EXPECT_FALSE(ExitInfoStateOf().ExitInfoRead);
  EXPECT_EQ(SysopReports(),
            "door: the caller's record EXITINFO.BBS could not be read: C:\\EXITINFO.BBS (native " +
                root.string() + "/EXITINFO.BBS): No such file or directory\n");

  // Deny-write: while another program has it open for writing, it is not read.
  ResetKit();
  Writable(CallStateOf()).ExitInfoPath = "C:\\EXITINFO.BBS";
  Writable(HostConfigStateOf()).HostFound = true;
  WriteFile("EXITINFO.BBS", std::string(2363, '\x01'));
  DosFile writer;
  // This program shares everything, but it has the file open for writing, and that is what the
  // reader's deny-write mode does not accept.
  ASSERT_EQ(DosOpen("C:\\EXITINFO.BBS", DosAccess::ReadWrite, DosShare::DenyNone, writer),
            doserr::kOk);
  EXPECT_EQ(EndCode(ReadExitInfo), uint16_t{0});
  EXPECT_EQ(Row(1), "\xFE Error opening EXITINFO.BBS! (READ)");
  // Had the bytes been loaded, the two 0x01 bytes of this field would read as 257.
  EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), 0);
}

// Takes the place of the system's lock call and fails each time with ENOLCK, the error for no
// locks available.
int NoLocksAtAll(int, int, void*) {
  errno = ENOLCK;
  return -1;
}

TEST_F(ExitInfoTest, ARecordWhoseLocksCannotBeTakenIsNeitherReadNorWrittenBack) {
  // Two nodes could corrupt it unseen: it is refused as a record in use is, and the sysop
  // is told it was the locks, not another program.
  Writable(CallStateOf()).ExitInfoPath = "C:\\EXITINFO.BBS";
  Writable(HostConfigStateOf()).HostFound = true;
  WriteFile("EXITINFO.BBS", std::string(2363, '\x01'));
  SetLockCallForTest(NoLocksAtAll);
  EXPECT_EQ(EndCode(ReadExitInfo), uint16_t{0});
  EXPECT_EQ(Row(1), "\xFE Error opening EXITINFO.BBS! (READ)");
  EXPECT_FALSE(ExitInfoStateOf().ExitInfoRead);
  EXPECT_NE(SysopReports().find("EXITINFO.BBS could not be read: C:\\EXITINFO.BBS (native " +
                                root.string() +
                                "/EXITINFO.BBS): its sharing locks could not be "
                                "taken on "),
            std::string::npos)
      << SysopReports();
  EXPECT_NE(SysopReports().find(std::strerror(ENOLCK)), std::string::npos);

  // Pretends that the record was read. WriteExitInfo would otherwise stop because there is nothing
  // to hand back, and would not get as far as the locks.
  Writable(ExitInfoStateOf()).ExitInfoRead = true;
  EXPECT_EQ(EndCode(WriteExitInfo), uint16_t{0});
  EXPECT_FALSE(ExitInfoStateOf().ExitInfoWritten);
  // Refusing the locks must leave the host's bytes as they were, not an emptied or half-written
  // file.
  EXPECT_EQ(ReadFile("EXITINFO.BBS"), std::string(2363, '\x01'));
  // The replacement is not part of this test's own objects, so it has to be taken out again before
  // other tests use locks.
  SetLockCallForTest(nullptr);
}

TEST_F(ExitInfoTest, AReadFailureOnTheOpenRecordIsARunTimeFault) {
  // Opens, but every read fails (an I/O error of the disk).
  std::filesystem::create_symlink("/proc/self/mem", Native("EXITINFO.BBS"));
  Writable(HostConfigStateOf()).HostFound = true;
  // A value planted beforehand, to show below that the failed read left the record in memory
  // alone.
  Set(Writable(ExitInfo()), exitinfo::Security, uint16_t{77});
  std::optional<ExitState> end = EndOf(ReadExitInfo);
  EXPECT_TRUE(end.has_value()) << "no end";
  if (end) {
    // A run-time fault with a code other than 0, unlike a record that cannot be opened, which ends
    // the door with a message and code 0.
    EXPECT_TRUE(end->fault);
    EXPECT_NE(end->exitCode, 0);
  }
  EXPECT_FALSE(ExitInfoStateOf().ExitInfoRead);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::Security), 77);  // nothing half-read into the record
  EXPECT_EQ(Row(1), "");
}

TEST_F(ExitInfoTest, NothingIsReadWithoutAHost) {
  // Neither a host nor a record written back in this run: the record stays as it is.
  Set(Writable(ExitInfo()), exitinfo::Security, uint16_t{77});
  // No host is no error here: the call returns without a message and without an end.
  EXPECT_EQ(EndCode(ReadExitInfo), std::nullopt);
  EXPECT_FALSE(ExitInfoStateOf().ExitInfoRead);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::Security), 77);
}

// ---------------------------------------------------------------- writing it back

TEST_F(ExitInfoTest, ARecordOfRandomBytesComesBackUnchangedButForWhatTheKitChanged) {
  // The seed is fixed, so a failure comes back with the same bytes at every run.
  std::mt19937 rng(20240511);
  std::string original(2363, '\0');
  for (char& c : original) c = static_cast<char>(rng());
  original[1293] = 17;  // TimeLeft 17 + 256 * x is not 0
  WriteFile("EXITINFO.BBS", original);
  Writable(HostConfigStateOf()).HostFound = true;
  ReadExitInfo();
  // All 2363 bytes arrive as they are in the file, including those with values that make no sense
  // for their field.
  EXPECT_EQ(Bytes(ExitInfo()), original);

  // What the kit changes during a call: minutes, security, status page, chat, language.
  Set(Writable(ExitInfo()), exitinfo::TimeLeft, uint16_t{0x1234});
  Set(Writable(ExitInfo()), exitinfo::Elapsed, int16_t{-2});
  Set(Writable(ExitInfo()), exitinfo::Security, uint16_t{0xABCD});
  Set(Writable(ExitInfo()), exitinfo::DownloadLimit, uint16_t{0x0506});
  Set(Writable(ExitInfo()), exitinfo::StatusLine, uint8_t{4});
  Set(Writable(ExitInfo()), exitinfo::WantChat, true);
  Set(Writable(ExitInfo()), exitinfo::SysopNext, false);
  Set(Writable(ExitInfo()), exitinfo::Language, uint8_t{2});
  // Gives "09:05": the hour is filled up with a zero, and the 59 seconds are cut off, not rounded
  // up to the next minute.
  clock.time = {9, 5, 59, 99};
  EXPECT_EQ(EndCode(WriteExitInfo), std::nullopt);
  EXPECT_TRUE(ExitInfoStateOf().ExitInfoWritten);

  std::string expected = original;
  // Replaces exactly as many bytes as it is given, so the expected record keeps its length and
  // everything around the field.
  auto put = [&](size_t at, std::string bytes) { expected.replace(at, bytes.size(), bytes); };
  put(1293, "\x34\x12");
  put(721, "\xFE\xFF");
  put(691, "\xCD\xAB");
  put(1305, std::string("\x06\x05", 2));
  put(2263, "\x04");
  put(1317, "\x01");
  // Built with a count because a literal holding just a zero byte would turn into an empty string
  // and replace nothing.
  put(1972, std::string(1, '\0'));
  put(1156, "\x02");
  // A length byte of 5 and then the text. The literal is in two pieces because the digits of the
  // time would otherwise be read as part of the hex escape.
  put(1307,
      "\x05"
      "09:05");
  std::string written = ReadFile("EXITINFO.BBS");
  // Checked before the loop below, which runs over the written bytes and indexes the expected ones
  // alongside.
  ASSERT_EQ(written.size(), 2363u);
  for (size_t i = 0; i < written.size(); ++i)
    ASSERT_EQ(static_cast<int>(static_cast<uint8_t>(written[i])),
              static_cast<int>(static_cast<uint8_t>(expected[i])))
        << "byte " << i;
}

TEST_F(ExitInfoTest, TimeOfCreationIsTheTimeOfTheLastWrite) {
  ExitInfoRecord host;
  Set(host, exitinfo::TimeLeft, uint16_t{30});
  Set(host, exitinfo::TimeOfCreation, "08:00");
  // Text after the record makes the file longer than the 2363 bytes that are read and rewritten.
  WriteFile("EXITINFO.BBS", Bytes(host) + "tail the host keeps");
  Writable(HostConfigStateOf()).HostFound = true;
  ReadExitInfo();
  // One read serves three writes, each of which must replace the time left by the one before.
  // Midnight has to come out as "00:00" and the last minute of the day as "23:59".
  for (DosTime t : {DosTime{14, 3, 27, 0}, DosTime{0, 0, 0, 0}, DosTime{23, 59, 59, 99}}) {
    clock.time = t;
    WriteExitInfo();
    std::string written = ReadFile("EXITINFO.BBS");
    char hhmm[16];
    snprintf(hhmm, sizeof hhmm, "%02d:%02d", t.hour, t.minute);
    // Six bytes: the length byte and five characters.
    EXPECT_EQ(written.substr(1307, 6), std::string("\x05") + hhmm);
    // Only the record is rewritten; what the host put after it stays.
    EXPECT_EQ(written.substr(2363), "tail the host keeps");
  }
}

TEST_F(ExitInfoTest, ARecordNeverReadIsNeverWritten) {
  WriteFile("EXITINFO.BBS", "the host's own record");
  Set(Writable(ExitInfo()), exitinfo::TimeLeft, uint16_t{5});
  // The door ends instead of writing the minutes planted above over a record it has not seen.
  EXPECT_EQ(EndCode(WriteExitInfo), uint16_t{0});
  EXPECT_EQ(ReadFile("EXITINFO.BBS"), "the host's own record");
  EXPECT_FALSE(ExitInfoStateOf().ExitInfoWritten);
  EXPECT_EQ(Row(1), "");  // no message: there is nothing to hand back
}

TEST_F(ExitInfoTest, EveryFailedWriteEndsTheDoorTheSameWay) {
  struct Case {
    const char* name;
    // Gets a place for an open file that belongs to the loop, so a case can keep a file open after
    // its set-up has returned.
    std::function<void(std::optional<DosFile>&)> setUp;
    const char* reason;  // the system's words in the sysop's report
  };
  // Declared outside the loop so that the set-up can start the full disk and the loop can end it
  // once the write has failed.
  std::optional<test::FullDisk> full;
  const Case cases[] = {
      {"the file is gone",
       [this](std::optional<DosFile>&) { std::filesystem::remove(Native("EXITINFO.BBS")); },
       "No such file or directory"},
      {"another program has it open",
       [](std::optional<DosFile>& held) {
         // The handle goes into the loop's variable and stays open during the write. Even a reader
         // that denies nothing to others is enough to make the write fail.
         held.emplace();
         ASSERT_EQ(DosOpen("C:\\EXITINFO.BBS", DosAccess::Read, DosShare::DenyNone, *held),
                   doserr::kOk);
       },
       "sharing violation"},
      // A disk that is full: the open works, the write does not.
      {"the disk is full",
       [&full](std::optional<DosFile>&) {
         DosFile probe;  // it opens: what fails is the write
         ASSERT_EQ(DosOpen("C:\\EXITINFO.BBS", DosAccess::ReadWrite, DosShare::DenyNone, probe),
                   doserr::kOk);
         full.emplace(1024);  // room for the sysop's report, not for the record
       },
       "Write error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case goes through a good read first, so that the failure comes from the write and not
    // from a record that was never loaded.
    ResetKit();
    ClearSysopReports();
    Writable(CallStateOf()).ExitInfoPath = "C:\\EXITINFO.BBS";
    std::filesystem::remove(Native("EXITINFO.BBS"));
    ExitInfoRecord host;
    Set(host, exitinfo::TimeLeft, uint16_t{30});
    WriteFile("EXITINFO.BBS", Bytes(host));
    Writable(HostConfigStateOf()).HostFound = true;
    ReadExitInfo();
    std::optional<DosFile> held;
    c.setUp(held);
    EXPECT_EQ(EndCode(WriteExitInfo), uint16_t{0});
    // Ends the full disk, where a case set one up, before the checks and the next case need to
    // write again.
    full.reset();
    EXPECT_FALSE(ExitInfoStateOf().ExitInfoWritten);
    EXPECT_EQ(Row(1), "Error while opening: C:\\EXITINFO.BBS (Write)");
    EXPECT_EQ(Row(2), "Please check this out and run again.");
    EXPECT_EQ(Row(3), "");  // the three bells move nothing
    std::string reports = SysopReports();
    // Searching backwards from position 0 can match only at the very start, so this tests how the
    // report begins.
    EXPECT_EQ(
        reports.rfind(
            "door: the caller's record could not be written back: C:\\EXITINFO.BBS (native ", 0),
        0u)
        << reports;
    EXPECT_NE(reports.find(c.reason), std::string::npos) << reports;
  }
  // The record is not made up where the host left none.
  std::filesystem::remove(Native("EXITINFO.BBS"));
  // The last case left the record marked as read, so the write is really tried. It must fail on
  // the missing file, not create one.
  EXPECT_EQ(EndCode(WriteExitInfo), uint16_t{0});
  EXPECT_FALSE(std::filesystem::exists(Native("EXITINFO.BBS")));
}

// ---------------------------------------------------------------- DORINFO1.DEF

TEST_F(ExitInfoTest, TheComPortComesFromTheFourthLineOfDorinfo) {
  struct Case {
    std::string file;
    uint8_t port;
  };
  // The port is the digit after COM on the fourth line. "COM2" gives 2; a line without a digit, an
  // empty one or a missing one gives 0. The end of the file ends a line too, as the case with COM4
  // shows.
  const Case cases[] = {
      {"MY BBS\r\nJOHN\r\nSYSOP\r\nCOM2\r\n19200 BAUD,N,8,1\r\n", 2},
      {"MY BBS\r\nJOHN\r\nSYSOP\r\nCOM1\r\n", 1},
      {"MY BBS\nJOHN\nSYSOP\nCOM4", 4},  // LF line ends, no end on the last line
      {"MY BBS\r\nJOHN\r\nSYSOP\r\nCOM0\r\n", 0},
      {"MY BBS\r\nJOHN\r\nSYSOP\r\nCOM\r\n", 0},  // too short to name a port
      {"MY BBS\r\nJOHN\r\nSYSOP\r\n\r\n", 0},     // empty fourth line
      {"MY BBS\r\nJOHN\r\nSYSOP\r\n", 0},         // no fourth line at all
      {"", 0},
  };
  UseSystemDir("C:\\RA\\");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A port that no case expects, so a result of 0 must have been set by the read and cannot be
    // left over.
    Writable(CallStateOf()).ComPortNumber = 9;
    WriteFile("RA/DORINFO1.DEF", c.file);
    ReadDropFiles();
    EXPECT_EQ(CallStateOf().ComPortNumber, c.port);
  }
}

TEST_F(ExitInfoTest, DorinfoLiesInTheNodeDirectoryOnAMultiLineHost) {
  UseSystemDir("C:\\RA\\");
  Writable(CallStateOf()).StartDir = "C:\\NODE2\\";
  WriteFile("RA/DORINFO1.DEF", "A\r\nB\r\nC\r\nCOM1\r\n");
  WriteFile("NODE2/DORINFO1.DEF", "A\r\nB\r\nC\r\nCOM3\r\n");

  ReadDropFiles();
  EXPECT_EQ(CallStateOf().ComPortNumber, 1);  // single-line: the system directory's
  // From here on the host counts as multi-line, and the same call must turn from C:\RA to
  // C:\NODE2, where the file names another port.
  Set(Writable(HostConfig()), hostcfg::MultiLine, true);
  ReadDropFiles();
  EXPECT_EQ(CallStateOf().ComPortNumber, 3);  // multi-line: the node's own

  std::filesystem::remove(Native("NODE2/DORINFO1.DEF"));
  Writable(CallStateOf()).ComPortNumber = 0;
  ReadDropFiles();
  EXPECT_EQ(CallStateOf().ComPortNumber, 0);  // missing: port 0, no message
  EXPECT_EQ(Row(1), "");
}

// ---------------------------------------------------------------- USERON.BBS

TEST_F(ExitInfoTest, TheLastUserOnRecordOfTheCallerGivesTheNode) {
  UseSystemDir("C:\\RA\\");
  Set(Writable(ExitInfo()), exitinfo::UserName, "John Smith");
  // Records 0 and 3 carry the caller's exact name. Record 2 differs in letter case and record 4 is
  // one letter short, so neither counts, and the later of the two matches wins: index 3, node 5.
  std::string file = Bytes(UserOn("John Smith", 3, 1)) + Bytes(UserOn("Jane Doe", 4, 2)) +
                     Bytes(UserOn("john smith", 6, 3)) + Bytes(UserOn("John Smith", 5, 4)) +
                     Bytes(UserOn("John Smit", 7, 5));
  // A record the host was still writing: too short to count.
  file += Bytes(UserOn("John Smith", 9, 6)).substr(0, 100);
  WriteFile("RA/USERON.BBS", file);
  ReadDropFiles();
  EXPECT_EQ(CallStateOf().NodeNumber, 5);
  // The index counts from 0 and later says which record UpdateUserOn rewrites.
  EXPECT_EQ(ExitInfoStateOf().UserOnIndex, 3);
  EXPECT_TRUE(ExitInfoStateOf().UserOnFound);
  // The record is kept whole, noise included. The expected one is built again from the same name,
  // line and seed.
  EXPECT_EQ(Bytes(ExitInfoStateOf().UserOn), Bytes(UserOn("John Smith", 5, 4)));
}

TEST_F(ExitInfoTest, ACallerNotListedStaysOnNodeOne) {
  UseSystemDir("C:\\RA\\");
  struct Case {
    const char* name;
    std::string userName;
    std::optional<std::string> file;
  };
  // A record is 214 bytes long, so 213 bytes are one too few for a match. In the last case the
  // caller's name and the record's are both empty; such equal names must not count as a match, or
  // the caller would be given a free line.
  const Case cases[] = {
      {"no USERON.BBS", "John Smith", std::nullopt},
      {"letter case counts", "John Smith", Bytes(UserOn("JOHN SMITH", 4, 1))},
      {"only in a partial record", "John Smith", Bytes(UserOn("John Smith", 4, 1)).substr(0, 213)},
      {"a record without a name is a free line", "", Bytes(UserOn("", 4, 1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetKit();
    UseSystemDir("C:\\RA\\");
    Set(Writable(ExitInfo()), exitinfo::UserName, c.userName);
    std::filesystem::remove(Native("RA/USERON.BBS"));
    if (c.file) WriteFile("RA/USERON.BBS", *c.file);
    ReadDropFiles();
    EXPECT_EQ(CallStateOf().NodeNumber, 1);
    EXPECT_FALSE(ExitInfoStateOf().UserOnFound);
    // Nothing to update, and nothing is written.
    UpdateUserOn();
    // With no record found, the file must keep every byte; in the first case there is no file to
    // compare.
    if (c.file) {
      EXPECT_EQ(ReadFile("RA/USERON.BBS"), *c.file);
    }
  }
}

TEST_F(ExitInfoTest, UpdateUserOnRewritesOnlyTheCallersRecord) {
  UseSystemDir("C:\\RA\\");
  Set(Writable(ExitInfo()), exitinfo::UserName, "John Smith");
  Set(Writable(ExitInfo()), exitinfo::Handle, "Johnny");
  Set(Writable(ExitInfo()), exitinfo::Location, "A Location Of 25 Letters!");
  std::string before = Bytes(UserOn("John Smith", 3, 1)) + Bytes(UserOn("Jane Doe", 4, 2)) +
                       Bytes(UserOn("John Smith", 5, 3)) + Bytes(UserOn("Ann Other", 6, 4));
  WriteFile("RA/USERON.BBS", before);
  ReadDropFiles();
  // The caller is in records 0 and 2. The rest of the test relies on the later one being chosen.
  ASSERT_EQ(ExitInfoStateOf().UserOnIndex, 2);
  UpdateUserOn();

  std::string expected = before;
  size_t at = 2 * 214;
  // The handle starts at byte 36 of a record: a length byte of 6 and six letters, seven bytes in
  // all. The noise behind them must survive.
  expected.replace(at + 36, 7,
                   "\x06"
                   "Johnny");  // the bytes after the text stay
  // The location starts at byte 75 with a length byte of 0x19, which is 25, followed by 25
  // letters.
  expected.replace(at + 75, 26,
                   "\x19"
                   "A Location Of 25 Letters!");
  std::string after = ReadFile("RA/USERON.BBS");
  ASSERT_EQ(after.size(), before.size());
  // The caller's older record 0 lies in this part, so this also shows that only the matched record
  // is touched and not everything under the same name.
  EXPECT_EQ(after.substr(0, at), before.substr(0, at));
  EXPECT_EQ(after.substr(at + 214), before.substr(at + 214));
  for (size_t i = at; i < at + 214; ++i)
    ASSERT_EQ(static_cast<uint8_t>(after[i]), static_cast<uint8_t>(expected[i]))
        << "byte " << i - at;
}

TEST_F(ExitInfoTest, UpdateUserOnWorksWhileOtherNodesHaveTheFileOpen) {
  UseSystemDir("C:\\RA\\");
  Set(Writable(ExitInfo()), exitinfo::UserName, "John Smith");
  Set(Writable(ExitInfo()), exitinfo::Location, "Springfield");
  WriteFile("RA/USERON.BBS", Bytes(UserOn("Jane Doe", 1, 1)) + Bytes(UserOn("John Smith", 2, 2)));
  ReadDropFiles();
  DosFile otherNode;
  // Another node holds the file open for reading and writing and denies nothing. The update must
  // share it in the same way, or it would fail whenever a second caller is on.
  ASSERT_EQ(DosOpen("C:\\RA\\USERON.BBS", DosAccess::ReadWrite, DosShare::DenyNone, otherNode),
            doserr::kOk);
  UpdateUserOn();
  // The second record begins at 214 and its location 75 bytes further on: a length byte of 0x0B
  // and eleven letters.
  EXPECT_EQ(ReadFile("RA/USERON.BBS").substr(214 + 75, 12),
            "\x0B"
            "Springfield");
}

// A LIMITS.RA record whose download limit at column offset o is base + o, so a test can
// tell which column was taken.
LimitsRecord Limits(uint16_t level, uint16_t daily, uint16_t base) {
  LimitsRecord rec;
  Set(rec, limits::Security, level);
  Set(rec, limits::DailyTime, daily);
  // Fills the download columns at offsets 4, 6 and so on up to 26. With base 200, the column at
  // offset 8 holds 208.
  for (size_t o = 4; o <= 26; o += 2)
    Set(rec, limits::DownloadAt(o), static_cast<uint16_t>(base + o));
  return rec;
}

// The security change: the caller's record takes the level, with the daily time and
// download limit of the LIMITS.RA record for it.
class SecurityLevelTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // The directory has to exist before it can become the current one.
    std::filesystem::create_directories(Native("NODE1"));
    std::filesystem::current_path(Native("NODE1"));
    Writable(CallStateOf()).StartDir = "C:\\NODE1\\";
    Writable(CallStateOf()).ExitInfoPath = "C:\\NODE1\\EXITINFO.BBS";
    Writable(CallStateOf()).DoorDir = "C:\\DOORS\\ROZA\\";
    Writable(HostConfigStateOf()).HostFound = true;  // as DetectHost leaves it before loading
  }
  // A caller on the line at this speed with this many minutes used today.
  void Caller(uint16_t baud, int16_t elapsed) {
    Set(Writable(ExitInfo()), exitinfo::Baud, baud);
    Set(Writable(ExitInfo()), exitinfo::Elapsed, elapsed);
    // 999 marks time and download limit as untouched: the cases that expect a new limit all expect
    // other values.
    Set(Writable(ExitInfo()), exitinfo::TimeLeft, uint16_t{999});
    Set(Writable(ExitInfo()), exitinfo::DownloadLimit, uint16_t{999});
  }
  void StandardLimits(const std::string& where = "RA/LIMITS.RA") {
    // The levels are deliberately out of order, 10, 100, 50. Level 75 fits the records for 10 and
    // 50, so the first fit would be wrong; level 100 fits all three, so the last fit would be
    // wrong too.
    WriteFile(where, Bytes(Limits(10, 30, 100)) + Bytes(Limits(100, 90, 300)) +
                         Bytes(Limits(50, 60, 200)));
    Writable(HostConfigStateOf()).SystemDir = "C:\\RA\\";
  }
};

// ---------------------------------------------------------------- security and LIMITS.RA

TEST_F(SecurityLevelTest, TheHighestLevelNotAboveTheRequestApplies) {
  StandardLimits();
  struct Case {
    uint16_t level;
    uint16_t timeLeft;  // Elapsed is 20
    uint16_t download;  // at 2400 bps: offset 8
  };
  // Level 75 takes the record for 50: 60 minutes less 20 used leaves 40, and the limit is 200 + 8.
  // Level 49 falls back to the record for 10: 30 - 20 = 10 and 100 + 8. Level 9 finds none, so the
  // daily time is 0, raised to one minute, and the download limit is 0.
  const Case cases[] = {
      {75, 40, 208},    {50, 40, 208}, {49, 10, 108}, {100, 70, 308},
      {65535, 70, 308}, {10, 10, 108}, {9, 1, 0},  // below every record: a zero limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Caller(2400, 20);
    SetSecurityLevel(c.level);
    // The record keeps the level that was asked for, not the level of the limits that applied.
    EXPECT_EQ(Get(ExitInfo(), exitinfo::Security), c.level);
    EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), c.timeLeft);
    EXPECT_EQ(Get(ExitInfo(), exitinfo::DownloadLimit), c.download);
  }
}

TEST_F(SecurityLevelTest, TimeLeftIsTheDailyLimitLessTheMinutesUsedToday) {
  StandardLimits();
  struct Case {
    int16_t elapsed;
    uint16_t timeLeft;
  };
  // Level 75 takes the level-50 record: 60 minutes a day.
  for (const Case& c : {Case{40, 20}, Case{0, 60}, Case{59, 1}, Case{60, 1}, Case{200, 1},
                        Case{-15, 75}, Case{-32768, 32828}}) {
    SCOPED_TRACE(c.elapsed);
    Caller(2400, c.elapsed);
    SetSecurityLevel(75);
    EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), c.timeLeft);
    EXPECT_EQ(Get(ExitInfo(), exitinfo::Elapsed), c.elapsed);  // untouched
  }
}

TEST_F(SecurityLevelTest, SettingTheSameLevelAgainRecomputesFromElapsed) {
  StandardLimits();
  Caller(2400, 10);
  SetSecurityLevel(50);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), 50);
  Set(Writable(ExitInfo()), exitinfo::TimeLeft, uint16_t{5});  // the sysop took time away
  // The result comes from the daily limit and the minutes used, 60 - 10 = 50, and not from the
  // time left before, so the sysop's change is overwritten.
  SetSecurityLevel(50);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), 50);
  Set(Writable(ExitInfo()), exitinfo::Elapsed, int16_t{45});  // the tick charged minutes
  SetSecurityLevel(50);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), 15);
}

TEST_F(SecurityLevelTest, TheDownloadLimitColumnFollowsTheSpeed) {
  StandardLimits();
  struct Case {
    uint16_t baud;
    uint16_t offset;
  };
  // A speed counts only on an exact match: 2400 has offset 8, but 2401 falls into the column at
  // 24, as do 110 and everything above 19200. Speed 0 has a column of its own at 26.
  const Case cases[] = {{0, 26},     {300, 4},    {1200, 6},   {2400, 8},   {4800, 10},
                        {7200, 12},  {9600, 14},  {12000, 16}, {14400, 18}, {16800, 20},
                        {19200, 22}, {38400, 24}, {57600, 24}, {28800, 24}, {2401, 24},
                        {110, 24},   {65535, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    Caller(c.baud, 0);
    SetSecurityLevel(75);
    // Level 75 takes the record for 50, whose base is 200, so the difference from 200 is the
    // offset of the column used.
    EXPECT_EQ(Get(ExitInfo(), exitinfo::DownloadLimit), 200 + c.offset);
  }
}

TEST_F(SecurityLevelTest, WithoutLimitsOnlyTheSecurityChanges) {
  Caller(2400, 20);
  Writable(HostConfigStateOf()).SystemDir = "C:\\RA\\";
  // Neither the node's directory nor C:\RA holds a LIMITS.RA. A missing file leaves time and
  // download limit alone, whereas a file without a fitting record sets them to the zero limit.
  SetSecurityLevel(75);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::Security), 75);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), 999);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::DownloadLimit), 999);
}

TEST_F(SecurityLevelTest, TheNodesOwnLimitsComeFirst) {
  StandardLimits();
  // The name is in lower case here and must still be found. This record gives 100 - 20 = 80
  // minutes and a limit of 708; the one in C:\RA would give 40 and 208.
  WriteFile("NODE1/limits.ra", Bytes(Limits(70, 100, 700)));
  Caller(2400, 20);
  SetSecurityLevel(75);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), 80);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::DownloadLimit), 708);
}

TEST_F(SecurityLevelTest, ALevelZeroRecordIsNeverTaken) {
  Writable(HostConfigStateOf()).SystemDir = "C:\\RA\\";
  // Level 5 is above 0, so by level alone this record would fit and give 45 minutes and a limit of
  // 908.
  WriteFile("RA/LIMITS.RA", Bytes(Limits(0, 45, 900)));
  struct Case {
    int16_t elapsed;
    uint16_t timeLeft;
  };
  // A zero limit: one minute, or what a negative Elapsed leaves of it.
  for (const Case& c : {Case{0, 1}, Case{30, 1}, Case{-5, 5}}) {
    Caller(2400, c.elapsed);
    SetSecurityLevel(5);
    EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), c.timeLeft);
    EXPECT_EQ(Get(ExitInfo(), exitinfo::DownloadLimit), 0);
  }
}

TEST_F(SecurityLevelTest, APartialRecordAtTheEndOfLimitsIsIgnored) {
  Writable(HostConfigStateOf()).SystemDir = "C:\\RA\\";
  std::string file = Bytes(Limits(10, 30, 100)) + Bytes(Limits(50, 60, 200));
  // Enough of the record is there to show its level. If it were taken, level 75 would get 100 - 20
  // = 80 minutes instead of the 40 that come from the record for 50.
  file += Bytes(Limits(70, 100, 700)).substr(0, 40);  // the file ends inside a level-70 record
  WriteFile("RA/LIMITS.RA", file);
  Caller(2400, 20);
  SetSecurityLevel(75);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::Security), 75);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), 40);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::DownloadLimit), 208);

  // A file shorter than one record is no record at all.
  WriteFile("RA/LIMITS.RA", Bytes(Limits(70, 100, 700)).substr(0, 79));
  Caller(2400, 20);
  SetSecurityLevel(75);
  // The file exists but holds no complete record, so the zero limit applies: one minute and no
  // downloads, not the 999 that would stay without a file.
  EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), 1);
  EXPECT_EQ(Get(ExitInfo(), exitinfo::DownloadLimit), 0);
}

TEST_F(SecurityLevelTest, AHugeLimitIsNotTakenForAnUsedUpCount) {
  // 65000 minutes plus 1000 given back would read as a count below zero to the tick.
  Writable(HostConfigStateOf()).SystemDir = "C:\\RA\\";
  WriteFile("RA/LIMITS.RA", Bytes(Limits(10, 65000, 100)));
  Caller(2400, -1000);
  SetSecurityLevel(10);
  // 65000 + 1000 = 66000 does not fit into 16 bits and would wrap round to 464. The time left is
  // held at 60000 instead.
  EXPECT_EQ(Get(ExitInfo(), exitinfo::TimeLeft), 60000);
}

}  // namespace
}  // namespace zuro::test
