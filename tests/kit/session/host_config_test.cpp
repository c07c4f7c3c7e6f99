// The host's configuration: CONFIG.RA and MODEM.RA in their two places, the system
// directory and the presets.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "platform/program_end.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

// The explicit length N keeps zero bytes, which a plain C-string conversion would stop at. The
// result is the record's full image, so it can be written as a file, cut short with substr or
// compared byte for byte.
template <size_t N>
std::string Bytes(const Record<N>& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes.data()), N);
}

// Builds the smallest record the loader accepts as a current host; the fields not set here stay
// zero. The default version word 0x0200 passes the age check, so a test that needs an old host has
// to pass a lower one.
HostConfigRecord Config(const std::string& systemDir, bool multiLine = false,
                        uint16_t version = 0x0200) {
  HostConfigRecord cfg;
  Set(cfg, hostcfg::Version, version);
  Set(cfg, hostcfg::SystemDir, systemDir);
  Set(cfg, hostcfg::MultiLine, multiLine);
  return cfg;
}

class HostConfigTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // The directory has to exist before the next line, because current_path throws when it can't
    // enter it.
    std::filesystem::create_directories(Native("NODE1"));
    std::filesystem::current_path(Native("NODE1"));
    Writable(CallStateOf()).StartDir = "C:\\NODE1\\";
    Writable(CallStateOf()).ExitInfoPath = "C:\\NODE1\\EXITINFO.BBS";
    Writable(CallStateOf()).DoorDir = "C:\\DOORS\\ROZA\\";
    Writable(HostConfigStateOf()).HostFound = true;  // as DetectHost leaves it before loading
  }
};

// ---------------------------------------------------------------- presets

TEST_F(HostConfigTest, PresetsStandUntilTheFileIsReadOverThem) {
  // The preset log name is DoorDir followed by ZURO.LOG, so DoorDir must be set before this call.
  PresetHostConfig();
  EXPECT_EQ(Get(HostConfig(), hostcfg::LogFileName), "C:\\DOORS\\ROZA\\ZURO.LOG");
  EXPECT_EQ(Get(HostConfig(), hostcfg::StatusForeground), 0);
  EXPECT_EQ(Get(HostConfig(), hostcfg::StatusBackground), 7);
  EXPECT_EQ(Get(HostConfig(), hostcfg::HighlightForeground), 7);
  EXPECT_EQ(Get(HostConfig(), hostcfg::HighlightBackground), 0);

  // A CONFIG.RA that ends before the colours and the log name leaves the presets.
  HostConfigRecord cfg = Config("C:\\RA");
  // Loading a short file replaces only the bytes the file holds. The system directory lies within
  // the first 1400 bytes and is taken over, gaining a closing backslash.
  WriteFile("NODE1/CONFIG.RA", Bytes(cfg).substr(0, 1400));
  LoadHostConfig();
  EXPECT_TRUE(HostConfigStateOf().ConfigRead);
  EXPECT_EQ(Get(HostConfig(), hostcfg::LogFileName), "C:\\DOORS\\ROZA\\ZURO.LOG");
  EXPECT_EQ(Get(HostConfig(), hostcfg::StatusBackground), 7);
  EXPECT_EQ(SystemDir(), "C:\\RA\\");

  // A whole one replaces them.
  Set(cfg, hostcfg::LogFileName, "C:\\RA\\RA.LOG");
  Set(cfg, hostcfg::StatusForeground, uint8_t{14});
  WriteFile("NODE1/CONFIG.RA", Bytes(cfg));
  // Restoring the presets first shows that the file itself overwrites them: zero bytes in a whole
  // file count as values, so the status background goes from 7 to 0.
  PresetHostConfig();
  LoadHostConfig();
  EXPECT_EQ(Get(HostConfig(), hostcfg::LogFileName), "C:\\RA\\RA.LOG");
  EXPECT_EQ(Get(HostConfig(), hostcfg::StatusForeground), 14);
  EXPECT_EQ(Get(HostConfig(), hostcfg::StatusBackground), 0);
  EXPECT_EQ(Get(HostConfig(), hostcfg::HighlightForeground), 0);
}

TEST_F(HostConfigTest, ALongDoorDirectoryIsCutToTheLogNameField) {
  Writable(CallStateOf()).DoorDir = "C:\\" + std::string(60, 'D') + "\\";
  PresetHostConfig();
  // DoorDir is 64 characters long, already more than the field's 60. What remains is "C:\" and 57
  // of the Ds, with nothing left of ZURO.LOG.
  EXPECT_EQ(Get(HostConfig(), hostcfg::LogFileName), ("C:\\" + std::string(60, 'D')).substr(0, 60));
}

// ---------------------------------------------------------------- CONFIG.RA and MODEM.RA

TEST_F(HostConfigTest, TheStartDirectoryComesFirstThenTheSystemDirectory) {
  setenv("RA", "C:\\RA", 1);
  HostConfigRecord node = Config("C:\\RA");
  Set(node, hostcfg::ShortLog, true);
  HostConfigRecord host = Config("C:\\RA");
  WriteFile("RA/CONFIG.RA", Bytes(host));
  // The lower-case name is deliberate: the lookup must find the file whatever its case, even on a
  // case-sensitive file system.
  WriteFile("NODE1/config.ra", Bytes(node));
  LoadHostConfig();
  EXPECT_TRUE(Get(HostConfig(), hostcfg::ShortLog));  // the node's own copy

  std::filesystem::remove(Native("NODE1/config.ra"));
  // The reset drops the state set up by the fixture as well as the loaded record, so StartDir and
  // HostFound must be set again before the next load.
  ResetKit();
  Writable(CallStateOf()).StartDir = "C:\\NODE1\\";
  Writable(HostConfigStateOf()).HostFound = true;
  LoadHostConfig();
  EXPECT_TRUE(HostConfigStateOf().ConfigRead);
  EXPECT_FALSE(Get(HostConfig(), hostcfg::ShortLog));  // the system directory's
  EXPECT_TRUE(HostConfigStateOf().HostFound);
}

TEST_F(HostConfigTest, TheSystemDirectoryComesFromTheFileNotFromRa) {
  // RA unset and CONFIG.RA in the start directory: the file says where the host lives.
  WriteFile("NODE1/CONFIG.RA", Bytes(Config("d:\\host\\system")));
  LoadHostConfig();
  EXPECT_EQ(SystemDir(), "d:\\host\\system\\");

  // RA set to somewhere else: still the file's directory once it is read.
  setenv("RA", "C:\\ELSEWHERE", 1);
  LoadHostConfig();
  EXPECT_EQ(SystemDir(), "d:\\host\\system\\");
}

TEST_F(HostConfigTest, ASingleLineHostKeepsTheRecordInItsSystemDirectory) {
  struct Case {
    bool multiLine;
    const char* exitInfoPath;
  };
  for (const Case& c :
       {Case{false, "C:\\RA\\EXITINFO.BBS"}, Case{true, "C:\\NODE1\\EXITINFO.BBS"}}) {
    SCOPED_TRACE(c.multiLine);
    // Needed on each pass, since the single-line case moves the path to C:\RA and the multi-line
    // case expects to find the node's path unchanged.
    Writable(CallStateOf()).ExitInfoPath = "C:\\NODE1\\EXITINFO.BBS";
    WriteFile("NODE1/CONFIG.RA", Bytes(Config("C:\\RA", c.multiLine)));
    LoadHostConfig();
    EXPECT_EQ(MultiLine(), c.multiLine);
    EXPECT_EQ(CallStateOf().ExitInfoPath, c.exitInfoPath);
  }
}

TEST_F(HostConfigTest, ModemConfigIsReadFromEitherPlace) {
  ModemConfigRecord modem;
  Set(modem, modemcfg::SendBreak, true);
  // The text is stored as a length byte followed by its characters: 5, then the five characters of
  // "/V42b".
  modem.bytes[modemcfg::kErrorCorrectionText] = 5;
  for (int i = 0; i < 5; ++i)
    modem.bytes[modemcfg::kErrorCorrectionText + 1 + i] = static_cast<uint8_t>("/V42b"[i]);
  WriteFile("NODE1/CONFIG.RA", Bytes(Config("C:\\RA")));
  // The two files are looked up separately: CONFIG.RA is found in the start directory, MODEM.RA in
  // the system directory which that CONFIG.RA names.
  WriteFile("RA/MODEM.RA", Bytes(modem));
  LoadHostConfig();
  EXPECT_EQ(Bytes(ModemConfig()), Bytes(modem));
  EXPECT_EQ(GetTail(ModemConfig(), modemcfg::kErrorCorrectionText), "/V42b");
  EXPECT_EQ(Row(1), "");

  // The node's own copy wins.
  ModemConfigRecord nodeModem;
  // This record is all zero, so SendBreak turning from true to false proves that the node's file
  // replaced the one loaded before.
  WriteFile("NODE1/Modem.Ra", Bytes(nodeModem));
  LoadHostConfig();
  EXPECT_FALSE(Get(ModemConfig(), modemcfg::SendBreak));
}

TEST_F(HostConfigTest, AMissingModemConfigOnlyWarns) {
  WriteFile("NODE1/CONFIG.RA", Bytes(Config("C:\\RA")));
  LoadHostConfig();
  // The space after \xFE also ends the hex escape; without it the E of "Error" would be read as
  // another hex digit.
  EXPECT_EQ(Row(1), "\xFE Error opening MODEM.RA");
  EXPECT_TRUE(HostConfigStateOf().HostFound);
  EXPECT_EQ(Bytes(ModemConfig()), Bytes(ModemConfigRecord{}));
}

TEST_F(HostConfigTest, AnOldOrMissingConfigIsNoHostAndModemIsNotRead) {
  ModemConfigRecord modem;
  // SendBreak is set in a file that does exist, so a false value after loading means MODEM.RA was
  // never read.
  Set(modem, modemcfg::SendBreak, true);
  WriteFile("RA/MODEM.RA", Bytes(modem));
  Writable(HostConfigStateOf()).SystemDir = "C:\\RA\\";
  setenv("RA", "C:\\RA", 1);

  // Missing in both places: the message, and the version word of a zero record.
  LoadHostConfig();
  EXPECT_FALSE(HostConfigStateOf().ConfigRead);
  EXPECT_FALSE(HostConfigStateOf().HostFound);
  EXPECT_EQ(Row(1), "\xFE Error opening CONFIG.RA!");
  EXPECT_EQ(Row(2), "");
  EXPECT_FALSE(Get(ModemConfig(), modemcfg::SendBreak));

  // Version 1.99: read, but too old.
  Writable(HostConfigStateOf()).HostFound = true;
  // The high byte is the major version and the low byte the minor: 0x0163 is 1 and 99, just below
  // 0x0200.
  WriteFile("RA/CONFIG.RA", Bytes(Config("C:\\RA", false, 0x0163)));
  LoadHostConfig();
  EXPECT_TRUE(HostConfigStateOf().ConfigRead);
  EXPECT_FALSE(HostConfigStateOf().HostFound);
  EXPECT_FALSE(Get(ModemConfig(), modemcfg::SendBreak));
  EXPECT_EQ(Row(2), "");  // no second message
}

TEST_F(HostConfigTest, SemaphoreDirectoryFallsBackToTheSystemDirectory) {
  HostConfigRecord cfg = Config("C:\\RA");
  WriteFile("NODE1/CONFIG.RA", Bytes(cfg));
  LoadHostConfig();
  // A zero length byte in the semaphore field means no directory of its own, which selects the
  // system directory.
  EXPECT_EQ(SemaphoreDir(), "C:\\RA\\");
  const std::string sem = "C:\\RA\\SEM";
  // Length byte first, here 9 for "C:\RA\SEM", then the characters from the next offset on.
  cfg.bytes[hostcfg::kSemaphoreDir] = static_cast<uint8_t>(sem.size());
  for (size_t i = 0; i < sem.size(); ++i)
    cfg.bytes[hostcfg::kSemaphoreDir + 1 + i] = static_cast<uint8_t>(sem[i]);
  WriteFile("NODE1/CONFIG.RA", Bytes(cfg));
  LoadHostConfig();
  EXPECT_EQ(SemaphoreDir(), "C:\\RA\\SEM\\");
}

TEST_F(HostConfigTest, AnEntryNumberOutOfRangeNamesNoField) {
  // Every byte 3: any offset inside the record reads as a three-character text.
  HostConfigRecord cfg;
  // The 3 serves as length byte and as text, so a field wrongly resolved to some offset in the
  // record would show up as non-empty.
  cfg.bytes.fill(3);
  const std::string three(3, '\x03');
  EXPECT_EQ(Get(cfg, hostcfg::Macro(1)), three);
  EXPECT_EQ(Get(cfg, hostcfg::Macro(10)), three);
  EXPECT_EQ(Get(cfg, hostcfg::PagingStart(6)), three);
  EXPECT_EQ(Get(cfg, hostcfg::PagingEnd(0)), three);
  struct Case {
    const char* name;
    StrField<60> macro;
  };
  // Macros count from 1 to 10, so 0 and 11 are the nearest invalid numbers on either side.
  for (const Case& c : {Case{"macro 0", hostcfg::Macro(0)}, Case{"macro 11", hostcfg::Macro(11)},
                        Case{"macro -1", hostcfg::Macro(-1)}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Get(cfg, c.macro), "");
    Set(cfg, c.macro, "dir");
  }
  // Paging days count from 0 to 6, unlike the macros, which makes 7 the first number past the end.
  for (int day : {-1, 7, 100}) {
    SCOPED_TRACE(day);
    EXPECT_EQ(Get(cfg, hostcfg::PagingStart(day)), "");
    EXPECT_EQ(Get(cfg, hostcfg::PagingEnd(day)), "");
    // Writing through a field that names nothing must do nothing; the comparison at the end checks
    // this over the whole record.
    Set(cfg, hostcfg::PagingStart(day), "12:00");
    Set(cfg, hostcfg::PagingEnd(day), "13:00");
  }
  HostConfigRecord untouched;
  untouched.bytes.fill(3);
  EXPECT_EQ(Bytes(cfg), Bytes(untouched));  // no write reached a neighbouring field
}
}  // namespace
}  // namespace zuro::test
