/*
 * Gives each platform test a private directory mapped as drive C: and fresh platform globals.
 * Setup makes the directory first, because the working directory and the drive mapping both name
 * it, then installs the doubles, then points the sysop's reports at a temporary file. Teardown
 * resets the services before it closes that file and deletes the directory. In between, the
 * helpers read the directory, the report file, the bytes the fossil double has gathered and screen
 * memory, where a character byte is followed by its attribute byte.
 */
#include "tests/support/platform_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/program_end.h"
#include "platform/sysop_report.h"
#include "tests/support/fresh_start.h"

namespace zuro::test {

void PlatformTest::SetUp() {
  char pattern[] = "/tmp/zuro-test-XXXXXX";
  char* made = mkdtemp(pattern);
  ASSERT_NE(made, nullptr);
  // canonical() resolves symbolic links, so root matches the working directory the system reports
  // even where /tmp is a link.
  root = std::filesystem::canonical(made);
  previousDir = std::filesystem::current_path();
  std::filesystem::current_path(root);
  setenv("ZURO_DRIVES", ("C=" + root.string()).c_str(), 1);
  unsetenv("RA");
  multitasker.bios = &bios;
  FreshPlatform(Services());
  sysopReports = tmpfile();
  ASSERT_NE(sysopReports, nullptr);
  SetSysopReportFd(fileno(sysopReports));
  SetSysopReportProgram("door");
}

void PlatformTest::TearDown() {
  // Nothing of this test reaches the next one, and no service points at the doubles
  // that go with this fixture.
  FreshPlatform();
  if (sysopReports) fclose(sysopReports);
  sysopReports = nullptr;
  std::filesystem::current_path(previousDir);
  // With an error code, remove_all reports a failed delete here instead of throwing out of
  // teardown.
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

std::filesystem::path PlatformTest::WriteFile(const std::string& relative,
                                              const std::string& bytes) {
  auto path = root / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string PlatformTest::SysopReports() {
  std::string out;
  if (!sysopReports) return out;
  fflush(sysopReports);
  rewind(sysopReports);
  // Reading to the end leaves the descriptor's offset there, so a later report through the same
  // descriptor follows the earlier ones.
  for (int c; (c = fgetc(sysopReports)) != EOF;) out += static_cast<char>(c);
  return out;
}

void PlatformTest::ClearSysopReports() {
  if (!sysopReports) return;
  fflush(sysopReports);
  if (ftruncate(fileno(sysopReports), 0) != 0) ADD_FAILURE() << "ftruncate";
  // Truncating does not move the file offset. Without the rewind the next report would land at its
  // old position, behind a run of zero bytes.
  rewind(sysopReports);
}

std::string PlatformTest::ReadFile(const std::string& relative) {
  std::ifstream in(root / relative, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string ShippedDoorFile(const std::string& name) {
  const char* override = std::getenv("ZURO_SOURCE_DIR");
  const std::filesystem::path source = override ? override : ZURO_SOURCE_TREE;
  std::ifstream in(source / "door" / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string PlatformTest::TakeWire() {
  // After 10 bytes taken and 4 more sent, this returns the 4 from offset 10. substr throws if sent
  // has become shorter than wireTaken.
  std::string out = fossil.sent.substr(wireTaken);
  wireTaken = fossil.sent.size();
  return out;
}

std::string PlatformTest::Row(int row) const {
  std::string text;
  // With 80 columns, row 3 starts at byte 2 * 80 * 2 = 320.
  const uint8_t* mem = ScreenMemory() + (row - 1) * kScreenColumns * 2;
  for (int c = 0; c < kScreenColumns; ++c) text.push_back(static_cast<char>(mem[c * 2]));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

uint8_t PlatformTest::AttrAt(int column, int row) const {
  return ScreenMemory()[(row - 1) * kScreenColumns * 2 + (column - 1) * 2 + 1];
}

char PlatformTest::CharAt(int column, int row) const {
  return static_cast<char>(ScreenMemory()[(row - 1) * kScreenColumns * 2 + (column - 1) * 2]);
}

std::string Visible(const std::string& bytes) {
  std::string out;
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : bytes) {
    // The backslash is escaped too, so a literal \x1B in the text cannot look like the byte 0x1B,
    // which becomes \x1B through the digits 1 and 11.
    if (c >= 32 && c < 127 && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace zuro::test
