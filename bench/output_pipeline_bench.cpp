// How fast the door's output pipeline is: a large ANSI screen file (colours, cursor
// moves, CP437 block graphics and text, as BBS art is drawn) written to standard output
// with the device bound, so every byte passes LocalAvatar, the display codes, the link
// and LocalAnsi, with a poll after every 128-byte buffer. The driver accepts everything
// and only counts, so the figure is the kit's own cost per character.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/kit.h"
#include "kit/link/com.h"
#include "kit/output/door_device.h"
#include "kit/session/exit_info.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/text_stream.h"
#include "tests/support/fakes.h"

namespace {

using namespace zuro;

// A driver with carrier up and an empty transmitter at all times.
class CountingFossil : public FossilDriver {
 public:
  uint64_t transmitted = 0;
  uint16_t Init(uint16_t) override { return kFossilSignature; }
  void Deinit(uint16_t) override {}
  uint16_t Status(uint16_t) override { return kFossilCarrierDetect | kFossilTransmitterEmpty; }
  void Transmit(uint16_t, uint8_t) override { ++transmitted; }
  uint8_t Receive(uint16_t) override { return 0; }
  void SetDtr(uint16_t, bool) override {}
  void PurgeOutput(uint16_t) override {}
  void Break(uint16_t, bool) override {}
};

// A small fixed generator, so every run draws the same art.
class Lcg {
 public:
  uint32_t Next(uint32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % bound;
  }

 private:
  uint32_t state_ = 12345;
};

// Screens of BBS art until the text reaches `size` bytes: each screen is cleared and
// then drawn as runs of blocks and words in changing colours, with absolute and
// relative cursor moves and line ends, as a drawing program saves it.
std::string GenerateAnsiScreens(size_t size) {
  static const char* kWords[] = {"Welcome", "to", "the", "BBS", "mail", "files", "doors",
                                 "sysop", "node", "caller", "online", "message"};
  static const uint8_t kBlocks[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xC4, 0xCD};
  Lcg rnd;
  std::string out;
  out.reserve(size + 4096);
  while (out.size() < size) {
    out += "\x1B[0m\x1B[2J\x1B[H";
    for (int row = 1; row <= 24 && out.size() < size; ++row) {
      int column = 1;
      while (column < 78) {
        switch (rnd.Next(6)) {
          case 0: {  // colour change
            out += "\x1B[";
            if (rnd.Next(3) == 0) out += "0;";
            if (rnd.Next(2) == 0) out += "1;";
            out += std::to_string(30 + rnd.Next(8));
            if (rnd.Next(2) == 0) {
              out += ';';
              out += std::to_string(40 + rnd.Next(8));
            }
            out += "m";
            break;
          }
          case 1: {  // a relative move right
            int step = 1 + static_cast<int>(rnd.Next(4));
            out += "\x1B[";
            out += std::to_string(step);
            out += 'C';
            column += step;
            break;
          }
          case 2:
          case 3: {  // a run of blocks
            int n = 2 + static_cast<int>(rnd.Next(12));
            uint8_t block = kBlocks[rnd.Next(sizeof kBlocks)];
            out.append(static_cast<size_t>(n), static_cast<char>(block));
            column += n;
            break;
          }
          default: {  // a word and a blank
            std::string_view word = kWords[rnd.Next(sizeof kWords / sizeof *kWords)];
            out += word;
            out += ' ';
            column += static_cast<int>(word.size()) + 1;
            break;
          }
        }
      }
      // Every few rows an absolute position, as saved art often starts its rows.
      if (rnd.Next(4) == 0) {
        out += "\x1B[";
        out += std::to_string(row + 1);
        out += ";1H";
      } else {
        out += "\r\n";
      }
    }
  }
  return out;
}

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
  auto& rec = K().exitInfo.ExitInfo;
  Set(rec, exitinfo::Baud, static_cast<uint16_t>(38400));
  Set(rec, exitinfo::UserName, "Bench Caller");
  Set(rec, exitinfo::TimeLeft, static_cast<uint16_t>(600));
  Set(rec, exitinfo::StatusLine, static_cast<uint8_t>(10));
  Set(rec, exitinfo::Attribute, static_cast<uint8_t>(8 | 2));
  Set(rec, exitinfo::Attribute2, static_cast<uint8_t>(avatar ? 2 : 0));
  K().life.SessionStarted = true;
  K().life.ComPortNumber = 1;
  K().screen.AnsiOn = true;
  K().screen.AvatarOn = avatar;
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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(art.size()));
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

void BM_AvatarScreenThroughPipeline(benchmark::State& state) {
  static const std::string art = GenerateAvatarScreens(256 * 1024);
  RunPipeline(state, art, true);
}
BENCHMARK(BM_AvatarScreenThroughPipeline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
