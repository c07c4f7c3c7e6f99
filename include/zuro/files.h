// Files with DOS sharing modes, which hold between the door processes of every node: a
// door that shares a file with its copies on other nodes opens it so that no node ever
// reads half of another's write. Paths are in the host's DOS form ("C:\DOORS\X.TXT",
// DoorDir() + name) or native ("/srv/bbs/x.txt"). Every call gives 0 or a DOS error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zuro::kit {

inline constexpr uint16_t kFileOk = 0;
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kAccessDenied = 5;
// Another open's sharing mode refuses this one: another node has the file; try again.
inline constexpr uint16_t kSharingViolation = 32;

enum class Access : uint8_t { Read, Write, ReadWrite };
// What this open refuses others while it lasts.
enum class Share : uint8_t { Compatibility, DenyAll, DenyWrite, DenyRead, DenyNone };

// An open file; closed when it goes out of scope.
class File {
 public:
  File();
  ~File();
  File(File&&) noexcept;
  File& operator=(File&&) noexcept;

  // An existing file.
  uint16_t Open(std::string_view path, Access access, Share share);
  // Created when missing, else emptied.
  uint16_t Create(std::string_view path);
  // For writing at the end, created when missing and never emptied: every write lands
  // after what is there, whoever else appends at the same time.
  uint16_t Append(std::string_view path);
  bool IsOpen() const;
  // Up to size bytes; got is what was read (short only at the end).
  uint16_t Read(void* data, size_t size, size_t& got);
  // All of bytes, in one write, or an error.
  uint16_t Write(std::string_view bytes);
  uint16_t Seek(uint64_t position);
  uint16_t Size(uint64_t& size);
  // One line without its line end (CR LF, LF or CR), at most maxLength bytes kept (the
  // rest of the line skipped). False at the end or on an error (LastError).
  bool ReadLine(std::string& line, size_t maxLength = 255);
  uint16_t LastError() const;
  uint16_t Close();

  struct Handle;  // the kit's own; a File moved from has none and acts as closed

 private:
  std::unique_ptr<Handle> handle_;
};

bool FileExists(std::string_view path);
uint16_t EraseFile(std::string_view path);
// The error in words, for the log.
std::string FileErrorText(uint16_t error);

}  // namespace zuro::kit
