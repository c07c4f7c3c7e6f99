#include "platform/share_locks.h"
#include "platform/random.h"
#include "platform/system_call.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zuro {

namespace {

static_assert(sizeof(off_t) == 8, "the locks live far beyond any record, at 64-bit offsets");

// ---- where the locks lie ----------------------------------------------------------------
//
// Regions far beyond the end of any real file, so they never meet the record locks other
// programs may take on the data itself:
//   readers   every open for reading holds a read lock over the whole region; an open
//             that denies reading and may write holds a write lock on one byte of it,
//             which meets every reader's lock;
//   writers   every open for writing holds a write lock on one byte of its own, picked at
//             random, so writers never meet each other; an open that denies writing holds
//             a lock over the whole region, which meets every writer's byte (a read lock
//             when it only reads, so that two readers denying writes never meet);
//   marks     an open that denies reading but may only read cannot take a write lock: it
//             marks itself here with a read lock on a byte of its own, and readers look for
//             such marks (and it for readers) by asking, the one conflict that two read
//             locks cannot carry;
//   appends   the one byte appenders take in turn for each line.
// Every conflict but the last kind is a lock the lock manager refuses, which on a network
// file system is the server: no machine answers for another from what it has cached.
constexpr off_t kRegionBase = off_t{1} << 62;
constexpr off_t kRegionWidth = off_t{1} << 40;
enum Region { kReaders = 0, kWriters = 1, kMarks = 2, kAppends = 3 };

constexpr int kByteAttempts = 3;  // another's random byte is hit once in 2^40 tries

int SystemLockCall(int fd, int command, void* lock) {
  return fcntl(fd, command, static_cast<struct flock*>(lock));
}

struct Failure {
  std::string native;
  dev_t device = 0;
  std::string what;  // the system's words
};

constexpr const char* kSystemMountTable = "/proc/self/mountinfo";

struct ShareLockState {
  LockCall call = SystemLockCall;
  std::string mountTable = kSystemMountTable;
  std::vector<Failure> failures;
  std::vector<dev_t> locked;  // mounts where an open took all its locks
};

ShareLockState state;

// What a lock or a question about locks came to: clear (taken, or nobody in the way), held
// by another open, or failed for another reason.
enum class Got { Clear, Conflict, Failed };

bool IsConflict(int err) { return err == EAGAIN || err == EACCES; }

// The nearest of native and the directories above it that exists, with its status: a
// file not there yet (a log about to be made) lies on its directory's mount. Empty when
// none does.
std::string ExistingPlace(std::string_view native, struct stat& st) {
  std::string path(native);
  for (;;) {
    if (stat(path.c_str(), &st) == 0) return path;
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || path == "/") return {};
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

dev_t DeviceOf(std::string_view native) {
  struct stat st {};
  return ExistingPlace(native, st).empty() ? 0 : st.st_dev;
}

// Whether the locks of the file system at place (on device) might stay on this machine:
// only network file systems (NFS, SMB) can be mounted so, and only for those is the mount
// table read for their options. Those never lie on a block device: the system numbers
// their mounts as it numbers every file system without a device (major 0), so a file
// system with a device's number needs no further look. A table given for tests is
// always read.
bool MayLockOnlyHere(const std::string& place, dev_t device) {
  if (state.mountTable != kSystemMountTable) return true;
  if (major(device) != 0) return false;
  struct statfs fs {};
  if (place.empty() || statfs(place.c_str(), &fs) != 0) return true;
  constexpr unsigned long kNfs = 0x6969, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42, kSmb = 0x517B;
  const auto type = static_cast<unsigned long>(fs.f_type);
  return type == kNfs || type == kCifs || type == kSmb2 || type == kSmb;
}

void RememberFailure(std::string_view native, int err) {
  if (state.failures.size() >= 16) state.failures.erase(state.failures.begin());
  state.failures.push_back(Failure{std::string(native), DeviceOf(native), std::strerror(err)});
}

Got Lock(int fd, short type, off_t start, off_t length, std::string_view native) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (RetryOnEintr([&] { return state.call(fd, F_OFD_SETLK, &fl); }) == 0) return Got::Clear;
  if (IsConflict(errno)) return Got::Conflict;
  RememberFailure(native, errno);
  return Got::Failed;
}

off_t RegionStart(Region region) { return kRegionBase + region * kRegionWidth; }

Got LockWholeRegion(int fd, short type, Region region, std::string_view native) {
  return Lock(fd, type, RegionStart(region), kRegionWidth, native);
}

// A byte of the region of this open's own; a conflict on every try means the whole
// region is held against it.
Got LockOwnByte(int fd, short type, Region region, std::string_view native) {
  Got got = Got::Conflict;
  for (int attempt = 0; attempt < kByteAttempts && got == Got::Conflict; ++attempt) {
    off_t offset = static_cast<off_t>(RandomNumber() % static_cast<uint64_t>(kRegionWidth));
    got = Lock(fd, type, RegionStart(region) + offset, 1, native);
  }
  return got;
}

// Whether an open file description other than fd's holds a lock in the region.
Got HeldByAnother(int fd, Region region, std::string_view native) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = RegionStart(region);
  fl.l_len = kRegionWidth;
  if (RetryOnEintr([&] { return state.call(fd, F_OFD_GETLK, &fl); }) != 0) {
    RememberFailure(native, errno);
    return Got::Failed;
  }
  return fl.l_type == F_UNLCK ? Got::Clear : Got::Conflict;
}

uint16_t ShareError(Got got) { return got == Got::Clear ? 0 : 32; }

void Pause(long nanoseconds) {
  struct timespec wait {
    0, nanoseconds
  };
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

std::string Unescape(std::string_view text) {
  // The mount table writes blanks, tabs, newlines and backslashes as \ooo.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const char* d = text.data() + i + 1;
      if (d[0] >= '0' && d[0] <= '3' && d[1] >= '0' && d[1] <= '7' && d[2] >= '0' && d[2] <= '7') {
        out += static_cast<char>((d[0] - '0') * 64 + (d[1] - '0') * 8 + (d[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool HasOption(const std::string& options, std::string_view option) {
  size_t i = 0;
  while (i <= options.size()) {
    size_t end = options.find(',', i);
    if (end == std::string::npos) end = options.size();
    if (std::string_view(options).substr(i, end - i) == option) return true;
    i = end + 1;
  }
  return false;
}

bool IsUnder(const std::string& path, const std::string& mountPoint) {
  if (mountPoint == "/") return true;
  return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The mount of a native path: the entry of its device whose mount point holds the path
// best (a device mounted twice, by a bind mount, has one entry for each place).
// Read with stdio, not a C++ file stream: a stream would link the C++ locales into the
// doors, whose tables the loader relocates and whose pages the door touches at every start.
bool FindMount(std::string_view native, dev_t device, MountEntry& found) {
  FILE* table = std::fopen(state.mountTable.c_str(), "re");
  std::string resolved(native);
  if (char* real = realpath(resolved.c_str(), nullptr)) {
    resolved = real;
    free(real);
  }
  bool any = false;
  std::string line;
  char* raw = nullptr;
  size_t capacity = 0;
  for (ssize_t got; table != nullptr && (got = getline(&raw, &capacity, table)) >= 0;) {
    line.assign(raw, static_cast<size_t>(got));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    unsigned major = 0, minor = 0;
    MountEntry entry;
    if (!ParseMountInfoLine(line, major, minor, entry)) continue;
    if (makedev(major, minor) != device) continue;
    bool better = !any || (IsUnder(resolved, entry.mountPoint) &&
                           (!IsUnder(resolved, found.mountPoint) ||
                            entry.mountPoint.size() > found.mountPoint.size()));
    if (better) found = entry;
    any = true;
  }
  free(raw);
  if (table != nullptr) std::fclose(table);
  return any;
}

}  // namespace

// ---- sharing ----------------------------------------------------------------------------

uint16_t TakeShareLocks(int fd, const ShareIntent& intent, std::string_view native) {
  const bool writable = intent.writes;
  constexpr short kRead = F_RDLCK, kWrite = F_WRLCK;
  struct Take {
    bool whole = false, own = false;  // the whole region, or a byte of its own
    short type = kRead;
  };
  // The readers' region. An open that reads and denies reading, and may write, holds a
  // write lock over the whole region: it meets exactly what its read lock and its own
  // byte would meet apart (every reader, and every other open that denies reading, which
  // its read lock meets), and every later open meets it where it would have met those.
  Take readers, writers;
  if (intent.reads)
    readers = {true, false, intent.deniesRead && writable ? kWrite : kRead};
  else if (intent.deniesRead && writable)
    readers = {false, true, kWrite};
  // Writing and denying it in one open: a write lock over the writers' region serves as
  // both (a byte of its own would only merge into it).
  if (intent.deniesWrite)
    writers = {true, false, writable ? kWrite : kRead};
  else if (intent.writes)
    writers = {false, true, kWrite};
  if (readers.whole && writers.whole && readers.type == writers.type) {
    // The two regions lie side by side: one lock over both is the two locks.
    if (Got got = Lock(fd, readers.type, RegionStart(kReaders), 2 * kRegionWidth, native);
        got != Got::Clear)
      return ShareError(got);
  } else {
    for (auto [take, region] : {std::pair{readers, kReaders}, std::pair{writers, kWriters}}) {
      Got got = Got::Clear;
      if (take.whole) got = LockWholeRegion(fd, take.type, region, native);
      if (take.own) got = LockOwnByte(fd, take.type, region, native);
      if (got != Got::Clear) return ShareError(got);
    }
  }
  // An open that denies reading but may only read cannot take a write lock: it marks
  // itself.
  if (intent.deniesRead && !writable)
    if (Got got = LockOwnByte(fd, F_RDLCK, kMarks, native); got != Got::Clear)
      return ShareError(got);
  // The asking comes after all the locking: of two such opens racing each other, at least
  // one sees the other, so both may be refused but never both admitted.
  if (intent.deniesRead && !writable)
    if (Got got = HeldByAnother(fd, kReaders, native); got != Got::Clear) return ShareError(got);
  if (intent.reads)
    if (Got got = HeldByAnother(fd, kMarks, native); got != Got::Clear) return ShareError(got);
  return 0;
}

// ---- appending --------------------------------------------------------------------------

uint16_t AppendUnderLock(int fd, const void* data, size_t size, std::string_view native) {
  // Another node holds the byte only for the moment its own line takes; a node that
  // cannot have it within a few seconds gives the line up rather than the door's time.
  constexpr long kFirstWait = 1'000'000, kLongestWait = 64'000'000;
  constexpr long kPatience = 3'000'000'000;
  Got got = Got::Conflict;
  long waited = 0;
  for (long wait = kFirstWait;; wait = std::min(wait * 2, kLongestWait)) {
    got = Lock(fd, F_WRLCK, RegionStart(kAppends), 1, native);
    if (got != Got::Conflict || waited >= kPatience) break;
    Pause(wait);
    waited += wait;
  }
  if (got != Got::Clear) return 32;
  // The end as the file has it now: on a network file system the lock made this
  // machine forget the size it had cached.
  uint16_t result = 0;
  if (lseek(fd, 0, SEEK_END) < 0) result = 25;
  auto* in = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (result == 0 && done < size) {
    ssize_t n = RetryOnEintr([&] { return ::write(fd, in + done, size - done); });
    if (n <= 0) {
      result = n < 0 && errno == EBADF ? 5 : 101;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Letting go sends the line to the server first, so the next node's end is past it.
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = RegionStart(kAppends);
  fl.l_len = 1;
  RetryOnEintr([&] { return state.call(fd, F_OFD_SETLK, &fl); });
  return result;
}

// ---- the mounts -------------------------------------------------------------------------

bool ParseMountInfoLine(std::string_view line, unsigned& major, unsigned& minor,
                        MountEntry& entry) {
  // id parent major:minor root mount-point options [optional...] - type source super-options
  std::vector<std::string_view> f = Fields(line);
  if (f.size() < 10) return false;
  size_t dash = 6;
  while (dash < f.size() && f[dash] != "-") ++dash;
  if (dash + 3 >= f.size()) return false;
  std::string devText(f[2]);
  size_t colon = devText.find(':');
  if (colon == std::string::npos) return false;
  char* end = nullptr;
  unsigned long ma = std::strtoul(devText.c_str(), &end, 10);
  if (end != devText.c_str() + colon) return false;
  unsigned long mi = std::strtoul(devText.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || colon + 1 == devText.size()) return false;
  major = static_cast<unsigned>(ma);
  minor = static_cast<unsigned>(mi);
  entry.mountPoint = Unescape(f[4]);
  entry.type = Unescape(f[dash + 1]);
  entry.source = Unescape(f[dash + 2]);
  entry.options = std::string(f[5]) + "," + std::string(f[dash + 3]);
  return true;
}

std::string LocksStayLocalBecause(const MountEntry& entry) {
  const std::string& t = entry.type;
  if (t == "nfs" || t == "nfs4") {
    for (const char* option : {"local_lock=all", "local_lock=posix", "nolock"})
      if (HasOption(entry.options, option)) return option;
  }
  if (t == "cifs" || t == "smb3") {
    if (HasOption(entry.options, "nobrl")) return "nobrl";
  }
  return {};
}

std::string MountName(const MountEntry& entry) {
  return entry.mountPoint + " (" + entry.type + " " + entry.source + ")";
}

std::vector<std::string> LockingTrouble(const std::vector<std::string>& nativePaths) {
  std::vector<SharedPlace> places;
  for (const std::string& native : nativePaths) places.push_back(SharedPlace{native, 0, false});
  return LockingTroubleAt(places);
}

std::vector<std::string> LockingTroubleAt(const std::vector<SharedPlace>& places) {
  std::vector<std::string> lines;
  std::vector<dev_t> seen;
  for (const SharedPlace& given : places) {
    const std::string& native = given.native;
    struct stat st {};
    // An entry already looked at lies where that look found it: on its own device.
    const std::string place = given.deviceKnown ? native : ExistingPlace(native, st);
    const dev_t device =
        given.deviceKnown ? static_cast<dev_t>(given.device) : place.empty() ? 0 : st.st_dev;
    bool known = false;
    for (dev_t d : seen) known = known || d == device;
    if (known) continue;
    seen.push_back(device);
    bool failed = false;
    for (const Failure& f : state.failures) failed = failed || f.device == device;
    if (!failed && !MayLockOnlyHere(place, device)) continue;  // nothing to tell of this mount
    MountEntry mount;
    bool found = FindMount(native, device, mount);
    std::string name = found ? MountName(mount) : "the mount of " + native;
    if (std::string why = found ? LocksStayLocalBecause(mount) : ""; !why.empty()) {
      lines.push_back("the host's files on " + name + " are locked on this machine only (" + why +
                      "): nodes on other machines are not kept out of them");
      continue;
    }
    for (const Failure& f : state.failures) {
      if (f.device != device) continue;
      lines.push_back("the host's files on " + name + " cannot be locked (" + f.what +
                      "): every file the nodes share there is refused");
      break;
    }
  }
  return lines;
}

void NoteLocksTakenOn(uint64_t device) {
  for (dev_t d : state.locked)
    if (d == device) return;
  if (state.locked.size() < 16) state.locked.push_back(static_cast<dev_t>(device));
}

bool LocksTakenOnMountOf(std::string_view native) {
  return LocksTakenOnMountOf(SharedPlace{std::string(native), 0, false});
}

bool LocksTakenOnMountOf(const SharedPlace& place) {
  dev_t device = static_cast<dev_t>(place.device);
  if (!place.deviceKnown) {
    struct stat st {};
    if (ExistingPlace(place.native, st).empty()) return false;
    device = st.st_dev;
  }
  for (dev_t d : state.locked)
    if (d == device) return true;
  return false;
}

std::string LockFailureText(std::string_view native) {
  for (auto it = state.failures.rbegin(); it != state.failures.rend(); ++it) {
    if (it->native != native) continue;
    MountEntry mount;
    std::string name =
        FindMount(native, it->device, mount) ? MountName(mount) : "the mount of " + it->native;
    return "its sharing locks could not be taken on " + name + ": " + it->what;
  }
  return {};
}

void SetLockCallForTest(LockCall call) { state.call = call ? call : SystemLockCall; }

void SetMountTableForTest(std::string path) {
  state.mountTable = path.empty() ? kSystemMountTable : std::move(path);
}

void ResetShareLocks() { state = ShareLockState{}; }

}  // namespace zuro
