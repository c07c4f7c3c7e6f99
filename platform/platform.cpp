/*
 * Keeps the one table of service pointers behind P(), and builds the default block write and Exec
 * on simpler virtual calls.
 */
#include "platform/platform.h"

#include "platform/every_step.h"

namespace zuro {

namespace {
Platform installed;
}

ZURO_EVERY_STEP Platform& P() { return installed; }

// Copies only the pointers, so the services must outlive their use.
void InstallPlatform(const Platform& platform) { installed = platform; }

size_t FossilDriver::TransmitBlock(uint16_t port, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if ((Status(port) & kFossilCarrierDetect) == 0) break;  // the rest is dropped
    Transmit(port, bytes[i]);
  }
  // Dropped bytes count as taken, so a caller looping on the remainder still finishes.
  return count;
}

int ProgramRunner::Exec(const std::string& nativePath, std::string_view parameters) {
  return Run(nativePath, SplitParameters(parameters));
}

std::vector<std::string> SplitParameters(std::string_view parameters) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < parameters.size()) {
    while (i < parameters.size() && (parameters[i] == ' ' || parameters[i] == '\t')) ++i;
    size_t start = i;
    while (i < parameters.size() && parameters[i] != ' ' && parameters[i] != '\t') ++i;
    // False after trailing blanks: "ab " ends with start and i both 3, adding no empty argument.
    if (i > start) args.emplace_back(parameters.substr(start, i - start));
  }
  return args;
}

}  // namespace zuro
