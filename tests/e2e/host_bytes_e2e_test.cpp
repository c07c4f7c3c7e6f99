// The real gotmail in a node whose host files this test writes itself, byte by byte at
// the offsets of the host's formats, as another BBS program would: nothing here comes
// from the kit's own record declarations or from make_node. The door must find its
// caller and node in them, and hand the session record back with only its write time
// changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using zuro::e2e::BinDir;
using zuro::e2e::ReadAll;
using zuro::e2e::WriteAll;

void PutU16(std::string& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

void PutText(std::string& bytes, size_t offset, const std::string& text) {
  bytes[offset] = static_cast<char>(text.size());
  bytes.replace(offset + 1, text.size(), text);
}

class HostBytesE2ETest : public zuro::e2e::ScratchTest {};

TEST_F(HostBytesE2ETest, ADoorInAHostTreeWrittenByAnotherProgram) {
  const fs::path ra = scratch / "RA";
  const fs::path node = scratch / "NODE3";
  fs::create_directories(ra);
  fs::create_directories(node);

  std::string config(6331, '\0');
  PutU16(config, 0, 0x0200);  // version 2.00
  PutText(config, 1056, "C:\\RA");
  PutText(config, 1410, "C:\\RA\\RA.LOG");
  config[1538] = 1;  // multi-line: each node in its own directory
  WriteAll(ra / "CONFIG.RA", config);
  WriteAll(ra / "MODEM.RA", std::string(1159, '\0'));

  std::string language(466, '\0');
  PutText(language, 0, "English");
  PutText(language, 22, "C:\\RA\\ENGLISH.RAL");
  WriteAll(ra / "LANGUAGE.RA", language);
  WriteAll(ra / "ENGLISH.RAL", std::string(2, '\0'));  // no prompts: the built-in texts

  // Two callers online; this one on line 3.
  std::string online(2 * 214, '\0');
  PutText(online, 0, "Grace Hopper");
  online[72] = 1;
  PutText(online, 214 + 0, "Ada Lovelace");
  online[214 + 72] = 3;
  WriteAll(ra / "USERON.BBS", online);

  // The session record: a byte of its own in every place the door has no business with,
  // the fields of a local call of one minute less than an hour.
  std::string record(2363, '\0');
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(1 + (i * 5) % 251);
  PutU16(record, 0, 0);  // Baud: a local call
  PutText(record, 241, "Ada Lovelace");
  record[675] = 0x0A;        // Attribute: clear screen, ANSI
  record[676] = 0;           // Attribute2: no AVATAR
  PutU16(record, 721, 12);   // Elapsed
  record[1156] = 1;          // Language
  PutU16(record, 1293, 59);  // TimeLeft
  record[2263] = 8;          // StatusLine: the page this door shows
  record[2276] = 0;          // RipMode off
  WriteAll(node / "EXITINFO.BBS", record);
  WriteAll(node / "DORINFO1.DEF", "THE BBS\r\nADA\r\nLOVELACE\r\nCOM0\r\n");

  zuro::e2e::Launch launch;
  launch.argv = {(BinDir() / "gotmail").string()};
  launch.env = {{"ZURO_DRIVES", "C=" + scratch.string()}, {"RA", "C:\\RA"}};
  launch.dir = node;
  zuro::e2e::Ended ended = zuro::e2e::RunHeadless(launch);
  EXPECT_EQ(ended.code, 0) << ended.err;

  // The node number comes from the caller's line in USERON.BBS.
  EXPECT_NE(ReadAll(ra / "RA.LOG").find(" RA03 gotmail 1.00 - new mail announcer (found mail)"),
            std::string::npos)
      << ReadAll(ra / "RA.LOG");
  // Back with only the time of writing changed, "HH:MM".
  const std::string back = ReadAll(node / "EXITINFO.BBS");
  ASSERT_EQ(back.size(), record.size());
  const std::string written = back.substr(1307, 6);
  EXPECT_EQ(written[0], 5);
  EXPECT_EQ(written[3], ':');
  std::string expected = record;
  expected.replace(1307, 6, written);
  for (size_t i = 0; i < back.size(); ++i)
    if (back[i] != expected[i]) ADD_FAILURE() << "EXITINFO.BBS byte " << i << " changed";
  EXPECT_EQ(ReadAll(ra / "USERON.BBS"), online);
  EXPECT_FALSE(fs::exists(ra / "UserDoes.3"));
}

}  // namespace
