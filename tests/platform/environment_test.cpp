/*
 * Checks that GetEnv returns values unaltered, and an empty string for unset variables or
 * impossible names.
 */
#include "platform/environment.h"

#include <stdlib.h>

#include <gtest/gtest.h>

namespace zuro {
namespace {

TEST(EnvironmentTest, VariablesAsTheyAreAndEmptyWhenUnset) {
  setenv("ZURO_TEST_RA", " C:\\RA\\ ", 1);
  EXPECT_EQ(GetEnv("ZURO_TEST_RA"), " C:\\RA\\ ");  // blanks kept: the kit trims
  unsetenv("ZURO_TEST_RA");
  EXPECT_EQ(GetEnv("ZURO_TEST_RA"), "");
  setenv("ZURO_TEST_EMPTY", "", 1);
  EXPECT_EQ(GetEnv("ZURO_TEST_EMPTY"), "");
  unsetenv("ZURO_TEST_EMPTY");
}

TEST(EnvironmentTest, ANameThatCannotBeAVariableNamesNone) {
  setenv("ZURO_TEST_A", "a", 1);
  // The explicit length, 11 + NUL + 1 = 13, keeps the NUL inside the name; a plain literal would
  // stop at ZURO_TEST_A, which is set.
  EXPECT_EQ(GetEnv(std::string_view("ZURO_TEST_A\0B", 13)), "");
  EXPECT_EQ(GetEnv("ZURO_TEST_A=a"), "");
  EXPECT_EQ(GetEnv(""), "");
  unsetenv("ZURO_TEST_A");
}

}  // namespace
}  // namespace zuro
