// A host's node written byte by byte from the host's file formats as numbers, never
// through the kit's own field declarations: the session start reads it, the kit's
// operations read each of its files (languages and prompts, security limits, message
// base counts, group names), and what goes back to the host is compared byte for byte.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kit/kit.h"
#include "kit/life_cycle.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "kit/session/language.h"
#include "platform/text_stream.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/pinned_layout.h"

namespace zuro::test {
namespace {

void PutU16(std::string& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

// A length byte and the text.
void PutText(std::string& bytes, size_t offset, const std::string& text) {
  bytes[offset] = static_cast<char>(text.size());
  bytes.replace(offset + 1, text.size(), text);
}

// A prompt file: the prompt count, a stored pointer per prompt (an offset o is stored as
// the w for which w - (w div 256) = o), then each prompt's colour byte and text.
std::string PromptFile(uint16_t count, const std::vector<std::pair<uint16_t, std::string>>& texts,
                       const std::vector<std::pair<uint16_t, uint8_t>>& colours) {
  std::string file(2 + 2 * static_cast<size_t>(count), '\0');
  PutU16(file, 0, count);
  for (uint16_t n = 1; n <= count; ++n) {
    uint16_t offset = static_cast<uint16_t>(file.size());
    uint16_t w = offset;
    while (static_cast<uint16_t>(w - w / 256) != offset) ++w;
    PutU16(file, 2 * static_cast<size_t>(n), w);
    uint8_t colour = 0;
    for (const auto& [m, c] : colours)
      if (m == n) colour = c;
    file += static_cast<char>(colour);
    for (const auto& [m, text] : texts)
      if (m == n) file += text;
  }
  return file;
}

// The speeds of LIMITS.RA's download columns and where each column lies.
struct SpeedColumn {
  uint16_t baud;
  size_t offset;
};
constexpr SpeedColumn kSpeedColumns[] = {
    {0, 26},     {300, 4},    {1200, 6},   {2400, 8},   {4800, 10},  {7200, 12},  {9600, 14},
    {12000, 16}, {14400, 18}, {16800, 20}, {19200, 22}, {38400, 24}, {57600, 24}, {2401, 24},
};

// A LIMITS.RA record whose every column holds a value of its own.
std::string LimitsRecord(uint16_t level, uint16_t dailyMinutes) {
  std::string r(80, '\0');
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>(Background(i));
  PutU16(r, 0, level);
  PutU16(r, 2, dailyMinutes);
  for (size_t o = 4; o <= 26; o += 2) PutU16(r, o, static_cast<uint16_t>(level * 10 + o));
  return r;
}

std::string Bytes(const ExitInfoRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
}

constexpr size_t kUserOnSize = 214;
constexpr uint16_t kUsers = 508;

class HostTreeBytesTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    clock.time = {14, 3, 27, 0};

    std::string cfg(6331, '\0');
    PutU16(cfg, 0, 0x0200);
    PutText(cfg, 1056, "C:\\RA");
    PutText(cfg, 1410, "C:\\RA\\RA.LOG");
    PutText(cfg, 995, "C:\\MSG");
    cfg[1538] = 1;  // a multi-line host: the node's files in its own directory
    WriteFile("RA/CONFIG.RA", cfg);
    WriteFile("RA/MODEM.RA", std::string(1159, '\0'));

    // The caller's record: every byte a value of its own, the fields the start acts on
    // set to a call the kit can take.
    record = BuildRecord(ExitInfoLayout(), TextLengths::Full);
    PutU16(record, 0, 2400);  // Baud
    record[675] = 0x0A;       // Attribute: clear screen, ANSI
    record[676] = 0;          // Attribute2: no AVATAR
    PutU16(record, 721, 20);  // Elapsed
    record[1156] = 2;         // Language
    PutU16(record, 1199, 3);  // FileGroup
    PutU16(record, 1207, 2);  // MsgGroup
    record[2263] = 4;         // StatusLine
    WriteFile("NODE2/EXITINFO.BBS", record);
    WriteFile("NODE2/DORINFO1.DEF", "THE BBS\r\nJOHN\r\nSMITH\r\nCOM2\r\n");

    // Three lines online, the caller on the second record.
    const std::string name = record.substr(242, 35);
    const std::pair<std::string, uint8_t> online[] = {{"Jane Doe", 1}, {name, 3}, {"Joe", 4}};
    for (size_t k = 0; k < 3; ++k) {
      std::string r(kUserOnSize, '\0');
      for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>(Background(i + 7 * k + 1));
      PutText(r, 0, online[k].first);
      r[72] = static_cast<char>(online[k].second);
      userOn += r;
    }
    WriteFile("RA/USERON.BBS", userOn);

    std::string english(466, '\0'), dutch(466, '\0');
    PutText(english, 0, "English");
    PutText(english, 22, "C:\\RA\\ENGLISH.RAL");
    PutText(dutch, 0, "Nederlands");
    PutText(dutch, 22, "C:\\RA\\DUTCH.RAL");
    PutText(dutch, 144, "C:\\RA\\TXT\\NL\\");
    WriteFile("RA/LANGUAGE.RA", english + dutch);
    WriteFile("RA/ENGLISH.RAL", PromptFile(2, {{1, "Y Yes"}}, {}));
    WriteFile(
        "RA/DUTCH.RAL",
        PromptFile(
            300,
            {{1, "J Ja"}, {65, "WAARSCHUWING"}, {118, "UIT"}, {254, "Woensdag"}, {300, "laatste"}},
            {{65, 14}}));

    WriteFile("RA/LIMITS.RA",
              LimitsRecord(10, 30) + LimitsRecord(50, 120) + LimitsRecord(100, 240));

    std::string msgInfo(6, '\0');
    PutU16(msgInfo, 0, 0x0111);
    PutU16(msgInfo, 2, 0x2345);
    PutU16(msgInfo, 4, 0x0432);
    WriteFile("MSG/MSGINFO.BBS", msgInfo);
    // More users than a record a byte shorter would count, and fewer than a record a byte
    // longer would.
    WriteFile("MSG/USERS.BBS", std::string(kUsers * 1016 + kUsers - 1, 'u'));
    std::string fileGroups, msgGroups;
    for (int n = 1; n <= 3; ++n) {
      std::string f(153, '\0'), m(153, '\0');
      for (size_t i = 0; i < 153; ++i) f[i] = m[i] = static_cast<char>(Background(i + 3));
      PutText(f, 2, "File group " + std::to_string(n));
      PutText(m, 2, "Message group " + std::to_string(n));
      fileGroups += f;
      msgGroups += m;
    }
    WriteFile("RA/FGROUPS.RA", fileGroups);
    WriteFile("RA/MGROUPS.RA", msgGroups);

    // The host starts the door in the node's directory and says where its files are.
    std::filesystem::current_path(Native("NODE2"));
    setenv("RA", "C:\\RA", 1);
  }

  void Start() {
    DoorInit();
    DoorStart();
    ASSERT_TRUE(CallStateOf().SessionStarted);
    TakeWire();
  }

  // What the caller receives for these codes.
  std::string Expanded(const std::string& codes) {
    TakeWire();
    Write(codes);
    return TakeWire();
  }

  std::string record;
  std::string userOn;
};

TEST_F(HostTreeBytesTest, TheStartReadsEveryFileAsTheHostWroteIt) {
  Start();
  ExpectLayoutRead(ExitInfoLayout(), record, ExitInfo());
  EXPECT_EQ(CallStateOf().ComPortNumber, 2);  // the fourth line's COM2
  EXPECT_EQ(CallStateOf().NodeNumber, 3);     // the caller's line in USERON.BBS
  EXPECT_EQ(ExitInfoStateOf().UserOnIndex, 1);
  ExpectLayoutRead(UserOnLayout(), userOn.substr(kUserOnSize, kUserOnSize),
                   ExitInfoStateOf().UserOn);
  EXPECT_EQ(SystemDir(), "C:\\RA\\");
  EXPECT_TRUE(MultiLine());

  // The second language, and its prompts by their stored pointers.
  EXPECT_EQ(LanguageName(), "Nederlands");
  EXPECT_EQ(LanguageTextDir(), "C:\\RA\\TXT\\NL\\");
  EXPECT_EQ(LangPrompt(1), "J Ja");
  EXPECT_EQ(LangPrompt(65), "`A14:WAARSCHUWING");
  EXPECT_EQ(LangPrompt(118), "UIT");
  EXPECT_EQ(LangPrompt(254), "Woensdag");
  EXPECT_EQ(LangPrompt(300), "laatste");  // the last one runs to the end of the file
  EXPECT_EQ(LangPrompt(2), "N No");       // stored empty: the built-in text
  EXPECT_EQ(LangPrompt(301), "Saving message to disk ...");  // past the file

  // The display codes that read the message base and the groups files, and one that
  // shows the page length from the caller's record.
  EXPECT_EQ(Expanded("\x0B"
                     "D"),
            "273");
  EXPECT_EQ(Expanded("\x0B"
                     "E"),
            "9029");
  EXPECT_EQ(Expanded("\x0B"
                     "C"),
            "1074");
  EXPECT_EQ(Expanded("\x0B"
                     "H"),
            std::to_string(kUsers));
  EXPECT_EQ(Expanded("\x06#"), "File group 3");
  EXPECT_EQ(Expanded("\x06)"), "Message group 2");
  uint16_t screenLength = static_cast<uint16_t>(static_cast<uint8_t>(record[723]) |
                                                static_cast<uint8_t>(record[724]) << 8);
  EXPECT_EQ(Expanded("\x06V"), std::to_string(screenLength));
}

TEST_F(HostTreeBytesTest, TheSecurityChangeTakesTheDownloadColumnOfTheCallersSpeed) {
  Start();
  for (const SpeedColumn& c : kSpeedColumns) {
    SCOPED_TRACE(c.baud);
    // The record as an external program might leave it, read back as after one.
    std::string r = record;
    PutU16(r, 0, c.baud);
    WriteFile("NODE2/EXITINFO.BBS", r);
    ReadExitInfo();
    SetSecurityLevel(75);  // the level-50 record applies
    const std::string back = Bytes(ExitInfo());
    EXPECT_EQ(back.substr(691, 2), std::string("\x4B\x00", 2));   // Security 75
    EXPECT_EQ(back.substr(1293, 2), std::string("\x64\x00", 2));  // TimeLeft 120 - 20
    uint16_t limit = static_cast<uint16_t>(500 + c.offset);
    EXPECT_EQ(back.substr(1305, 2),
              std::string({static_cast<char>(limit & 0xFF), static_cast<char>(limit >> 8)}));
  }
}

// DORINFO1.DEF: four text lines, the fourth naming the port as "COM" and a digit.
TEST_F(HostTreeBytesTest, TheComPortIsTheDigitOfTheFourthLine) {
  Start();
  struct Case {
    const char* name;
    std::string file;
    int port;
  };
  const std::string longLine(100, 'B');
  const Case cases[] = {
      {"as a host writes it", "THE BBS\r\nJOHN\r\nSMITH\r\nCOM2\r\n", 2},
      {"more after the digit", "COM7\r\nCOM8\r\nCOM5\r\nCOM9 19200\r\n", 9},
      {"a first line longer than a line holds", longLine + "\r\nJOHN\r\nSMITH\r\nCOM4\r\n", 4},
      {"COM0", "THE BBS\r\nJOHN\r\nSMITH\r\nCOM0\r\n", 0},
      {"a fourth line too short to name a port", "THE BBS\r\nJOHN\r\nSMITH\r\nCOM\r\n", 0},
      {"no fourth line", "THE BBS\r\nJOHN\r\nCOM3\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("NODE2/DORINFO1.DEF", c.file);
    ReadDropFiles();
    EXPECT_EQ(CallStateOf().ComPortNumber, c.port);
  }
}

TEST_F(HostTreeBytesTest, WhatGoesBackIsTheHostsBytesWithTheKitsChanges) {
  Start();
  SetSecurityLevel(120);  // the level-100 record, at 2400 bps
  UpdateUserOn();
  DoorExitHandler(ExitState{});

  std::string expected = record;
  PutU16(expected, 691, 120);
  PutU16(expected, 1293, 240 - 20);
  PutU16(expected, 1305, 100 * 10 + 8);
  PutText(expected, 1307, "14:03");
  ExpectSameBytes(ReadFile("NODE2/EXITINFO.BBS"), expected, "EXITINFO.BBS");

  // The caller's USERON.BBS record takes the name, alias and city of the session record;
  // every other byte of the file stays as the host wrote it.
  std::string online = userOn;
  online.replace(kUserOnSize + 0, 36, record.substr(241, 36));
  online.replace(kUserOnSize + 36, 36, record.substr(507, 36));
  online.replace(kUserOnSize + 75, 26, record.substr(277, 26));
  ExpectSameBytes(ReadFile("RA/USERON.BBS"), online, "USERON.BBS");
}

TEST_F(HostTreeBytesTest, AShortRecordGoesBackWhole) {
  // A host that wrote less than the whole record gets it back whole, the tail in zeros.
  WriteFile("NODE2/EXITINFO.BBS", record.substr(0, 2000));
  Start();
  DoorExitHandler(ExitState{});
  std::string expected = record.substr(0, 2000) + std::string(363, '\0');
  PutText(expected, 1307, "14:03");
  expected[2263] = 10;  // no status page in the record: the page without a status line
  ExpectSameBytes(ReadFile("NODE2/EXITINFO.BBS"), expected, "EXITINFO.BBS");
}

}  // namespace
}  // namespace zuro::test
