#include "platform/text_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/every_step.h"
#include "platform/sysop_report.h"

namespace zuro {

namespace {

TextStream stdOut;
TextStream stdIn;

// The console's output device: every buffered character through the console library.
int ConsoleWrite(TextStream& s) {
  // Another device's handler may have left the position past the buffer.
  uint16_t end = s.bufPos < kStreamBufferSize ? s.bufPos : kStreamBufferSize;
  // Standard output itself is the console only outside the session (the door device
  // writes its local side through a copy of this stream): what it says then, a headless
  // node's sysop reads on standard error.
  bool mirrored = &s == &stdOut;
  for (uint16_t i = 0; i < end; ++i) {
    crt::WriteChar(s.buffer[i]);
    if (mirrored) MirrorConsoleByte(s.buffer[i]);
  }
  s.bufPos = 0;
  return 0;
}

void ConsoleEcho(std::string_view shown) {
  for (char c : shown) crt::WriteChar(static_cast<uint8_t>(c));
}

// The console's line input, as DOS gives it: echo, backspace, Enter ends the line.
int ConsoleRead(TextStream& s) {
  ReadTypedLine(s, crt::ReadKey, ConsoleEcho);
  return 0;
}

int Nothing(TextStream&) { return 0; }

void BindConsole(TextStream& s, StreamMode mode) {
  s = TextStream{};
  s.mode = mode;
  s.open = Nothing;
  s.close = Nothing;
  if (mode == StreamMode::Output) {
    s.inOut = ConsoleWrite;
    s.flush = ConsoleWrite;
  } else {
    s.inOut = ConsoleRead;
    s.flush = Nothing;
  }
}

}  // namespace

ZURO_EVERY_STEP TextStream& StdOut() { return stdOut; }
TextStream& StdIn() { return stdIn; }

void BindConsoleStreams() {
  BindConsole(stdIn, StreamMode::Input);
  BindConsole(stdOut, StreamMode::Output);
}

bool IsPlainConsoleOutput(const TextStream& s) {
  return s.mode == StreamMode::Output && s.inOut == ConsoleWrite && s.flush == ConsoleWrite &&
         s.bufPos == 0;
}

namespace stream_detail {

void Put(TextStream& s, uint8_t ch) {
  if (s.mode != StreamMode::Output) return;
  // A handler may have left the position anywhere; never write past the buffer.
  if (s.bufPos >= kStreamBufferSize) {
    if (s.inOut) s.inOut(s);
    if (s.bufPos >= kStreamBufferSize) s.bufPos = 0;
  }
  s.buffer[s.bufPos++] = ch;
  if (s.bufPos == kStreamBufferSize && s.inOut) s.inOut(s);
}

ZURO_EVERY_STEP void PutText(TextStream& s, std::string_view text) {
  // As Put for each character, a buffer's worth at a time: only the handler changes the
  // stream, and it runs exactly where it would for single characters.
  const char* bytes = text.data();
  size_t left = text.size();
  while (left > 0) {
    if (s.mode != StreamMode::Output) return;
    if (s.bufPos >= kStreamBufferSize) {
      if (s.inOut) s.inOut(s);
      if (s.bufPos >= kStreamBufferSize) s.bufPos = 0;
    }
    size_t n = std::min<size_t>(left, kStreamBufferSize - s.bufPos);
    if (n == kStreamBufferSize)  // a whole buffer, as a long write fills it: a fixed-size copy
      std::memmove(s.buffer.data(), bytes, kStreamBufferSize);
    else
      std::memmove(s.buffer.data() + s.bufPos, bytes, n);
    s.bufPos = static_cast<uint16_t>(s.bufPos + n);
    bytes += n;
    left -= n;
    if (s.bufPos == kStreamBufferSize && s.inOut) s.inOut(s);
  }
}

void PutNumber(TextStream& s, long long value) {
  char digits[32];
  int n = std::snprintf(digits, sizeof digits, "%lld", value);
  PutText(s, std::string_view(digits, static_cast<size_t>(n)));
}

ZURO_EVERY_STEP void EndWrite(TextStream& s) {
  if (s.mode == StreamMode::Output && s.flush) s.flush(s);
}

}  // namespace stream_detail

void ReadTypedLine(TextStream& s, uint8_t (*readKey)(), void (*echo)(std::string_view shown)) {
  // The line's CR LF must fit behind the typed characters.
  constexpr uint16_t kLongest = kStreamBufferSize - 2;
  const uint16_t longest = s.lineLimit < kLongest ? s.lineLimit : kLongest;
  uint16_t n = 0;
  for (;;) {
    uint8_t key = readKey();
    if (key == 0) {
      readKey();  // the scan code of an extended key
      continue;
    }
    if (key == 13) {
      echo("\r\n");
      break;
    }
    if (key == 8) {
      if (n > 0) {
        --n;
        echo("\b \b");
      }
      continue;
    }
    if (key < 32 || n >= longest) continue;
    char typed = static_cast<char>(key);
    echo(std::string_view(&typed, 1));
    s.buffer[n++] = key;
  }
  s.buffer[n] = 13;
  s.buffer[n + 1] = 10;
  s.bufPos = 0;
  s.bufEnd = static_cast<uint16_t>(n + 2);
}

std::string ReadLn(TextStream& s) {
  std::string line;
  if (s.mode != StreamMode::Input) return line;
  for (;;) {
    // The device's handler says how much it filled; never more than the buffer holds.
    if (s.bufEnd > kStreamBufferSize) s.bufEnd = kStreamBufferSize;
    if (s.bufPos >= s.bufEnd) {
      if (!s.inOut || s.inOut(s) != 0 || s.bufEnd == 0) return line;
      if (s.bufEnd > kStreamBufferSize) s.bufEnd = kStreamBufferSize;
      if (s.bufPos >= s.bufEnd) return line;  // it filled nothing where it says
    }
    uint8_t ch = s.buffer[s.bufPos++];
    if (ch == 13) {
      if (s.bufPos < s.bufEnd && s.buffer[s.bufPos] == 10) ++s.bufPos;
      return line;
    }
    if (ch == 10) return line;
    if (line.size() < 255) line.push_back(static_cast<char>(ch));
  }
}

}  // namespace zuro
