#include "platform/dos_files.h"

namespace zuro {

// Not built yet.
DosFile::DosFile(DosFile&& other) noexcept { *this = std::move(other); }
DosFile& DosFile::operator=(DosFile&& other) noexcept {
  fd_ = other.fd_;
  other.fd_ = -1;
  return *this;
}
DosFile::~DosFile() {}
uint16_t DosFile::Read(void*, size_t, size_t& got) { got = 0; return doserr::kFileNotOpen; }
uint16_t DosFile::Write(const void*, size_t) { return doserr::kFileNotOpen; }
uint16_t DosFile::Seek(uint64_t) { return doserr::kFileNotOpen; }
uint16_t DosFile::Size(uint64_t& size) { size = 0; return doserr::kFileNotOpen; }
uint16_t DosFile::Close() { return doserr::kFileNotOpen; }
int DosFile::ReadByte() { return -1; }
bool DosFile::ReadLine(std::string&, size_t) { return false; }
bool DosFile::AtEof() { return true; }
bool DosFile::FillPending() { return false; }
uint16_t DosOpen(std::string_view, DosAccess, DosShare, DosFile&) { return doserr::kFileNotFound; }
uint16_t DosCreate(std::string_view, DosFile&) { return doserr::kPathNotFound; }
uint16_t DosAppend(std::string_view, DosFile&) { return doserr::kPathNotFound; }
uint16_t DosErase(std::string_view) { return doserr::kFileNotFound; }
std::optional<std::string> DosFindFile(std::string_view) { return std::nullopt; }
bool DosFileExists(std::string_view) { return false; }
std::string DosToNative(std::string_view) { return {}; }
std::string NativeToDos(std::string_view) { return {}; }
std::string DosGetCurrentDir() { return {}; }
uint16_t DosChangeDir(std::string_view) { return doserr::kPathNotFound; }
std::string DosFullPath(std::string_view) { return {}; }
std::string DosProgramPath() { return {}; }
void ReloadDriveMap() {}

}  // namespace zuro
