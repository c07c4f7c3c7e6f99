// The platform's test fixture: the platform doubles installed and the platform's globals
// fresh, a temporary directory mapped as drive C: and made current, the sysop's reports
// in a file, and what the caller and the screen received. The kit's fixture builds on it
// (tests/support/kit_fixture.h); a platform test needs nothing of the kit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace zuro::test {

// The doubles are the fixture's own members (bios, clock, keyboard, fossil, multitasker,
// programs, view), installed as the platform's services for every test.
class PlatformTest : public ::testing::Test, public Doubles {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A file under the C: root, written with exactly these bytes (directories created).
  std::filesystem::path WriteFile(const std::string& relative, const std::string& bytes);
  std::string ReadFile(const std::string& relative);
  std::filesystem::path Native(const std::string& relative) const { return root / relative; }

  // Everything the caller received since the last call.
  std::string TakeWire();
  // The lines written for the sysop on standard error (reports and mirrored console).
  std::string SysopReports();
  void ClearSysopReports();
  // The text of screen row (1-based) with trailing blanks removed.
  std::string Row(int row) const;
  uint8_t AttrAt(int column, int row) const;  // 1-based
  char CharAt(int column, int row) const;     // 1-based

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
