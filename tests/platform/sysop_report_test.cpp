#include "platform/sysop_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/text_stream.h"

namespace zuro {
namespace {

class SysopReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSysopReport();
    file = tmpfile();
    ASSERT_NE(file, nullptr);
    SetSysopReportFd(fileno(file));
    SetSysopReportProgram("gotmail");
    BindConsoleStreams();
  }
  void TearDown() override {
    ResetSysopReport();
    if (file) fclose(file);
  }
  std::string Written() {
    std::string out;
    rewind(file);
    for (int c; (c = fgetc(file)) != EOF;) out += static_cast<char>(c);
    return out;
  }
  FILE* file = nullptr;
};

TEST_F(SysopReportTest, ConsoleLinesAreMirroredOnlyWhileNobodySeesTheConsole) {
  WriteLn("not mirrored");
  MirrorConsole(true);
  WriteLn();
  WriteLn(" \xFE No BBS system detected, halting !");
  // The fossil message ends in three bells and no line end.
  WriteLn("Unable to initialize fossil driver!!");
  Write("\x07\x07\x07");
  Write("partial");
  FlushConsoleMirror();
  EXPECT_EQ(Written(),
            "\n \u25a0 No BBS system detected, halting !\nUnable to initialize fossil "
            "driver!!\npartial\n");
}

TEST_F(SysopReportTest, ACopyOfTheConsoleStreamIsNotStandardOutput) {
  // The door device writes its local side through a saved copy of the console stream:
  // the session's screen is no message for standard error.
  MirrorConsole(true);
  TextStream copy = StdOut();
  WriteLnTo(copy, "the show");
  EXPECT_EQ(Written(), "");
}

TEST_F(SysopReportTest, ReportsWaitForTheTerminalAndNeverGoToTheCallersLine) {
  SysopReport("ZURO_COM2 is not set");
  HoldSysopReports(true);
  SysopReport("held one");
  EXPECT_EQ(Written(), "gotmail: ZURO_COM2 is not set\n");
  HoldSysopReports(false);
  EXPECT_EQ(Written(), "gotmail: ZURO_COM2 is not set\ngotmail: held one\n");
  StderrIsCallersLine();
  SysopReport("not for the caller");
  MirrorConsole(true);
  WriteLn("nor this");
  EXPECT_EQ(Written(), "gotmail: ZURO_COM2 is not set\ngotmail: held one\n");
}

}  // namespace
}  // namespace zuro
