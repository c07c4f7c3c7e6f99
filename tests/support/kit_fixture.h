// The common test fixture: a fresh kit, the platform doubles installed, and a temporary
// directory mapped as drive C: and made current, with builders for the host's files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace zuro::test {

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A file under the C: root, written with exactly these bytes (directories created).
  std::filesystem::path WriteFile(const std::string& relative, const std::string& bytes);
  std::string ReadFile(const std::string& relative);
  std::filesystem::path Native(const std::string& relative) const { return root / relative; }

  // A session as DoorStart leaves it for a caller with this emulation, without any host
  // files: SessionStarted, the device bound, the port open (unless local), the first tick.
  enum class Emulation { Plain, Ansi, Avatar };
  void StartSession(Emulation emulation, bool local = false);
  // The host's English prompt file (the generated one) under the C: root, open as the
  // session's prompt file with its prompt count, as the session start leaves it.
  void OpenEnglishPrompts();

  // Everything the caller received since the last call.
  std::string TakeWire();
  // The lines written for the sysop on standard error (reports and mirrored console).
  std::string SysopReports();
  void ClearSysopReports();
  // The text of screen row (1-based) with trailing blanks removed.
  std::string Row(int row) const;
  uint8_t AttrAt(int column, int row) const;  // 1-based
  char CharAt(int column, int row) const;     // 1-based

  FakeBios bios;
  FakeClock clock;
  FakeKeyboard keyboard;
  FakeFossil fossil;
  FakeMultitasker multitasker;
  FakeProgramRunner programs;
  NullScreenView view;
  std::filesystem::path root;
  std::filesystem::path previousDir;
  size_t wireTaken = 0;
  FILE* sysopReports = nullptr;
};

// A file that comes with the doors (door/ROZA.CFG, door/ROZA.ANS) as the source tree holds
// it; empty when it cannot be read.
std::string ShippedDoorFile(const std::string& name);

// Printable form of bytes for failure messages: control bytes as \xNN.
std::string Visible(const std::string& bytes);

#define EXPECT_WIRE(fixture, expected) \
  EXPECT_EQ(::zuro::test::Visible((fixture).TakeWire()), ::zuro::test::Visible(expected))

}  // namespace zuro::test
