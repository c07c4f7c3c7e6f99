// english_ral_h OUTPUT: writes the C++ header that holds the English prompt file's bytes,
// as the node builder makes them, for door32 to write at every call without building the
// file each time.
#include <cstdio>
#include <string>

#include "tools/lib/host_tree.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: english_ral_h OUTPUT\n", stderr);
    return 2;
  }
  const std::string ral = zuro::BuildEnglishRal();
  std::string text =
      "// Made by the build (tools/gen/english_ral_h.cpp) from the node builder's\n"
      "// BuildEnglishRal().\n#pragma once\n#include <cstddef>\n"
      "inline constexpr unsigned char kEnglishRalBytes[] = {";
  for (size_t i = 0; i < ral.size(); ++i) {
    text += (i % 16 == 0) ? "\n   " : "";
    text += " " + std::to_string(static_cast<unsigned char>(ral[i])) + ",";
  }
  text +=
      "\n};\ninline constexpr std::size_t kEnglishRalSize = " + std::to_string(ral.size()) + ";\n";
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
