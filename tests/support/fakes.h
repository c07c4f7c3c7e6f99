// Test doubles of the platform services: a tick source a test moves by hand, a fixed
// clock, a keyboard fed with bytes, and a FOSSIL driver that records every call and byte
// and can drop the carrier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zuro::test {

class FakeBios : public Bios {
 public:
  uint32_t ticks = 1000;
  uint8_t videoMode = 3;
  uint64_t reads = 0;
  uint32_t TickCount() override {
    ++reads;
    return ticks;
  }
  uint8_t VideoMode() override { return videoMode; }
};

class FakeClock : public Clock {
 public:
  DosDate date{1996, 3, 5, 2};
  DosTime time{14, 3, 27, 50};
  std::vector<uint16_t> delays;  // every console delay asked for
  std::function<void(uint16_t)> onDelay;
  DosDate Today() override { return date; }
  DosTime Now() override { return time; }
  void Delay(uint16_t ms) override {
    delays.push_back(ms);
    if (onDelay) onDelay(ms);
  }
};

class FakeKeyboard : public Keyboard {
 public:
  std::deque<uint8_t> keys;           // an extended key is 0 then its scan code
  std::function<void()> onEmptyRead;  // called when a read finds nothing (to feed more)
  void Type(const std::string& text) {
    for (char c : text) keys.push_back(static_cast<uint8_t>(c));
  }
  void TypeExtended(uint8_t scan) {
    keys.push_back(0);
    keys.push_back(scan);
  }
  bool KeyPressed() override { return !keys.empty(); }
  uint8_t ReadKey() override {
    while (keys.empty()) {
      if (!onEmptyRead) return 13;  // a test that forgot a key must not hang
      onEmptyRead();
    }
    uint8_t k = keys.front();
    keys.pop_front();
    return k;
  }
};

struct FossilCall {
  // 'I'nit, 'D'einit, 'S'tatus, 'T'ransmit, 'R'eceive, 'd'tr, 'P'urge, 'B'reak, and with
  // blockTransmit 'W' (a block write; arg: how many bytes it took)
  char fn;
  uint16_t port;
  int arg;
};

class FakeFossil : public FossilDriver {
 public:
  bool present = true;
  bool carrier = true;
  bool transmitterEmpty = true;
  bool recordStatusCalls = false;  // status calls are many; keep them out unless asked
  std::string sent;                // every byte transmitted
  std::deque<uint8_t> incoming;    // what the caller types
  std::vector<FossilCall> calls;
  uint64_t statusCalls = 0;
  std::function<void()> onStatus;
  // Off: a driver with the character functions only, whose block write is the kit's
  // default (a carrier test and a Transmit per character). On: a block write that takes
  // at most blockRoom bytes a call (and none once carrier is gone, taking the run).
  bool blockTransmit = false;
  size_t blockRoom = SIZE_MAX;
  uint64_t flushes = 0;  // the kit said it waits (kept out of calls: waits are many)

  uint16_t Init(uint16_t port) override {
    calls.push_back({'I', port, 0});
    return present ? kFossilSignature : 0;
  }
  void Deinit(uint16_t port) override { calls.push_back({'D', port, 0}); }
  uint16_t Status(uint16_t port) override {
    ++statusCalls;
    if (recordStatusCalls) calls.push_back({'S', port, 0});
    if (onStatus) onStatus();
    uint16_t s = 0;
    if (carrier) s |= kFossilCarrierDetect;
    if (!incoming.empty()) s |= kFossilDataReady;
    if (transmitterEmpty) s |= kFossilTransmitterEmpty;
    return s;
  }
  void Transmit(uint16_t port, uint8_t ch) override {
    calls.push_back({'T', port, ch});
    sent.push_back(static_cast<char>(ch));
  }
  uint8_t Receive(uint16_t port) override {
    calls.push_back({'R', port, 0});
    if (incoming.empty()) return 0;
    uint8_t c = incoming.front();
    incoming.pop_front();
    return c;
  }
  size_t TransmitBlock(uint16_t port, const uint8_t* bytes, size_t count) override {
    if (!blockTransmit) return FossilDriver::TransmitBlock(port, bytes, count);
    if (!carrier) {
      calls.push_back({'W', port, 0});
      return count;
    }
    size_t n = count < blockRoom ? count : blockRoom;
    calls.push_back({'W', port, static_cast<int>(n)});
    sent.append(reinterpret_cast<const char*>(bytes), n);
    return n;
  }
  void Flush(uint16_t) override { ++flushes; }
  void SetDtr(uint16_t port, bool raise) override { calls.push_back({'d', port, raise ? 1 : 0}); }
  void PurgeOutput(uint16_t port) override { calls.push_back({'P', port, 0}); }
  void Break(uint16_t port, bool on) override { calls.push_back({'B', port, on ? 1 : 0}); }
  std::string initFailure;  // what the driver says when it is not present
  bool utf8 = false;
  std::string InitFailure(uint16_t) override { return present ? std::string() : initFailure; }
  bool Utf8(uint16_t) override { return utf8; }

  void Send(const std::string& bytes) {
    for (char c : bytes) incoming.push_back(static_cast<uint8_t>(c));
  }
  size_t CountCalls(char fn) const {
    size_t n = 0;
    for (auto& c : calls) n += c.fn == fn;
    return n;
  }
};

// Waiting costs nothing in a test: each release of the time slice moves the tick source
// on by one tick (or does what the test says).
class FakeMultitasker : public Multitasker {
 public:
  FakeBios* bios = nullptr;
  uint64_t releases = 0;
  std::vector<uint32_t> sleeps;  // the ticks each Sleep was allowed (each still one release)
  std::function<void()> onRelease;
  bool Present() override { return false; }
  void Sleep(uint32_t ticks) override {
    sleeps.push_back(ticks);
    ReleaseTimeSlice();
  }
  void ReleaseTimeSlice() override {
    ++releases;
    if (onRelease)
      onRelease();
    else if (bios)
      ++bios->ticks;
  }
};

class FakeProgramRunner : public ProgramRunner {
 public:
  struct Started {
    std::string path;
    std::vector<std::string> arguments;
    std::string parameters;  // the arguments joined by single blanks
  };
  std::vector<Started> runs;
  int exitCode = 0;
  std::function<void(const Started&)> onRun;  // what the program does while it runs
  int Run(const std::string& nativePath, const std::vector<std::string>& arguments) override {
    Started run{nativePath, arguments, {}};
    for (const std::string& a : arguments)
      run.parameters += (run.parameters.empty() ? "" : " ") + a;
    runs.push_back(run);
    if (onRun) onRun(runs.back());
    return exitCode;
  }
};

class NullScreenView : public ScreenView {
 public:
  int refreshes = 0, suspends = 0, resumes = 0, restores = 0;
  void Refresh() override { ++refreshes; }
  void Suspend() override { ++suspends; }
  void Resume() override { ++resumes; }
  void Restore() override { ++restores; }
};

// Every double the platform takes, in one bundle, and the services that point at them.
struct Doubles {
  FakeBios bios;
  FakeClock clock;
  FakeKeyboard keyboard;
  FakeFossil fossil;
  FakeMultitasker multitasker;
  FakeProgramRunner programs;
  NullScreenView view;

  Platform Services() {
    Platform p;
    p.bios = &bios;
    p.clock = &clock;
    p.keyboard = &keyboard;
    p.fossil = &fossil;
    p.multitasker = &multitasker;
    p.programs = &programs;
    p.view = &view;
    return p;
  }
};

}  // namespace zuro::test
