// The UTF-8 decoder of a ,utf8 line: whatever a caller's terminal sends. The result is
// the same however the line splits the bytes, decoded in place with the room the decoder
// asks for, and never holds a control byte the caller did not type; every byte the kit
// sends comes back as itself, and the line's bytes sent as one run (the driver's way) come
// out as each character's own form and back as themselves.
//
// Input: the first byte chooses where the line is split (every n bytes); the rest is
// the line.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "platform/fossil_utf8.h"
#include "tests/fuzz/fuzz_kit.h"

using namespace zuro;

namespace {

std::string DecodeWhole(const std::string& line) {
  Utf8InputDecoder decoder;
  std::string out(line.size() + 1, '\0');
  size_t n = decoder.Decode(reinterpret_cast<const uint8_t*>(line.data()), line.size(),
                            reinterpret_cast<uint8_t*>(out.data()));
  ZURO_FUZZ_CHECK(n <= line.size(), "more bytes out than in");
  out.resize(n);
  return out;
}

// As the driver reads: each piece lands after the room the decoder keeps, and is decoded
// where it lies.
std::string DecodeInPlace(const std::string& line, size_t piece) {
  Utf8InputDecoder decoder;
  std::string out;
  std::vector<uint8_t> buffer(piece + 1);
  for (size_t at = 0; at < line.size(); at += piece) {
    const size_t n = std::min(piece, line.size() - at);
    const size_t room = decoder.Reserve();
    ZURO_FUZZ_CHECK(room <= 1, "room");
    std::copy_n(line.data() + at, n, buffer.begin() + 1);
    uint8_t* in = buffer.data() + 1;
    size_t got = decoder.Decode(in, n, in - room);
    ZURO_FUZZ_CHECK(got <= n + room, "decoded past its room");
    out.append(reinterpret_cast<const char*>(in - room), got);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const size_t piece = provider.ConsumeIntegralInRange<size_t>(1, 16);
  const std::string line = provider.ConsumeRemainingBytesAsString();
  const std::string whole = DecodeWhole(line);
  // What is left unfinished at the end stays in the decoder: compare what is complete.
  const std::string split = DecodeInPlace(line, piece);
  ZURO_FUZZ_CHECK(whole == split, "a split line decodes differently");
  size_t controlsIn = 0, controlsOut = 0;
  for (unsigned char c : line) controlsIn += c < 32 || c == 127;
  for (unsigned char c : whole) controlsOut += c < 32 || c == 127;
  ZURO_FUZZ_CHECK(controlsOut <= controlsIn, "a character became a control byte");

  // The bytes as the door would send them, one run into exactly the room asked for.
  std::string each;
  for (unsigned char c : line) {
    uint8_t bytes[3];
    each.append(reinterpret_cast<const char*>(bytes), Utf8Encode(c, bytes));
  }
  const std::vector<uint8_t> run(line.begin(), line.end());
  std::vector<uint8_t> sent(Utf8RunRoom(run.size()));
  const size_t sentSize = Utf8EncodeRun(run.data(), run.size(), sent.data());
  ZURO_FUZZ_CHECK(sentSize <= sent.size(), "a run encoded past its room");
  ZURO_FUZZ_CHECK(std::string(sent.begin(), sent.begin() + static_cast<long>(sentSize)) == each,
                  "a run encodes differently from its characters");
  std::vector<uint8_t> byTable(Utf8RunRoom(run.size()));
  const size_t byTableSize = Utf8EncodeRunByTable(run.data(), run.size(), byTable.data());
  ZURO_FUZZ_CHECK(std::string(byTable.begin(), byTable.begin() + static_cast<long>(byTableSize)) ==
                      each,
                  "a run encodes differently by the table from its characters");
  ZURO_FUZZ_CHECK(DecodeWhole(each) == line, "a run does not come back as itself");

  for (int ch = 0; ch < 256; ++ch) {
    uint8_t bytes[3];
    size_t n = Utf8Encode(static_cast<uint8_t>(ch), bytes);
    ZURO_FUZZ_CHECK(n >= 1 && n <= 3, "encoded length");
    std::string back = DecodeWhole(std::string(reinterpret_cast<char*>(bytes), n));
    ZURO_FUZZ_CHECK(back.size() == 1 && static_cast<uint8_t>(back[0]) == ch,
                    "encoded byte " + std::to_string(ch));
  }
  return 0;
}
