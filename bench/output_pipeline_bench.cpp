// How fast the door's output pipeline is: a large ANSI screen file (colours, cursor
// moves, CP437 block graphics and text, as BBS art is drawn) written to standard output
// with the device bound, so every byte passes LocalAvatar, the display codes, the link
// and LocalAnsi, with a poll after every 128-byte buffer. The driver accepts everything
// and only counts, so the figure is the kit's own cost per character. Two kinds of ANSI
// art: the generated screens and art as dense as the scene's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "bench/support/ansi_art.h"
#include "kit/door_device.h"
#include "kit/kit.h"
#include "kit/link/com.h"
#include "kit/session/exit_info.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/text_stream.h"
#include "tests/support/fakes.h"
#include "tests/support/writable_state.h"

namespace {

using namespace zuro;
using zuro::bench::GenerateAnsiScreens;
using zuro::bench::Lcg;

// A driver with carrier up and an empty transmitter at all times. It takes a run whole, as
// the real driver does while its buffer has room, so that what is measured is the kit.
class CountingFossil : public FossilDriver {
 public:
  uint64_t transmitted = 0;
  uint16_t Init(uint16_t) override { return kFossilSignature; }
  void Deinit(uint16_t) override {}
  uint16_t Status(uint16_t) override { return kFossilCarrierDetect | kFossilTransmitterEmpty; }
  void Transmit(uint16_t, uint8_t) override { ++transmitted; }
  size_t TransmitBlock(uint16_t, const uint8_t*, size_t count) override {
    transmitted += count;
    return count;
  }
  uint8_t Receive(uint16_t) override { return 0; }
  void SetDtr(uint16_t, bool) override {}
  void PurgeOutput(uint16_t) override {}
  void Break(uint16_t, bool) override {}
};

// AVATAR art: attribute commands, repeats, moves and text.
std::string GenerateAvatarScreens(size_t size) {
  Lcg rnd;
  std::string out;
  out.reserve(size + 1024);
  while (out.size() < size) {
    out += '\x0C';
    for (int row = 1; row <= 24; ++row) {
      out += {'\x16', '\x08', static_cast<char>(row), '\x01'};
      for (int piece = 0; piece < 8; ++piece) {
        out += {'\x16', '\x01', static_cast<char>(rnd.Next(128))};
        out += {'\x19', static_cast<char>(0xB0 + rnd.Next(3)), static_cast<char>(2 + rnd.Next(4))};
        out += "text";
      }
    }
  }
  return out;
}

test::FakeBios bios;
test::FakeClock clock;
test::FakeKeyboard keyboard;
test::FakeMultitasker multitasker;
CountingFossil fossil;

void StartAnsiSession(bool avatar) {
  Platform p;
  p.bios = &bios;
  p.clock = &clock;
  p.keyboard = &keyboard;
  p.fossil = &fossil;
  p.multitasker = &multitasker;
  InstallPlatform(p);
  ResetKit();
  auto& rec = test::Writable(ExitInfo());
  Set(rec, exitinfo::Baud, static_cast<uint16_t>(38400));
  Set(rec, exitinfo::UserName, "Bench Caller");
  Set(rec, exitinfo::TimeLeft, static_cast<uint16_t>(600));
  Set(rec, exitinfo::StatusLine, static_cast<uint8_t>(10));
  Set(rec, exitinfo::Attribute, static_cast<uint8_t>(8 | 2));
  Set(rec, exitinfo::Attribute2, static_cast<uint8_t>(avatar ? 2 : 0));
  MarkSessionStarted();
  SetComPortNumber(1);
  SetCallerTerminal(true, avatar);
  ComSetPort(0);
  ComInit();
  InstallDoorDevice();
}

void RunPipeline(benchmark::State& state, const std::string& art, bool avatar) {
  StartAnsiSession(avatar);
  fossil.transmitted = 0;
  for (auto _ : state) {
    Write(art);
    benchmark::DoNotOptimize(ScreenMemory()[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(art.size()));
  state.counters["art_bytes"] = static_cast<double>(art.size());
  state.counters["sent_per_pass"] =
      static_cast<double>(fossil.transmitted) / static_cast<double>(state.iterations());
  ResetKit();
}

void BM_AnsiScreenThroughPipeline(benchmark::State& state) {
  static const std::string art = GenerateAnsiScreens(512 * 1024);
  RunPipeline(state, art, false);
}
BENCHMARK(BM_AnsiScreenThroughPipeline)->Unit(benchmark::kMillisecond);

// Art as dense in colour changes and moves as the scene's art packs (about 119
// sequences per KB against some 55 above).
void BM_RealisticArtThroughPipeline(benchmark::State& state) {
  static const std::string art = zuro::bench::GenerateRealisticArt(512 * 1024);
  RunPipeline(state, art, false);
}
BENCHMARK(BM_RealisticArtThroughPipeline)->Unit(benchmark::kMillisecond);

void BM_AvatarScreenThroughPipeline(benchmark::State& state) {
  static const std::string art = GenerateAvatarScreens(256 * 1024);
  RunPipeline(state, art, true);
}
BENCHMARK(BM_AvatarScreenThroughPipeline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
