// DOS files and directories on a Linux host. The kit names files the way the BBS host
// does (C:\RA\CONFIG.RA, \srv\bbs\NODE1\); this layer translates at the system call:
//  - drive letters come from ZURO_DRIVES ("C=/srv/bbs;D=/mnt/files"); an unmapped drive
//    does not exist; a path without a drive is a native path;
//  - "\" and "/" both separate; every component is matched without regard to letter case
//    (exact match first); a created file keeps the spelling it was given;
//  - directories are reported back in DOS form, with the drive letter of the mapped root
//    they lie under; a native path outside every mapped root comes back with backslashes
//    ("\srv\bbs\NODE1"), which this layer reads back as the native path, so the kit can
//    cut it at its last backslash or append names to it;
//  - sharing modes hold between processes and between two opens in one process, on one
//    machine and across machines sharing the host tree: every open records its access
//    and its denials with open-file-description locks (platform/share_locks.h), so two
//    nodes of one host cannot corrupt each other's records; a conflicting open fails with
//    error 32 (deny-all refuses every other open, deny-write every other writer, and an
//    open is refused whose own denial an earlier open already breaks), and so does an
//    open whose locks cannot be taken at all.
// Failures carry DOS error numbers; where the kit turns one into a run-time fault the
// number becomes the fault number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/share_locks.h"

namespace zuro {

namespace doserr {
inline constexpr uint16_t kOk = 0;
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kSeekError = 25;
inline constexpr uint16_t kSharingViolation = 32;
inline constexpr uint16_t kDiskRead = 100;
inline constexpr uint16_t kDiskWrite = 101;  // also a short write: the disk is full
inline constexpr uint16_t kFileNotOpen = 103;
inline constexpr uint16_t kInvalidNumber = 106;
}  // namespace doserr

enum class DosAccess : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };
enum class DosShare : uint8_t { Compatibility, DenyAll, DenyWrite, DenyRead, DenyNone };

// An open DOS file handle; closed when it goes out of scope.
class DosFile {
 public:
  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  ~DosFile();

  bool IsOpen() const { return fd_ >= 0; }
  // Reads up to size bytes; got is what was read (short only at the end of the file).
  uint16_t Read(void* data, size_t size, size_t& got);
  // Writes all bytes or fails (a short write is error 101). On a file opened by DosAppend
  // the bytes go to the end of the file as one piece, under a lock that every node
  // appending to it takes in turn (error 32 when it cannot be had).
  uint16_t Write(const void* data, size_t size);
  uint16_t Seek(uint64_t position);
  uint16_t Size(uint64_t& size);
  uint16_t Close();

  // Text-file reading: one byte, or -1 at the end of the file.
  int ReadByte();
  // One line without its line end (CR LF, LF or CR); at most maxLength bytes are kept,
  // the rest of the line is skipped. False at the end of the file. A last line without a
  // line end is still a line.
  bool ReadLine(std::string& line, size_t maxLength = 255);
  bool AtEof();
  // The error that ended the text routines' reading early (0 when it was the end of the
  // file): a read failure on an open file is a run-time fault for the kit, not an end.
  uint16_t LastError() const { return lastError_; }

  // The descriptor, for questions about the file itself (fstat); its offset may lag a
  // Seek until the next read or write.
  int NativeHandle() const { return fd_; }

  // What the open found the file to be (every open looks at it anyway): its device and
  // inode, which name it whatever name found it, and its size then. No system call,
  // except for a file over a descriptor opened elsewhere, which is asked. False when the
  // file is not open or cannot be asked.
  struct Status {
    uint64_t device = 0, inode = 0, size = 0;
  };
  bool StatusAtOpen(Status& status);

  // For tests: a file over a descriptor opened elsewhere, which it then owns (the read end
  // of a pipe: the opens above never give a file that can keep a reader waiting).
  static DosFile OverDescriptor(int fd) {
    DosFile file;
    file.Adopt(fd);
    return file;
  }

 private:
  friend uint16_t DosOpen(std::string_view, DosAccess, DosShare, DosFile&);
  friend uint16_t DosCreate(std::string_view, DosFile&);
  friend uint16_t DosAppend(std::string_view, DosFile&);
  int fd_ = -1;
  // Read-ahead for the text routines.
  std::string pending_;
  size_t pendingPos_ = 0;
  bool eof_ = false;
  uint16_t lastError_ = 0;
  // The native path of a file opened for appending, whose writes go to its end under the
  // append lock; empty for every other file.
  std::string appendPath_;
  // Where the next read or write begins when a Seek has not yet moved the descriptor
  // (-1: it has): a binary read there is one pread, so the record readers' seek-then-read
  // costs one system call, not two.
  int64_t seekTo_ = -1;
  Status opened_{};
  bool openedKnown_ = false;
  bool FillPending();
  void ApplySeek();
  int PeekByte();
  // Gives back read-ahead the text routines took but did not use, so that a write, a
  // seek or a binary read carries on from where the caller thinks the file is.
  void DropReadAhead();
  void Adopt(int fd);
  void Adopt(int fd, const Status& opened);
};

// Opens an existing file. Only a regular file opens: a FIFO, a device or a directory in
// its place is refused at once (access denied), so no open and no read can block.
uint16_t DosOpen(std::string_view path, DosAccess access, DosShare share, DosFile& file);
// Creates the file, or empties it when it exists (kept under its existing spelling).
uint16_t DosCreate(std::string_view path, DosFile& file);
// Opens for appending at the end; creates it when missing.
uint16_t DosAppend(std::string_view path, DosFile& file);
uint16_t DosErase(std::string_view path);
// The same erase, for a file that is most likely in no spelling at all (a file left over
// from an earlier run, say): the same entry goes, found with fewer looks when none is there.
uint16_t DosEraseLikelyAbsent(std::string_view path);
// The same open, for a file that is most likely in no spelling at all (a status file the
// host writes only when asked to): the same file opens, found with fewer looks when none is.
uint16_t DosOpenLikelyAbsent(std::string_view path, DosAccess access, DosShare share,
                             DosFile& file);
// Search by name (no wildcards: "*" and "?" are ordinary characters): the actual name of
// the file (its last component, as spelt on disk) when it exists. Directories are not
// found.
std::optional<std::string> DosFindFile(std::string_view path);
bool DosFileExists(std::string_view path);

// The native path a DOS path names, resolving the case of existing components.
// Empty when the drive is not mapped.
std::string DosToNative(std::string_view path);
// The same native path, with the device of the file system its entry lies on as the look
// that found the entry saw it, for a caller that asks about the mount: known only when the
// path names an existing entry and that look told it (else the caller asks itself).
SharedPlace DosToSharedPlace(std::string_view path);
// The DOS form of a native absolute path (drive letter of the mapped root it lies under;
// the native path itself, with backslashes, when no mapped root holds it).
std::string NativeToDos(std::string_view nativePath);

// The current directory as the system reports it ("C:\BBS\NODE1", "C:\" at a root).
std::string DosGetCurrentDir();
uint16_t DosChangeDir(std::string_view path);
// Full path of a relative or absolute name, in DOS form, worked out from the text as DOS
// does (the disk is not looked at; the spelling given is kept; ".." stops at a root).
std::string DosFullPath(std::string_view path);
// The running program's own path, in DOS form.
std::string DosProgramPath();

// For tests: forget the cached drive map, so ZURO_DRIVES is read again, and the
// directory listings kept for names spelt in another case.
void ReloadDriveMap();

// What the sysop is told when a host file is not where the door looked.
// The entries of ZURO_DRIVES that map nothing or not what they seem (no "=", no single
// letter, no directory, a letter given twice, a directory that does not exist).
std::vector<std::string> DriveMapProblems();
// ZURO_DRIVES="C=/srv/bbs" as set (or "ZURO_DRIVES is not set"), then its problems.
std::string DriveMapReport();
// Where a DOS path leads: "native /srv/bbs/RA", or "drive D: is not mapped".
std::string DosWhere(std::string_view path);
// A DOS error number in the system's words ("No such file or directory").
std::string DosErrorText(uint16_t error);
// The same for an open of path that failed: a refusal because the file's locks could not
// be taken says so, naming the mount, rather than blaming another program.
std::string DosErrorTextFor(std::string_view path, uint16_t error);

}  // namespace zuro
