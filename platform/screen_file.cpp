#include "platform/screen_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/console.h"
#include "platform/system_call.h"

namespace zuro {

namespace {

void Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
}

}  // namespace

std::unique_ptr<ScreenFile> ScreenFile::Open(const std::string& path, std::string* error) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    Fail(error, "no file name");
    return nullptr;
  }
  int fd = RetryOnEintr(
      [&] { return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644); });
  if (fd < 0) {
    Fail(error, std::string(strerror(errno)));
    return nullptr;
  }
  struct stat st {};
  if (RetryOnEintr([&] { return fstat(fd, &st); }) != 0 || !S_ISREG(st.st_mode)) {
    // A device or a pipe under that name is not ours to map or to grow.
    Fail(error, "not a regular file");
    close(fd);
    return nullptr;
  }
  // Every block behind the mapping is taken now, also for a file that is already long
  // enough but sparse: on a full disk a store into a page without one kills the process
  // (SIGBUS), and the node would die before the call began. A short file grows to 4000
  // bytes; a longer one keeps its length and contents.
  int allocated;
  do {
    allocated = posix_fallocate(fd, 0, kScreenBytes);
  } while (allocated == EINTR);
  if (allocated != 0) {
    Fail(error, std::string(strerror(allocated)));
    close(fd);
    return nullptr;
  }
  void* memory = mmap(nullptr, kScreenBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    Fail(error, std::string(strerror(errno)));
    close(fd);
    return nullptr;
  }
  // A viewer's sign that the screen is live; without it the screen still works.
  struct flock live {};
  live.l_type = F_RDLCK;
  live.l_whence = SEEK_SET;
  RetryOnEintr([&] { return fcntl(fd, F_OFD_SETLK, &live); });
  return std::unique_ptr<ScreenFile>(new ScreenFile(static_cast<uint8_t*>(memory), fd));
}

ScreenFile::~ScreenFile() {
  // The console must never be left writing into a mapping that is gone.
  if (ScreenMemory() == memory_) UseScreenMemory(nullptr);
  munmap(memory_, kScreenBytes);
  close(fd_);
}

bool ScreenFileInUse(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (RetryOnEintr([&] { return fcntl(fd, F_OFD_GETLK, &probe); }) != 0) return false;
  return probe.l_type != F_UNLCK;
}

}  // namespace zuro
