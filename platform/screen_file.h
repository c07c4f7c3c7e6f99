// The live screen file of ZURO_SCREEN: the 80x25 screen memory kept in a file as it
// changes, 4000 bytes of character and attribute per cell, rows of 160 bytes, as colour
// text-mode video memory lies. The file is mapped shared, so every write to the screen
// is in the file at once, and another program (a viewer, a host's node monitor) can read
// the node's screen at any time. While the door runs it holds a shared lock on the file
// (an open-file-description lock, gone with the process however it ends), so that a
// viewer can tell a live screen from the last one a door left.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zuro {

class ScreenFile {
 public:
  // Opens or creates the file (a regular file only), makes it at least 4000 bytes long
  // with disk blocks behind all of them, and maps its first 4000. Null, with the reason
  // in error, when that cannot be done (a full disk among others).
  static std::unique_ptr<ScreenFile> Open(const std::string& path, std::string* error = nullptr);
  ~ScreenFile();
  ScreenFile(const ScreenFile&) = delete;
  ScreenFile& operator=(const ScreenFile&) = delete;

  uint8_t* Memory() const { return memory_; }

 private:
  ScreenFile(uint8_t* memory, int fd) : memory_(memory), fd_(fd) {}
  uint8_t* memory_;
  int fd_;  // holds the lock
};

// True while some door has the screen file open on fd's file as its live screen.
bool ScreenFileInUse(int fd);

}  // namespace zuro
