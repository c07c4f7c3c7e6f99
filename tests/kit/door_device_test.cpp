// The door text device: binding, the per-character pipeline with centring, stop keys,
// nested writes and the carrier rule, and line input from either side.
#include <string>
#include <vector>

#include "kit/console/keyboard_poll.h"
#include "kit/display/control_codes.h"
#include "kit/door_device.h"
#include "kit/kit.h"
#include "platform/console.h"
#include "platform/program_end.h"
#include "tests/kit/output/output_fixture.h"
#include "tests/support/program_ends.h"
#include "tests/support/writable_state.h"

namespace zuro::test {
namespace {

class DoorDeviceTest : public OutputTest {};

const std::string kEsc = "\x1B";

// What the display codes make of a text, for expectations that must hold whether or
// not the interpreter takes a given code in.
std::string Interpreted(const std::string& text) {
  std::string out;
  for (char c : text) out += InterpretCode(c);
  return out;
}

TEST_F(DoorDeviceTest, BindingMakesBothStreamsDoorStreams) {
  Fresh(Emulation::Ansi);
  EXPECT_TRUE(DoorDeviceInstalled());
  EXPECT_EQ(StdIn().mode, StreamMode::Input);
  EXPECT_EQ(StdOut().mode, StreamMode::Output);
  EXPECT_EQ(StdOut().name, "");
  EXPECT_EQ(StdOut().handle, 0xFFFF);
  EXPECT_EQ(StdIn().handle, 0xFFFF);
  EXPECT_EQ(LocalConsoleStateOf().SavedOutput.mode, StreamMode::Output);
  // The input stream's flush does nothing: it must not wait for a line.
  keyboard.Type("never read\r");
  EXPECT_EQ(StdIn().flush(StdIn()), 0);
  EXPECT_EQ(keyboard.keys.size(), 11u);

  // Binding again keeps the console as the saved stream, so local output still
  // reaches the console and never loops back into the pipeline.
  InstallDoorDevice();
  Write("both");
  EXPECT_WIRE(*this, "both");
  EXPECT_EQ(Row(1), "both");
}

TEST_F(DoorDeviceTest, RestoredStreamsWriteToTheConsoleOnly) {
  Fresh(Emulation::Ansi);
  RestoreConsoleStreams();
  Write("local", kEsc, "[1;31m");
  EXPECT_WIRE(*this, "");
  EXPECT_EQ(Row(1).substr(0, 5), "local");
  EXPECT_FALSE(DoorDeviceInstalled());
}

TEST_F(DoorDeviceTest, EveryWriteReachesBothScreens) {
  std::string text = "Hello, caller!\r\n" + kEsc + "[1;32mgreen " + Bytes({22, 1, 0x1E}) + "yellow";
  for (auto emulation : {Emulation::Plain, Emulation::Ansi, Emulation::Avatar}) {
    Outcome o = RunEverySplit(emulation, text);
    EXPECT_EQ(Visible(o.wire), Visible(text));
    EXPECT_EQ(Row(1), "Hello, caller!");
    EXPECT_EQ(Row(2), "green yellow");
    EXPECT_EQ(AttrAt(1, 2), 0x0A);
    EXPECT_EQ(AttrAt(7, 2), 0x1E);
  }
}

TEST_F(DoorDeviceTest, TheBufferBoundaryDoesNotChangeTheOutput) {
  // Sequences and commands that straddle the 128th character of one write.
  for (size_t lead : {120u, 124u, 125u, 126u, 127u, 128u}) {
    std::string text = std::string(lead, '.') + kEsc + "[1;31m" + "r" + Bytes({22, 8, 3, 5}) + "p" +
                       Bytes({25, '=', 4}) + "q";
    Outcome o = RunEverySplit(Emulation::Avatar, text);
    EXPECT_EQ(Visible(o.wire), Visible(text)) << lead;
    EXPECT_EQ(CharAt(5, 3), 'p') << lead;
    EXPECT_EQ(CharAt(6, 3), '=') << lead;
    EXPECT_EQ(CharAt(10, 3), 'q') << lead;
    EXPECT_EQ(AttrAt(10, 3), 0x0C) << lead;
  }
}

TEST_F(DoorDeviceTest, OrdinaryRunsGoOnWholeBetweenWhatTheStagesTake) {
  // Runs of text broken by each kind of byte the first two stages take or act on (the
  // three AVATAR leads, a backquote code, the control codes), and by an ANSI sequence,
  // which they pass on; over several buffers, so runs meet the buffer's end too.
  const std::string red = "plain text " + kEsc + "[1;31mred " + Bytes({22, 1, 0x1E}) + "yellow ";
  const std::string tail = Bytes({25, '=', 3}) + " bell\x07 " + Bytes({22, 7}) + "\r\n";
  const std::string piece = red + "`A10:green \x06W and \x0BW " + tail;
  std::string text;
  for (int i = 0; i < 6; ++i) text += piece;
  ASSERT_GT(text.size(), 3u * kStreamBufferSize);
  struct Case {
    const char* name;
    Prepare prepare;
    Emulation emulation;
    std::string wire;  // what the caller gets for one piece
    std::string row;   // and the sysop's row
  };
  const Prepare controlCodesOff = [] { SetControlCodesOn(false); };
  const Prepare backquotesOff = [] { SetBackquoteCodesOn(false); };
  const std::string shown = "plain text red yellow green John and 01 === bell";
  const Case cases[] = {
      {"codes, ANSI", {}, Emulation::Ansi, red + kEsc + "[32;40mgreen John and 01 " + tail, shown},
      {"codes, AVATAR",
       {},
       Emulation::Avatar,
       red + Bytes({22, 1, 0x0A}) + "green John and 01 " + tail,
       shown},
      {"no control codes", controlCodesOff, Emulation::Ansi,
       red + kEsc + "[32;40mgreen \x06W and \x0BW " + tail,
       "plain text red yellow green \x06W and \x0BW === bell"},
      {"no backquote codes", backquotesOff, Emulation::Avatar,
       red + "`A10:green John and 01 " + tail,
       "plain text red yellow `A10:green John and 01 === bell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = RunEverySplit(c.emulation, text, c.prepare);
    std::string wire;
    for (int i = 0; i < 6; ++i) wire += c.wire;
    EXPECT_EQ(Visible(o.wire), Visible(wire));
    EXPECT_EQ(Row(1), c.row);
    EXPECT_EQ(Row(6), c.row);
    EXPECT_EQ(AttrAt(12, 1), 0x0C);
    EXPECT_EQ(AttrAt(16, 1), 0x1E);
  }

  // A long plain text reaches a block driver a buffer at a time, not a character at a time.
  Fresh(Emulation::Ansi);
  fossil.blockTransmit = true;
  fossil.calls.clear();
  Write(std::string(10 * kStreamBufferSize, 'x'));
  EXPECT_EQ(fossil.CountCalls('W'), 10u);
  EXPECT_EQ(fossil.CountCalls('T'), 0u);
  EXPECT_EQ(fossil.sent, std::string(10 * kStreamBufferSize, 'x'));
  EXPECT_EQ(Row(16), std::string(80, 'x'));
}

TEST_F(DoorDeviceTest, EveryByteEndsAnOrdinaryRunWhereItWouldOneByOne) {
  // The device passes over art eight bytes at a time while none of them can lead a
  // command or start a code. Each byte value in turn, at each place in an eight-byte word
  // and at the buffer's end, amid art (escapes, blocks, a line end that is no such byte),
  // under every switch of the codes: one write must give what the bytes one by one give.
  const std::string art = kEsc + "[0;1;31;44m\xDB\xDC" + kEsc + "[5C\xB0 ab\r\n" + kEsc +
                          "[33m\xB1\xB2\xFE" + kEsc + "[2C\xDF\xDD\xDE\xF9 iCE";
  std::string filler;
  while (filler.size() < 2 * kStreamBufferSize) filler += art;
  // Ctrl-A waits for Enter: it is there.
  const auto settings = [this](bool controlCodes, bool backquoteCodes) -> Prepare {
    return [this, controlCodes, backquoteCodes] {
      SetControlCodesOn(controlCodes);
      SetBackquoteCodesOn(backquoteCodes);
      keyboard.Type("\r");
    };
  };
  for (const Prepare& prepare : {settings(true, true), settings(false, true), settings(true, false),
                                 settings(false, false)}) {
    for (size_t at : {0u, 1u, 6u, 7u, 8u, 13u, 126u, 127u, 128u}) {
      for (int value = 0; value < 256; ++value) {
        std::string text =
            filler.substr(0, at) + static_cast<char>(value) + "A10:" + filler.substr(at, 40);
        std::vector<std::string> bytes;
        for (char c : text) bytes.emplace_back(1, c);
        Outcome whole = Run(Emulation::Avatar, {text}, prepare);
        Outcome single = Run(Emulation::Avatar, bytes, prepare);
        ASSERT_TRUE(whole == single) << "byte " << value << " at " << at << ":\n"
                                     << Difference(single, whole);
      }
    }
  }
}

TEST_F(DoorDeviceTest, ABufferIsLookedAtInBlocksWithoutMissingAByte) {
  // The device may look at sixteen bytes at once for those that can lead a command or
  // start a code, and then at each such byte in the block. One such byte, or a line end
  // (which is none) with a real one one to three places after it, at every place of a
  // buffer: the block's first and last byte, across two blocks, in the last few bytes
  // that are looked at one by one. One write must give what the bytes one by one give.
  std::string filler;
  while (filler.size() < 2 * kStreamBufferSize)
    filler += kEsc + "[1;33;41m\xDB\xB1" + kEsc + "[3C\xDC iCE\xB0";
  const auto prepare = [this] {
    SetControlCodesOn(true);
    SetBackquoteCodesOn(true);
    keyboard.Type("\r");  // Ctrl-A waits for Enter
  };
  using namespace std::string_literals;
  const std::string kPieces[] = {"\x16\x01\x1E"s,
                                 "\x19\xB0\x03"s,
                                 "`F4"s,
                                 "\x0B"
                                 "A"s,
                                 "\r"s,
                                 "\r`F2"s,
                                 "\n\x01"s,
                                 "\r\n\x0C"s,
                                 "\x1A\x00\x06"
                                 "A"s};
  for (size_t at = 0; at <= kStreamBufferSize; ++at) {
    for (const std::string& bytes : kPieces) {
      const std::string text = filler.substr(0, at) + bytes + filler.substr(at, 24);
      std::vector<std::string> single;
      for (char c : text) single.emplace_back(1, c);
      Outcome whole = Run(Emulation::Avatar, {text}, prepare);
      Outcome oneByOne = Run(Emulation::Avatar, single, prepare);
      ASSERT_TRUE(whole == oneByOne) << "at " << at << ":\n" << Difference(oneByOne, whole);
    }
  }
}

TEST_F(DoorDeviceTest, WithCarrierDroppedALongWriteIsDiscarded) {
  Fresh(Emulation::Ansi);
  fossil.carrier = false;
  fossil.calls.clear();
  std::string text(5000, 'z');
  // The poll after the first buffer may end the door for the lost carrier; either way
  // nothing is ever handed to the driver and nothing waits.
  std::optional<ExitState> end = EndOf([&] { Write(text); });
  bool ended = end.has_value();
  if (ended) {
    EXPECT_EQ(end->exitCode, 0);
  }
  EXPECT_EQ(fossil.CountCalls('T'), 0u);
  EXPECT_EQ(fossil.sent, "");
  EXPECT_EQ(Row(1), std::string(80, 'z')) << "the sysop still sees the text";
  if (!ended) {
    EXPECT_EQ(Row(24), std::string(80, 'z'));
  }
}

struct CentreCase {
  const char* name;
  std::string text;
  uint8_t column;
  std::string shown;  // what the caller gets after the move
};

TEST_F(DoorDeviceTest, CentredLines) {
  const std::string yellow = kEsc + "[1;33m";
  const CentreCase cases[] = {
      {"five letters", "`C:Hello\r\n", 39, "Hello\r\n"},
      {"lower-case code", "`c:Hello\r\n", 39, "Hello\r\n"},
      {"empty line", "`C:", 41, ""},
      {"codes do not count", "`C:`F14:Hello`A7:`X+2:!", 38,
       yellow + "Hello" + kEsc + "[0m" + kEsc + "[2C!"},
      {"line ends and what follows do not count", "`C:Hi\r\nthere", 40, "Hi\r\nthere"},
      // The measure drops "`ab" as a code; the interpreter finds it is none and shows it.
      {"a backquote's code characters go with it", "`C:`abQbc", 40, "`abQbc"},
      {"an acting Ctrl-K code counts as nothing", "`C:\x0B\\abc", 40, kEsc + "[Kabc"},
      {"a colour collection counts as nothing", "`C:\x0B[1Eabc", 40, kEsc + "[1;33;44mabc"},
      {"a file name counts as nothing", "`C:\x0B!FILE|abc", 40, "abc"},
      {"a prompt by number counts with what it shows", "`C:\x0B]065", 28,
       "WARNING -- Time remaining:"},
      {"an information code counts with what it shows",
       "`C:\x06"
       "A!",
       36, "John Smith!"},
      {"so does a sysop's text, without its codes", "`C:\x06Z", 40, "ON "},
      {"exactly eighty", "`C:" + std::string(80, 'w'), 1, std::string(80, 'w')},
      {"more than eighty", "`C:" + std::string(90, 'w'), 1, std::string(90, 'w')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh(Emulation::Ansi, [] { crt::GotoXY(20, 3); });
    Write(c.text);
    std::string wire = TakeWire();
    std::string move;
    if (c.column == 20) {
      move = "";
    } else if (c.column == 1) {
      move = kEsc + "[3H";
    } else {
      move = kEsc + "[" + std::to_string(c.column > 20 ? c.column - 20 : 20 - c.column) +
             (c.column > 20 ? "C" : "D");
    }
    EXPECT_EQ(Visible(wire), Visible(move + c.shown));
  }
}

TEST_F(DoorDeviceTest, TheMeasureLeavesTheCodesToTheOutput) {
  // A letter that acts does so once, when the line is output, and a collection it begins
  // takes in only its own characters.
  Fresh(Emulation::Ansi, [] { crt::GotoXY(20, 3); });
  Write("`C:\x0BX\x0B[1Eab");
  EXPECT_EQ(fossil.CountCalls('d'), 1u) << "the line is hung up once";
  Fresh(Emulation::Ansi, [] { crt::GotoXY(20, 3); });
  Write("`C:\x0B[1Eab");
  EXPECT_WIRE(*this, kEsc + "[20C" + kEsc + "[1;33;44mab");
  EXPECT_EQ(Row(3).substr(39), "ab");
  EXPECT_EQ(AttrAt(40, 3), 0x1E);
}

TEST_F(DoorDeviceTest, CentringPlacesTheLineOnTheCurrentRow) {
  Fresh(Emulation::Ansi, [] { crt::GotoXY(1, 3); });
  Write("`C:Hello\r\n");
  // The line starts at column 39 of row 3, whatever the display codes make of "`C:".
  std::string row = Row(3);
  EXPECT_EQ(row.find_first_not_of(' '), 38u);
  EXPECT_EQ(row.substr(row.size() - 5), "Hello");
  EXPECT_EQ(crt::WhereY(), 4);
}

TEST_F(DoorDeviceTest, CentringOnlyAtTheStartOfAWrite) {
  for (const std::string& lead : {std::string("ab"), std::string(100, '-')}) {
    Fresh(Emulation::Ansi);
    Write(lead + "`C:Hello");
    EXPECT_WIRE(*this, Interpreted(lead + "`C:Hello"));
  }
  // Each write operation starts afresh.
  Fresh(Emulation::Ansi);
  Write("ab");
  Write("`C:Hi");
  EXPECT_WIRE(*this, "ab" + kEsc + "[37C" + Interpreted("`C:Hi"));
}

TEST_F(DoorDeviceTest, CentringForAPlainCallerWritesBlanksFirst) {
  // The positioning is a nested write from inside the pipeline: its blanks come out
  // before the line itself.
  Fresh(Emulation::Plain, [] { crt::GotoXY(1, 3); });
  Write("`C:Hello\r\n");
  EXPECT_WIRE(*this, std::string(38, ' ') + Interpreted("`C:Hello\r\n"));
  EXPECT_EQ(Row(3).find_first_not_of(' '), 38u);
}

TEST_F(DoorDeviceTest, AStopKeyEndsTheOutputAfterTheCharacterInProgress) {
  Fresh(Emulation::Ansi);
  Writable(KeyboardStateOf()).StopKeys = "sS";
  // The caller presses "s" once ten characters have gone out.
  bool pressed = false;
  fossil.onStatus = [&] {
    if (!pressed && fossil.sent.size() >= 10) {
      pressed = true;
      fossil.Send("s");
    }
  };
  std::string text;
  for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>('a' + i % 26));
  Write(text);
  EXPECT_WIRE(*this, text.substr(0, 11));
  EXPECT_EQ(Row(1), text.substr(0, 11));
  EXPECT_EQ(KeyboardStateOf().StopKeys, std::string("\0sS", 3));
  Write("nothing shows");
  EXPECT_WIRE(*this, "");
  EXPECT_EQ(Row(1), text.substr(0, 11));
  // Cleared, output flows again and the key is there for whoever waits for it.
  Writable(KeyboardStateOf()).StopKeys.clear();
  EXPECT_EQ(DoorReadKey(), 's');
  EXPECT_FALSE(KeyboardStateOf().LastKeyLocal);
  Write("!");
  EXPECT_WIRE(*this, "!");
}

TEST_F(DoorDeviceTest, ALocalStopKeyGoesBackToTheLocalKeys) {
  Fresh(Emulation::Ansi);
  Writable(KeyboardStateOf()).StopKeys = "sS";
  keyboard.Type("S");
  Write("abcdef");
  EXPECT_WIRE(*this, "a");
  EXPECT_EQ(KeyboardStateOf().LocalKeys, "S");
  EXPECT_EQ(KeyboardStateOf().RemoteKeys, "");
}

TEST_F(DoorDeviceTest, OtherKeysDuringStoppableOutputAreLost) {
  Fresh(Emulation::Ansi);
  Writable(KeyboardStateOf()).StopKeys = "sS";
  keyboard.Type("x");
  keyboard.TypeExtended(0x48);  // an arrow key: its 0 and scan code both go
  fossil.Send("y");
  std::string text(200, 'k');
  Write(text);
  EXPECT_WIRE(*this, text);
  EXPECT_EQ(KeyboardStateOf().LocalKeys, "");
  EXPECT_EQ(KeyboardStateOf().RemoteKeys, "");
  EXPECT_EQ(KeyboardStateOf().StopKeys, "sS");
}

TEST_F(DoorDeviceTest, KeysWaitWhenNoStopKeysAreSet) {
  Fresh(Emulation::Ansi);
  keyboard.Type("x");
  Write("abc");
  EXPECT_WIRE(*this, "abc");
  EXPECT_EQ(DoorReadKey(), 'x');
}

// A hotkey handler that writes, run from the poll between two buffers of one write.
void WriteMarker() { Write("[hotkey]"); }

TEST_F(DoorDeviceTest, AWriteFromThePollComesBetweenTheBuffers) {
  Fresh(Emulation::Ansi);
  Writable(KeyboardStateOf()).HotkeyTable[0x2C] = WriteMarker;  // Alt-Z
  SetHotkeysEnabled(true);
  keyboard.TypeExtended(0x2C);
  std::string text(200, '.');
  Write(text);
  EXPECT_WIRE(*this, std::string(128, '.') + "[hotkey]" + std::string(72, '.'));
  EXPECT_EQ(Row(2).substr(48, 8), "[hotkey]");
}

class LineInputTest : public OutputTest {
 protected:
  std::string Echo(const std::string& typed) {
    std::string out;
    for (char c : typed) out += InterpretCode(c);
    return out;
  }
};

struct LineCase {
  const char* name;
  std::string keys;
  std::string line;
  std::string echo;  // as written to standard output
};

TEST_F(LineInputTest, KeyRules) {
  const LineCase cases[] = {
      {"plain line", "hello\r", "hello", "hello\r\n"},
      {"backspace at the start sends nothing", "\b\bab\r", "ab", "ab\r\n"},
      {"backspace rubs out", "abc\b\bx\r", "ax", "abc\b \b\b \bx\r\n"},
      {"backquote shown once, kept once", "a`b\r", "a`b", "a``b\r\n"},
      {"escape neither echoed nor kept",
       "a\x1B"
       "b\r",
       "ab", "ab\r\n"},
      {"control keys ignored", std::string("\x01\x07\x09\x0A\x0C\x0E\x1F", 7) + "z\r", "z",
       "z\r\n"},
      {"high characters kept", "\xB0\xDB\xFF\r", "\xB0\xDB\xFF", "\xB0\xDB\xFF\r\n"},
      {"empty line", "\r", "", "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh(Emulation::Ansi);
    keyboard.Type(c.keys);
    EXPECT_EQ(ReadLn(), c.line);
    EXPECT_WIRE(*this, Echo(c.echo));
  }
}

TEST_F(LineInputTest, ATypedCodeIsEchoedAsTheTextItIs) {
  // A caller who types a backquote code sees and sends exactly what was typed; nothing
  // of it acts on either screen.
  Fresh(Emulation::Ansi);
  keyboard.Type("`A14:`S:\r");
  EXPECT_EQ(ReadLn(), "`A14:`S:");
  EXPECT_WIRE(*this, "`A14:`S:\r\n");
  EXPECT_EQ(Row(1), "`A14:`S:");
  EXPECT_EQ(Console().TextAttr, 7);
}

TEST_F(LineInputTest, ExtendedKeysAreSkipped) {
  Fresh(Emulation::Ansi);
  keyboard.Type("a");
  keyboard.TypeExtended(0x4B);
  keyboard.Type("b\r");
  EXPECT_EQ(ReadLn(), "ab");
  EXPECT_WIRE(*this, "ab\r\n");
}

TEST_F(LineInputTest, KeysFromTheCallerToo) {
  Fresh(Emulation::Ansi);
  fossil.Send("hi there\r");
  EXPECT_EQ(ReadLn(), "hi there");
  EXPECT_WIRE(*this, "hi there\r\n");
  EXPECT_EQ(Row(1), "hi there");
}

TEST_F(LineInputTest, AFullLineTakesNoMoreKeys) {
  Fresh(Emulation::Ansi);
  keyboard.Type(std::string(130, 'q') + "\b" + "rs\r");
  // 126 kept; the four beyond are neither echoed nor kept; the backspace makes room
  // for one more, and the last key is again one too many.
  EXPECT_EQ(ReadLn(), std::string(125, 'q') + "r");
  EXPECT_WIRE(*this, std::string(126, 'q') + "\b \b" + "r" + "\r\n");
}

TEST_F(LineInputTest, TheBufferHoldsTheLineAndItsLineEnd) {
  Fresh(Emulation::Ansi);
  keyboard.Type("abc\r");
  TextStream& in = StdIn();
  in.bufPos = 7;
  DeviceLineInput(in);
  EXPECT_EQ(in.bufPos, 0);
  EXPECT_EQ(in.bufEnd, 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.buffer.data()), 5), "abc\r\n");
}

}  // namespace
}  // namespace zuro::test
