#include "platform/screen_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <fstream>

#include "platform/console.h"
#include "tests/platform/full_file_system.h"
#include "tests/support/platform_fixture.h"

namespace zuro::test {
namespace {

class ScreenFileTest : public PlatformTest {
 protected:
  std::string Path(const std::string& name) { return (root / name).string(); }
  // The file's bytes as another process sees them: a plain read, no mapping.
  std::string Bytes(const std::string& path, off_t at, size_t n) {
    int fd = open(path.c_str(), O_RDONLY);
    std::string out(n, '\0');
    ssize_t got = pread(fd, out.data(), n, at);
    close(fd);
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return out;
  }
  off_t Size(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_size;
  }
};

TEST_F(ScreenFileTest, TheConsoleWritesStraightIntoTheFile) {
  std::string path = Path("node1.scr");
  crt::WriteChar('B');  // on the screen before the file is taken: carried over
  {
    auto file = ScreenFile::Open(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Size(path), kScreenBytes);
    UseScreenMemory(file->Memory());
    EXPECT_EQ(Bytes(path, 0, 2), std::string("B\x07"));
    crt::TextColor(14);
    crt::TextBackground(1);
    crt::WriteChar('Z');
    EXPECT_EQ(Bytes(path, 2, 2), std::string("Z\x1e"));
    crt::GotoXY(80, 24);
    crt::WriteChar(0xFE);
    EXPECT_EQ(Bytes(path, 23 * 160 + 79 * 2, 2), std::string("\xfe\x1e"));
    crt::ClrScr();
    EXPECT_EQ(Bytes(path, 0, 4), std::string(" \x1e \x1e"));
  }
  // Once the file is closed the console has its own memory again, with what it showed.
  crt::WriteChar('Q');
  EXPECT_EQ(CharAt(1, 1), 'Q');
  EXPECT_EQ(Bytes(path, 0, 2), std::string(" \x1e"));
}

// A viewer tells a live screen from the last one a door left: the door holds the file
// while it runs, in this process or another, and lets go however it ends.
TEST_F(ScreenFileTest, AViewerCanTellWhileTheDoorHoldsTheFile) {
  std::string path = Path("node1.scr");
  auto file = ScreenFile::Open(path);
  ASSERT_TRUE(file);
  int viewer = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(viewer, 0);
  EXPECT_TRUE(ScreenFileInUse(viewer));
  auto second = ScreenFile::Open(path);  // another node's door on the same file
  EXPECT_TRUE(second);
  file.reset();
  EXPECT_TRUE(ScreenFileInUse(viewer));
  second.reset();
  EXPECT_FALSE(ScreenFileInUse(viewer));
  // A door killed outright lets go too.
  pid_t child = fork();
  if (child == 0) {
    auto held = ScreenFile::Open(path);
    if (!held) _exit(1);
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  for (int i = 0; i < 500 && !ScreenFileInUse(viewer); ++i) usleep(10000);
  EXPECT_TRUE(ScreenFileInUse(viewer));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_FALSE(ScreenFileInUse(viewer));
  close(viewer);
}

TEST_F(ScreenFileTest, AShortFileIsExtendedAndALongOneKeptWhole) {
  std::string shortPath = WriteFile("short.scr", "abc").string();
  std::string longPath = WriteFile("long.scr", std::string(5000, 'x')).string();
  auto a = ScreenFile::Open(shortPath);
  auto b = ScreenFile::Open(longPath);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Size(shortPath), kScreenBytes);
  EXPECT_EQ(Size(longPath), 5000);
  EXPECT_EQ(b->Memory()[3999], 'x');
}

TEST_F(ScreenFileTest, OnAFullDiskTheFileIsRefusedRatherThanMappedWithoutBlocks) {
  // A file only grown to its length has no blocks behind it on a full disk: the first
  // store into the mapping would kill the door. New or left sparse by an earlier run,
  // it is refused with the reason.
  std::string dir = Path("full");
  std::filesystem::create_directories(dir);
  pid_t child = fork();
  if (child == 0) {
    if (!MountFullFileSystem(dir)) _exit(77);
    std::string error;
    if (ScreenFile::Open(dir + "/new.scr", &error) != nullptr) _exit(1);
    if (error != strerror(ENOSPC)) _exit(2);
    int fd = open((dir + "/sparse.scr").c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0 || ftruncate(fd, kScreenBytes) != 0) _exit(78);
    close(fd);
    if (ScreenFile::Open(dir + "/sparse.scr", &error) != nullptr) _exit(3);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "this machine allows no private mount of a small tmpfs";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ScreenFileTest, WhatCannotBeMappedIsRefusedWithAReason) {
  std::filesystem::create_directories(root / "adir");
  for (const std::string& path : {Path("adir"), Path("missing/dir/node.scr"), std::string()}) {
    std::string error;
    EXPECT_EQ(ScreenFile::Open(path, &error), nullptr) << path;
    EXPECT_FALSE(error.empty()) << path;
  }
  EXPECT_EQ(ScreenFile::Open("/dev/null"), nullptr);  // a device is not ours to map
}

}  // namespace
}  // namespace zuro::test
