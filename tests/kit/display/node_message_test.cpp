// A message another node left for this one: shown at the next clear screen on a
// multi-line host, with a wait for Enter where it holds a Ctrl-A, then deleted.
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kit/kit.h"
#include "kit/output/screen_control.h"
#include "kit/session/host_config.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/program_end.h"
#include "tests/kit/output/output_fixture.h"
#include "tests/platform/full_file_system.h"
#include "tests/support/program_ends.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

class NodeMessageTest : public OutputTest {
 protected:
  // A multi-line host whose semaphore directory is C:\RA\SEM (or, when empty, whose
  // system directory is C:\RA\).
  void MultiLineHost(bool multiLine = true, const std::string& semaphore = "C:\\RA\\SEM") {
    Set(Writable(HostConfig()), hostcfg::MultiLine, multiLine);
    auto& bytes = Writable(HostConfig()).bytes;
    bytes[hostcfg::kSemaphoreDir] = static_cast<uint8_t>(semaphore.size());
    for (size_t i = 0; i < semaphore.size(); ++i)
      bytes[hostcfg::kSemaphoreDir + 1 + i] = static_cast<uint8_t>(semaphore[i]);
    Writable(HostConfigStateOf()).SystemDir = "C:\\RA\\";
  }
  const std::string kClear = std::string(":\b \b") + "\x1B[0;36m\x1B[2J\x1B[H";
};

TEST_F(NodeMessageTest, ShownAtTheNextClearScreenAndDeleted) {
  Fresh(Emulation::Ansi);
  MultiLineHost();
  Writable(CallStateOf()).NodeNumber = 3;
  WriteFile("RA/SEM/NODE3.RA", "Message from node 1:\r\nCall me!\r\n");
  DoorClrScr();
  EXPECT_WIRE(*this, kClear + "Message from node 1:\r\nCall me!\r\n" + kClear);
  EXPECT_FALSE(std::filesystem::exists(Native("RA/SEM/NODE3.RA")));
  EXPECT_EQ(Row(1), "") << "the clear after it leaves a clean screen";
  // Gone: the next clear screen shows nothing more.
  DoorClrScr();
  EXPECT_WIRE(*this, kClear);
}

// The one hook the kit still has: a clear screen with nothing hooked only clears, and the
// message waits for a kit that shows it.
TEST_F(NodeMessageTest, AClearScreenWithNothingHookedOnlyClears) {
  Fresh(Emulation::Ansi);
  MultiLineHost();
  WriteFile("RA/SEM/NODE1.RA", "Call me!\r\n");
  SetClearScreenHook(nullptr);
  DoorClrScr();
  EXPECT_WIRE(*this, kClear);
  EXPECT_TRUE(std::filesystem::exists(Native("RA/SEM/NODE1.RA")));
}

TEST_F(NodeMessageTest, ACtrlAWaitsForEnter) {
  Fresh(Emulation::Ansi);
  MultiLineHost();
  WriteFile("RA/SEM/NODE1.RA", "Hello\x01World\r\n");
  // While the door waits for a key, note what the caller has so far, then press keys:
  // only Enter ends the wait.
  std::string sentWhileWaiting;
  int waits = 0;
  multitasker.onRelease = [&] {
    ++bios.ticks;
    if (++waits == 1) {
      sentWhileWaiting = fossil.sent;
      keyboard.Type("x\r");
    }
  };
  DoorClrScr();
  EXPECT_EQ(Visible(sentWhileWaiting), Visible(kClear + "Hello"));
  EXPECT_WIRE(*this, kClear + "HelloWorld\r\n" + kClear);
  EXPECT_TRUE(keyboard.keys.empty()) << "the x was read and passed over";
  EXPECT_FALSE(std::filesystem::exists(Native("RA/SEM/NODE1.RA")));
}

TEST_F(NodeMessageTest, LongLinesAreCutAt255) {
  Fresh(Emulation::Ansi);
  MultiLineHost(true, "");  // no semaphore directory: the system directory
  std::string longLine(300, 'm');
  WriteFile("RA/NODE1.RA", longLine + "\r\nend\r\n");
  DoorClrScr();
  EXPECT_WIRE(*this, kClear + std::string(255, 'm') + "\r\nend\r\n" + kClear);
  EXPECT_FALSE(std::filesystem::exists(Native("RA/NODE1.RA")));
}

TEST_F(NodeMessageTest, NotOnASingleLineHostAndNotWithoutAFile) {
  Fresh(Emulation::Ansi);
  MultiLineHost(false);
  WriteFile("RA/SEM/NODE1.RA", "waiting\r\n");
  DoorClrScr();
  EXPECT_WIRE(*this, kClear);
  EXPECT_TRUE(std::filesystem::exists(Native("RA/SEM/NODE1.RA")));

  std::filesystem::remove(Native("RA/SEM/NODE1.RA"));
  Fresh(Emulation::Ansi);
  MultiLineHost();
  DoorClrScr();
  EXPECT_WIRE(*this, kClear);
}

TEST_F(NodeMessageTest, AReadErrorIsARunTimeFault) {
  Fresh(Emulation::Ansi);
  MultiLineHost();
  // A file that opens but cannot be read (the process's own memory at address 0): the
  // message must not be taken as empty and thrown away; the door ends with the error.
  std::filesystem::create_directories(Native("RA/SEM"));
  std::filesystem::create_symlink("/proc/self/mem", Native("RA/SEM/NODE1.RA"));
  std::optional<ExitState> end = EndOf(DoorClrScr);
  ASSERT_TRUE(end.has_value()) << "the read error went unnoticed";
  EXPECT_TRUE(end->fault);
  EXPECT_EQ(end->exitCode, doserr::kDiskRead);
  // Taken before it was shown: a message the door cannot read must not end every later
  // call of the node the same way.
  EXPECT_FALSE(std::filesystem::is_symlink(Native("RA/SEM/NODE1.RA")));
}

TEST_F(NodeMessageTest, AMessageThatCannotBeTakenIsNeverShown) {
  // The semaphore directory is read-only: the message cannot be deleted, so showing it
  // would show it at every clear screen. The door ends with the DOS error before a
  // character of it reaches the caller. Tried in a child with a mount namespace of its own.
  Fresh(Emulation::Ansi);
  MultiLineHost();
  WriteFile("RA/SEM/NODE1.RA", "unseen\r\n");
  const std::string sem = Native("RA/SEM").string();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!PrivateMounts() || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(sem.c_str(), sem.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, sem.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      _exit(77);
    std::optional<ExitState> end = EndOf(DoorClrScr);
    if (!end || !end->fault || end->exitCode != doserr::kAccessDenied) _exit(1);
    if (TakeWire().find("unseen") != std::string::npos) _exit(2);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_NE(WEXITSTATUS(status), 1) << "not the access-denied fault";
  EXPECT_NE(WEXITSTATUS(status), 2) << "shown although it stays for the next call";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(NodeMessageTest, AClearScreenInsideTheMessageShowsItOnce) {
  // "`S:" in any case, also where a Ctrl-X command collection has begun (the host lets
  // display files run commands): the message's own clear screen must not show the
  // message again while it is shown.
  for (const char* text : {"one`S:two", "one`s:two", "one\x18`S:two|"}) {
    SCOPED_TRACE(Visible(text));
    Fresh(Emulation::Ansi);
    MultiLineHost();
    Set(Writable(HostConfig()), hostcfg::CommandsInText, true);
    WriteFile("RA/SEM/NODE1.RA", std::string(text) + "\r\n");
    ASSERT_FALSE(EndOf(DoorClrScr).has_value());
    std::string wire = TakeWire();
    EXPECT_EQ(wire.find("one"), wire.rfind("one")) << "shown twice: " << Visible(wire);
    EXPECT_FALSE(std::filesystem::exists(Native("RA/SEM/NODE1.RA")));
    EXPECT_TRUE(programs.runs.empty());
  }
}

TEST_F(NodeMessageTest, AMessageCannotHangUpWaitOrEndTheDoor) {
  // Ctrl-K "X" would drop the line; Ctrl-K "C", "D", "E" read a MSGINFO.BBS that is too
  // short, which ends the door for the sysop's own files; Ctrl-W would wait a second. In
  // another node's caller's text the counts show 0 and the rest does nothing.
  Fresh(Emulation::Ansi);
  MultiLineHost();
  Set(Writable(HostConfig()), hostcfg::MsgBaseDir, std::string("C:\\RA\\MSG"));
  WriteFile("RA/MSG/MSGINFO.BBS", "abc");
  WriteFile("RA/SEM/NODE1.RA",
            "a\x0bXb\x0b"
            "Cc\x0b"
            "Dd\x0b"
            "Ee\x17"
            "f\r\n");
  const size_t sleepsBefore = multitasker.sleeps.size();
  const uint32_t ticksBefore = bios.ticks;
  ASSERT_FALSE(EndOf(DoorClrScr).has_value());
  EXPECT_EQ(fossil.CountCalls('d'), 0u) << "the line was dropped";
  EXPECT_NE(TakeWire().find("ab0c0d0ef\r\n"), std::string::npos);
  EXPECT_LE(bios.ticks - ticksBefore, 2u) << "it waited";
  EXPECT_LE(multitasker.sleeps.size() - sleepsBefore, 2u) << "it waited";
  EXPECT_FALSE(std::filesystem::exists(Native("RA/SEM/NODE1.RA")));
  // The door's own text still faults on the damaged message base.
  std::optional<ExitState> end = EndOf([] {
    Write(
        "\x0b"
        "C");
  });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->exitCode, doserr::kDiskRead);
}

TEST_F(NodeMessageTest, AHangUpDuringTheMessageLeavesNothingForTheNextCall) {
  Fresh(Emulation::Ansi);
  MultiLineHost();
  WriteFile("RA/SEM/NODE1.RA",
            "before\x01"
            "after\r\n");
  // The caller hangs up while the message waits for Enter.
  multitasker.onRelease = [&] {
    ++bios.ticks;
    fossil.carrier = false;
  };
  std::optional<ExitState> end = EndOf(DoorClrScr);
  ASSERT_TRUE(end.has_value()) << "the hang-up went unnoticed";
  EXPECT_EQ(TakeWire().find("after"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Native("RA/SEM/NODE1.RA")));
}

TEST_F(NodeMessageTest, TheDoorNeverCompletesACodeTheMessageLeftUnfinished) {
  // The message ends inside a prompt number (its own line end gives it two of the three
  // digits): the door's next output is the door's, not the rest of that number.
  Fresh(Emulation::Ansi);
  MultiLineHost();
  WriteFile("RA/SEM/NODE1.RA", "msg\x0b]");
  DoorClrScr();
  TakeWire();
  Write("123");
  EXPECT_EQ(TakeWire(), "123");
}

TEST_F(NodeMessageTest, AnAvatarRepeatTheMessageLeftUnfinishedIsNotTheDoors) {
  // The message begins a pattern repeat longer than itself: the door's own output would
  // complete it, and the copies of a pattern that holds a file name would then be shown
  // as the door's text, outside the message.
  Fresh(Emulation::Avatar);
  MultiLineHost();
  WriteFile("SHOWN.TXT", "shown");
  WriteFile("RA/SEM/NODE1.RA", std::string("hi\x16\x19\x1E\x0b!C:\\SHOWN.TXT|"));
  DoorClrScr();
  Write(std::string(40, '-'));
  const std::string wire = TakeWire();
  EXPECT_EQ(wire.find("shown"), std::string::npos) << Visible(wire);
  EXPECT_NE(wire.find(std::string(40, '-')), std::string::npos) << Visible(wire);
  EXPECT_TRUE(LocalEmulationStateOf().AvatarBuf.empty());
}

TEST_F(NodeMessageTest, TheMessageNeverCompletesACodeOfTheDoors) {
  // A plain caller's clear screen writes nothing to end a code with: the Ctrl-F the door
  // began before its "`S:" waits for the door's next character, not the message's first.
  Fresh(Emulation::Plain);
  MultiLineHost();
  SetForceClear(false);
  Set(Writable(ExitInfo()), exitinfo::UserName, std::string("Ann Lee"));
  WriteFile("RA/SEM/NODE1.RA", "msg\r\n");
  Write("\x06`S:");
  Write("A!");
  EXPECT_EQ(TakeWire(), "msg\r\nAnn Lee!");
}

TEST_F(NodeMessageTest, APatternRepeatThatRepeatsItselfIsShownAndDeleted) {
  // Another node's user wrote Ctrl-V Ctrl-Y, length 2, and the pattern Ctrl-V Ctrl-Y; the
  // line end gives the count. Its copies begin a repeat of their own, which is dropped:
  // the message is shown like any other and deleted, so the next call is not hit again.
  for (Emulation emulation : {Emulation::Ansi, Emulation::Avatar}) {
    SCOPED_TRACE(static_cast<int>(emulation));
    Fresh(emulation);
    MultiLineHost();
    WriteFile("RA/SEM/NODE1.RA", Bytes({22, 25, 2, 22, 25}) + "\r\nbye\r\n");
    DoorClrScr();
    std::string wire = TakeWire();
    EXPECT_NE(wire.find("\nbye\r\n"), std::string::npos) << Visible(wire);
    EXPECT_EQ(wire.find(Bytes({22, 25})), std::string::npos) << Visible(wire);
    EXPECT_FALSE(std::filesystem::exists(Native("RA/SEM/NODE1.RA")));
    EXPECT_TRUE(LocalEmulationStateOf().AvatarBuf.empty());
  }
}

TEST_F(NodeMessageTest, AvatarCallerGetsTheSameMessage) {
  Fresh(Emulation::Avatar);
  MultiLineHost();
  WriteFile("RA/SEM/node1.ra", "hi\r\n");  // names match without regard to case
  DoorClrScr();
  std::string clear = std::string(":\b \b") + "\x16\x01\x03\x0C";
  EXPECT_WIRE(*this, clear + "hi\r\n" + clear);
  EXPECT_FALSE(std::filesystem::exists(Native("RA/SEM/node1.ra")));
}

TEST_F(NodeMessageTest, ACallersMessageRunsNoProgramAndOpensNoFile) {
  // The host lets display files run commands; a message is written by another node's
  // caller, who must not get to run a program on this node or show one of its files.
  Fresh(Emulation::Ansi);
  MultiLineHost();
  Set(Writable(HostConfig()), hostcfg::CommandsInText, true);
  WriteFile("SECRET.TXT", "secret");
  WriteFile("SHOWN.TXT", "shown");
  WriteFile("RA/SEM/NODE1.RA",
            "`A14:hi\x18/bin/touch x|\r\n\x0b!C:\\SECRET.TXT|\r\n\x18/bin/touch y\r\n");
  DoorClrScr();
  std::string wire = TakeWire();
  EXPECT_TRUE(programs.runs.empty());
  EXPECT_EQ(wire.find("secret"), std::string::npos) << Visible(wire);
  EXPECT_EQ(wire.find("`A14:"), std::string::npos)
      << "its colour codes still work: " << Visible(wire);
  EXPECT_NE(wire.find("hi"), std::string::npos) << Visible(wire);
  EXPECT_FALSE(std::filesystem::exists(Native("RA/SEM/NODE1.RA")));
  // The command it left unfinished is not completed by the door's own output, and the
  // door's own codes act again.
  Write("|\x0b!C:\\SHOWN.TXT|");
  EXPECT_TRUE(programs.runs.empty());
  EXPECT_NE(TakeWire().find("shown"), std::string::npos);
}

}  // namespace
}  // namespace zuro::test
