// A file system with no free block left, for the cases that must see a full disk for
// real: a one-page tmpfs, filled, mounted in a private mount namespace of the calling
// process, so nothing outside the test ever sees it. Call it in a child process of the
// test; it needs root or unprivileged user namespaces.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zuro::test {

inline bool WriteSmallFile(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// A new mount namespace of our own: directly as root, else inside a user namespace in
// which the caller is root.
inline bool PrivateMounts() {
  if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0) return true;
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  WriteSmallFile("/proc/self/setgroups", "deny");
  return WriteSmallFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         WriteSmallFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// Mounts the full file system on dir (an existing directory). False when this machine
// does not allow it, so the case can say it was not run.
inline bool MountFullFileSystem(const std::string& dir) {
  if (!PrivateMounts()) return false;
  // Nothing mounted here may reach the test's own namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4096,mode=0777") != 0) return false;
  int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  char block[512] = {};
  ssize_t n;
  while ((n = write(fd, block, sizeof block)) > 0 || (n < 0 && errno == EINTR)) {
  }
  bool full = n < 0 && errno == ENOSPC;
  close(fd);
  return full;
}

}  // namespace zuro::test
