/*
 * Runs the serial-link calls against a scripted driver, `fossil`, and checks what reached it. Its
 * ordered `calls` log, the bytes in `sent` and the separate `statusCalls` and `flushes` counters
 * are the evidence. A test sets the session state first, then opens the link, then changes the
 * driver's answers (carrier, room, transmitter) and watches the effect. A refused open ends the
 * program, so those tests wrap ComOpen in Ends and read the message from the screen and the
 * sysop's report afterwards.
 */
#include "kit/link/com.h"

#include <gtest/gtest.h>

#include "kit/kit.h"
#include "kit/session/exit_info.h"
#include "kit/session/host_config.h"
#include "platform/program_end.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/program_ends.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

class ComTest : public KitTest {
 protected:
  // Only prepares the state; the test still has to call ComOpen. The name must not be empty, since
  // ComOpen leaves the link closed without one.
  void Remote(uint8_t comPort) {
    Set(Writable(ExitInfo()), exitinfo::Baud, static_cast<uint16_t>(2400));
    Set(Writable(ExitInfo()), exitinfo::UserName, "John Smith");
    Writable(CallStateOf()).LocalMode = false;
    Writable(CallStateOf()).ComPortNumber = comPort;
  }
  // Runs f, expecting it to end the program; returns the exit code.
  template <class F>
  int Ends(F f) {
    std::optional<ExitState> end = EndOf(f);
    if (end) return end->exitCode;
    // Not fatal, so the test goes on; -1 then also fails the callers' comparison with 0.
    ADD_FAILURE() << "the program did not end";
    return -1;
  }
};

TEST_F(ComTest, LocalCallNeverReachesTheDriver) {
  Writable(CallStateOf()).LocalMode = true;
  ComOpen();
  ComSendString("hello");
  EXPECT_FALSE(ComCarrier());
  EXPECT_FALSE(ComCharReady());
  EXPECT_EQ(ComReadChar(), 0);
  ComWaitSent();
  ComPurgeOutput();
  ComSetDtr(false);
  ComDeinit();
  EXPECT_EQ(ComStatus(), 0);
  EXPECT_TRUE(fossil.calls.empty());
  // Counted apart because status calls enter `calls` only when recordStatusCalls is set; an empty
  // log alone would not show that none was made.
  EXPECT_EQ(fossil.statusCalls, 0u);
}

TEST_F(ComTest, RemoteCallOpensComTwoAsFossilPortOne) {
  Remote(2);
  ComOpen();
  ASSERT_EQ(fossil.calls.size(), 1u);
  EXPECT_EQ(fossil.calls[0].fn, 'I');
  // The driver counts ports from 0, so it gets the COM number less one.
  EXPECT_EQ(fossil.calls[0].port, 1);
  ComSendString("ab");
  EXPECT_EQ(fossil.sent, "ab");
  EXPECT_EQ(fossil.statusCalls, 2u);  // one status call before every character
}

TEST_F(ComTest, EmptyUserNameKeepsTheLinkClosed) {
  Remote(2);
  Set(Writable(ExitInfo()), exitinfo::UserName, "");
  ComOpen();
  EXPECT_TRUE(fossil.calls.empty());
  EXPECT_EQ(LinkStateOf().ComPort, kNoComPort);
}

TEST_F(ComTest, MissingDriverEndsWithMessageAndBells) {
  Remote(1);
  fossil.present = false;
  EXPECT_EQ(Ends([] { ComOpen(); }), 0);
  EXPECT_EQ(Row(1), "Unable to initialize fossil driver!!");
}

TEST_F(ComTest, ComZeroIsRefusedBeforeTheDriver) {
  // No DORINFO1.DEF, or COM0: port FFFFh must never reach a driver.
  Remote(0);
  EXPECT_EQ(Ends([] { ComOpen(); }), 0);
  EXPECT_EQ(fossil.CountCalls('I'), 0u);
  EXPECT_EQ(Row(1), "Unable to initialize fossil driver!!");
  EXPECT_EQ(SysopReports(),
            "door: a remote call, but no COM port: C:\\DorInfo1.Def is missing or names COM0\n");
}

TEST_F(ComTest, TheSysopLearnsWhyThePortDidNotOpen) {
  Remote(2);
  fossil.present = false;
  fossil.initFailure = "ZURO_COM2=tcp:127.0.0.1:5999: Connection refused";
  EXPECT_EQ(Ends([] { ComOpen(); }), 0);
  EXPECT_EQ(SysopReports(), "door: ZURO_COM2=tcp:127.0.0.1:5999: Connection refused\n");
  // A driver that cannot say still gets a line.
  ClearSysopReports();
  // With no reason from the driver, the report falls back to naming the port. The earlier line was
  // cleared so that this comparison sees the second attempt alone.
  fossil.initFailure.clear();
  EXPECT_EQ(Ends([] { ComOpen(); }), 0);
  EXPECT_EQ(SysopReports(), "door: the driver for COM2 did not answer\n");
}

TEST_F(ComTest, AnAvatarCallerIsRefusedOnAUtf8Line) {
  Remote(1);
  fossil.utf8 = true;
  Writable(CallStateOf()).AvatarOn = false;
  ComOpen();  // ANSI and plain callers are welcome
  EXPECT_EQ(fossil.CountCalls('I'), 1u);
  Writable(CallStateOf()).AvatarOn = true;
  EXPECT_EQ(Ends([] { ComOpen(); }), 0);
  EXPECT_EQ(Row(1), "AVATAR caller on a UTF-8 line (,utf8): refused");
  EXPECT_NE(SysopReports().find(
                "door: COM1 is set for UTF-8 (,utf8), but the caller's terminal is AVATAR"),
            std::string::npos);
  EXPECT_EQ(fossil.sent, "");  // the caller's screen is not garbled with a word
}

TEST_F(ComTest, WithoutCarrierALongWriteIsDroppedWithoutTransmitting) {
  Remote(2);
  ComOpen();
  fossil.carrier = false;
  ComSendString(std::string(10000, 'x'));
  EXPECT_EQ(fossil.CountCalls('T'), 0u);
  // Checked besides the 'T' count, because text can also leave in blocks, as 'W'.
  EXPECT_TRUE(fossil.sent.empty());
}

TEST_F(ComTest, ATextGoesToABlockDriverAsOneRun) {
  Remote(2);
  ComOpen();
  fossil.blockTransmit = true;
  fossil.calls.clear();
  ComSendString("Welcome, caller!");
  ASSERT_EQ(fossil.calls.size(), 1u);
  EXPECT_EQ(fossil.calls[0].fn, 'W');
  EXPECT_EQ(fossil.calls[0].arg, 16);
  EXPECT_EQ(fossil.sent, "Welcome, caller!");
  // Still 0 since the fixture began: neither opening nor a block the driver takes whole asks for
  // the status.
  EXPECT_EQ(fossil.statusCalls, 0u);
}

TEST_F(ComTest, WhatAFullBufferCannotTakeWaitsACharacterAtATime) {
  Remote(2);
  ComOpen();
  fossil.blockTransmit = true;
  fossil.blockRoom = 4;
  fossil.recordStatusCalls = true;
  fossil.calls.clear();
  // Eleven characters with room for four: W takes "abcd", S then T send "e", W takes "fghi", S
  // then T send "j", and W takes "k".
  ComSendString("abcdefghijk");
  EXPECT_EQ(fossil.sent, "abcdefghijk");
  // Four taken, one waited for, four taken, one waited for, the last one taken.
  std::string pattern;
  for (const FossilCall& c : fossil.calls) pattern += c.fn;
  EXPECT_EQ(pattern, "WSTWSTW");

  // Carrier gone while the run waits: the rest is dropped and nothing more is queued.
  fossil.sent.clear();
  // The first block has already taken "abcd" when the status call for "e" finds the carrier gone.
  fossil.onStatus = [&] { fossil.carrier = false; };
  ComSendString("abcdefghijk");
  EXPECT_EQ(fossil.sent, "abcd");
}

TEST_F(ComTest, WaitingForTheOutputToLeaveFirstPutsItOnTheLine) {
  Remote(2);
  ComOpen();
  uint64_t before = fossil.flushes;
  ComWaitSent();
  EXPECT_EQ(fossil.flushes, before + 1);
  ComFlush();
  EXPECT_EQ(fossil.flushes, before + 2);
}

TEST_F(ComTest, RemoteOffSilencesSendAndReceive) {
  Remote(2);
  ComOpen();
  SetRemoteOff(true);
  // A character is waiting at the driver, so ComCharReady can be false only because the remote
  // side is off.
  fossil.Send("k");
  ComSendChar('x');
  EXPECT_FALSE(ComCharReady());
  EXPECT_TRUE(fossil.sent.empty());
}

TEST_F(ComTest, WaitSentEndsWhenEmptyOrWhenCarrierGoes) {
  Remote(2);
  ComOpen();
  fossil.transmitterEmpty = false;
  int polls = 0;
  // The hook runs before the driver answers, so the fifth poll already reports an empty
  // transmitter and is the last.
  fossil.onStatus = [&] {
    if (++polls == 5) fossil.transmitterEmpty = true;
  };
  ComWaitSent();
  EXPECT_EQ(polls, 5);
  fossil.transmitterEmpty = false;
  fossil.carrier = false;
  // From 0 again the hook would empty the transmitter at the fifth poll, so a wait that ignored
  // the carrier would give 5 here instead of hanging.
  polls = 0;
  ComWaitSent();
  EXPECT_EQ(polls, 1);
}

TEST_F(ComTest, PurgeSendsABreakOnlyWhenTheModemWantsOne) {
  Remote(2);
  ComOpen();
  fossil.calls.clear();
  ComPurgeOutput();
  ASSERT_EQ(fossil.calls.size(), 1u);
  EXPECT_EQ(fossil.calls[0].fn, 'P');
  EXPECT_TRUE(clock.delays.empty());
  Set(Writable(ModemConfig()), modemcfg::SendBreak, true);
  fossil.calls.clear();
  ComPurgeOutput();
  // Purge first, then break on (1) and break off (0), with two delays of 250 in all.
  ASSERT_EQ(fossil.calls.size(), 3u);
  EXPECT_EQ(fossil.calls[1].fn, 'B');
  EXPECT_EQ(fossil.calls[1].arg, 1);
  EXPECT_EQ(fossil.calls[2].arg, 0);
  EXPECT_EQ(clock.delays, (std::vector<uint16_t>{250, 250}));
}

TEST_F(ComTest, DtrAndReceiveGoToTheDriver) {
  Remote(2);
  ComOpen();
  fossil.Send("Z");
  EXPECT_TRUE(ComCharReady());
  EXPECT_EQ(ComReadChar(), 'Z');
  ComSetDtr(false);
  // Case matters in the log: 'd' is DTR with its new state as the argument, 'D' is the closing of
  // the driver.
  EXPECT_EQ(fossil.calls.back().fn, 'd');
  EXPECT_EQ(fossil.calls.back().arg, 0);
  ComDeinit();
  EXPECT_EQ(fossil.calls.back().fn, 'D');
}

}  // namespace
}  // namespace zuro::test
