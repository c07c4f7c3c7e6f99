#include "platform/dos_files.h"
#include "platform/share_locks.h"
#include "platform/system_call.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace zuro {

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// "." stays, ".." climbs one level but never above the root, as on DOS. Every host file's
// name goes through here, often more than once, so the parts go straight onto the list.
void Apply(std::vector<std::string>& components, std::string_view relative) {
  size_t i = 0;
  while (i < relative.size()) {
    while (i < relative.size() && IsSep(relative[i])) ++i;
    const size_t start = i;
    while (i < relative.size() && !IsSep(relative[i])) ++i;
    if (i == start) continue;
    const std::string_view part = relative.substr(start, i - start);
    if (part == ".") continue;
    if (part == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    if (components.empty()) components.reserve(12);  // as deep as a node's tree goes
    components.emplace_back(part);
  }
}

// root, then components [first, last) below it, each after one '/'.
template <typename It>
std::string Join(const std::string& root, It first, It last) {
  size_t length = root.size() + 1;
  for (It it = first; it != last; ++it) length += it->size() + 1;
  std::string out;
  out.reserve(length);
  out = root;
  for (It it = first; it != last; ++it) {
    if (out.empty() || out.back() != '/') out += '/';
    out += *it;
  }
  return out.empty() ? "/" : out;
}

std::string Join(const std::string& root, const std::vector<std::string>& components) {
  return Join(root, components.begin(), components.end());
}

// One name in the directory dir.
std::string Join(const std::string& dir, std::string_view name) {
  const std::string_view one[] = {name};
  return Join(dir, std::begin(one), std::end(one));
}

std::string CurrentNativeDir() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// Whether an absolute native path is root or lies under it.
bool LiesUnder(std::string_view path, std::string_view root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// The part of an absolute native path below root ("" for root itself), or nothing when
// the path does not lie under it.
std::optional<std::string> Below(const std::string& path, const std::string& root) {
  if (!LiesUnder(path, root)) return std::nullopt;
  if (root == "/") return path.substr(1);
  return path.size() == root.size() ? std::string() : path.substr(root.size() + 1);
}

// ---- the drive map --------------------------------------------------------------------

struct DriveMap {
  bool loaded = false;
  std::array<std::string, 26> roots;  // canonical native directory, empty when unmapped
  std::vector<std::string> problems;  // entries that map nothing, or not what they say
};

DriveMap driveMap;

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return std::string(text.substr(b, e - b));
}

std::string CanonicalRoot(const std::string& given) {
  std::vector<std::string> parts;
  if (given[0] != '/') Apply(parts, CurrentNativeDir());
  Apply(parts, given);
  std::string lexical = Join("", parts);
  // A root reached through a symbolic link is stored as the directory it leads to, so
  // that the current directory (which the system reports resolved) is found under it.
  // The current directory and every directory above it are already resolved: a root
  // among them (a node's directory, the host's tree above it) is taken as it is.
  if (LiesUnder(CurrentNativeDir(), lexical)) return lexical;
  if (char* real = realpath(lexical.c_str(), nullptr)) {
    std::string resolved(real);
    free(real);
    return resolved;
  }
  return lexical;
}

DriveMap& Drives() {
  if (driveMap.loaded) return driveMap;
  driveMap = DriveMap{};
  driveMap.loaded = true;
  const char* setting = getenv("ZURO_DRIVES");
  std::string_view text = setting ? setting : "";
  // A mistyped entry maps nothing; it is kept as a problem for the sysop's report rather
  // than dropped without a word ("C:/srv/bbs" looks right and maps no drive at all).
  auto problem = [](const std::string& entry, const std::string& what) {
    driveMap.problems.push_back("entry \"" + entry + "\" " + what);
  };
  while (!text.empty()) {
    size_t end = text.find(';');
    std::string entry = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (entry.empty()) continue;  // ";;" and a trailing ";" are harmless
    size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      problem(entry, "is not LETTER=DIRECTORY");
      continue;
    }
    std::string letter = Trim(std::string_view(entry).substr(0, eq));
    std::string path = Trim(std::string_view(entry).substr(eq + 1));
    char upper = letter.size() == 1 ? FoldCase(letter[0]) : '\0';
    if (upper < 'A' || upper > 'Z') {
      problem(entry, "does not begin with one drive letter");
      continue;
    }
    if (path.empty()) {
      problem(entry, "names no directory");
      continue;
    }
    std::string& root = driveMap.roots[static_cast<size_t>(upper - 'A')];
    if (!root.empty())
      problem(entry, "maps drive " + std::string(1, upper) + ": again; the last one counts");
    root = CanonicalRoot(path);
    struct stat st {};
    if (stat(root.c_str(), &st) != 0)
      problem(entry, "leads nowhere: " + root + ": " + std::strerror(errno));
    else if (!S_ISDIR(st.st_mode))
      problem(entry, "leads to " + root + ", which is not a directory");
  }
  return driveMap;
}

// ---- DOS path to native path ----------------------------------------------------------

struct Parsed {
  bool ok = false;                      // well-formed and on a mapped drive (or none)
  int drive = -1;                       // 0 for A:, -1 for a native path
  std::string root;                     // the native directory ".." cannot climb above
  std::vector<std::string> components;  // below root
  bool trailingSep = false;
};

// Works the path out from its text alone, the way DOS expands a name.
Parsed Parse(std::string_view path) {
  Parsed p;
  // A NUL would silently cut the name at the system call and open another file.
  if (path.find('\0') != std::string_view::npos) return p;
  std::string_view rest = path;
  bool hasDrive = path.size() >= 2 && path[1] == ':' &&
                  ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (hasDrive) {
    p.drive = FoldCase(path[0]) - 'A';
    rest = path.substr(2);
    p.root = Drives().roots[static_cast<size_t>(p.drive)];
    // "C:NAME" is relative to the drive's current directory: the process's own when it
    // lies on that drive, the drive's root otherwise.
    if (!p.root.empty() && (rest.empty() || !IsSep(rest[0]))) {
      if (auto below = Below(CurrentNativeDir(), p.root)) Apply(p.components, *below);
    }
  } else {
    p.root = "/";
    if (rest.empty() || !IsSep(rest[0])) Apply(p.components, CurrentNativeDir());
  }
  Apply(p.components, rest);
  p.trailingSep = !rest.empty() && IsSep(rest.back());
  p.ok = !p.root.empty();
  return p;
}

struct Located {
  bool ok = false;
  std::string native;
  bool exists = false;        // the whole path names something
  bool isDirectory = false;   // ... and that is a directory
  bool parentExists = false;  // every component but the last is an existing directory
  // The last component is known to be missing in every spelling, in a parent that the
  // path reaches as given and that could be searched.
  bool absent = false;
  // The device of the file system the entry lies on, when exists and the look that found
  // it (at the entry itself, followed when a link) gave it; 0 otherwise.
  dev_t device = 0;
  bool deviceKnown = false;
};

// The directory's own status, or false when native is no directory.
bool DirectoryStatus(const std::string& native, struct stat& st) {
  return RetryOnEintr([&] { return stat(native.c_str(), &st); }) == 0 && S_ISDIR(st.st_mode);
}

// What a directory held when it was last read, for the names spelt in another case than
// on disk: a run looks up many host files in the same few directories, and each miss of
// the exact spelling would read the whole directory again. A listing is used again only
// while the directory is the same one with the same modification time, which moves with
// every entry made, removed or renamed in it. One read while the directory had only just
// changed is not kept: a change in the same instant of the file system's clock would
// leave that time as it was.
struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed{};
  std::vector<std::string> names;
};

struct Listings {
  std::map<std::string, Listing> byDirectory;  // by native path
};

Listings listings;

constexpr int64_t kSettledNs = 100 * 1000 * 1000;  // well past any clock's step for file times

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// File systems that keep times in whole seconds (FAT in steps of two) give every change
// within those seconds the same time: a time without a fraction of a second is taken to be
// one of those, and a listing is kept only once the next such step has begun.
constexpr int64_t kSettledCoarseNs = 2100LL * 1000 * 1000;

// Whether a listing read now can be kept for a directory last changed at `changed`: long
// enough after it that any later change gets another time.
bool Settled(const timespec& changed) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t age = (static_cast<int64_t>(now.tv_sec) - changed.tv_sec) * 1000000000 +
                      (now.tv_nsec - changed.tv_nsec);
  return age >= (changed.tv_nsec == 0 ? kSettledCoarseNs : kSettledNs);
}

// The names in dir (without "." and ".."); false when it cannot be read. Read straight
// from the directory, which the caller has just looked at.
bool ReadNames(const std::string& dir, std::vector<std::string>& names) {
  int fd = RetryOnEintr(
      [&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK); });
  if (fd < 0) return false;
  names.clear();
  // A host directory holds a few dozen names: a page a call reads a hundred or so, and keeps
  // the buffer within the stack the start has touched already (a larger one reached into
  // fresh stack pages, a fault each, for the first bytes only).
  alignas(dirent64) char buffer[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = RetryOnEintr([&] { return getdents64(fd, buffer, sizeof buffer); });
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      std::string_view found = entry->d_name;
      if (found != "." && found != "..") names.emplace_back(found);
      at += entry->d_reclen;
    }
  }
  ::close(fd);
  return ok;
}

// The names dir holds (dirStatus as just read): the listing kept from an earlier read while
// the directory is unchanged, else read now, into read when it is not to be kept. Nothing
// when it cannot be read.
const std::vector<std::string>* NamesIn(const std::string& dir, const struct stat& dirStatus,
                                        std::vector<std::string>& read) {
  const std::vector<std::string>* names = nullptr;
  auto kept = listings.byDirectory.find(dir);
  if (kept != listings.byDirectory.end() && kept->second.device == dirStatus.st_dev &&
      kept->second.inode == dirStatus.st_ino && SameTime(kept->second.changed, dirStatus.st_mtim)) {
    names = &kept->second.names;
  } else {
    if (!ReadNames(dir, read)) return nullptr;
    if (Settled(dirStatus.st_mtim)) {
      Listing& l = listings.byDirectory[dir];
      l.device = dirStatus.st_dev;
      l.inode = dirStatus.st_ino;
      l.changed = dirStatus.st_mtim;
      l.names = std::move(read);
      names = &l.names;
    } else {
      if (kept != listings.byDirectory.end()) listings.byDirectory.erase(kept);
      names = &read;
    }
  }
  return names;
}

// The entry of dir whose name matches name without regard to case. When several do (a
// directory written from Linux may hold both), the lowest in byte order, so every node
// picks the same one. dirStatus is the directory's status as just read.
std::optional<std::string> ScanFor(const std::string& dir, const struct stat& dirStatus,
                                   const std::string& name) {
  std::vector<std::string> read;
  const std::vector<std::string>* names = NamesIn(dir, dirStatus, read);
  if (names == nullptr) return std::nullopt;
  std::optional<std::string> best;
  for (const std::string& found : *names)
    if (SameIgnoringCase(found, name) && (!best || found < *best)) best = found;
  return best;
}

std::string UpperCase(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = FoldCase(c);
  return upper;
}

// The spelling of want in the directory dir (which exists, with dirStatus), when its
// exact spelling is not there: the upper-case one, which is what a host's own tools write
// and the lowest in byte order of all the spellings that differ only in case (so exactly
// what a scan of the listing would pick), else what the listing holds. Fills st for an
// upper-case hit and clears it otherwise.
std::optional<std::string> OtherSpelling(const std::string& dir, const struct stat& dirStatus,
                                         const std::string& want, struct stat& st) {
  const std::string upper = UpperCase(want);
  if (upper != want && RetryOnEintr([&] { return lstat(Join(dir, std::string_view(upper)).c_str(), &st); }) == 0)
    return upper;
  st = {};
  return ScanFor(dir, dirStatus, want);
}

// What Locate found at the end: the entry, followed when it is a link.
void Found(Located& loc, const std::string& native, const struct stat& st, bool looked) {
  loc.native = native;
  loc.exists = true;
  loc.parentExists = true;
  if (looked && !S_ISLNK(st.st_mode)) {
    loc.isDirectory = S_ISDIR(st.st_mode);
    loc.device = st.st_dev;
    loc.deviceKnown = true;
    return;
  }
  struct stat followed {};
  const bool reached = RetryOnEintr([&] { return stat(native.c_str(), &followed); }) == 0;
  loc.isDirectory = reached && S_ISDIR(followed.st_mode);
  if (reached) {
    loc.device = followed.st_dev;
    loc.deviceKnown = true;
  }
}

// Parses the path and matches every component against the disk: the exact spelling
// first, then any spelling that differs only in case. Components that do not exist are
// kept as given, so a created file gets the name the kit wrote.
//
// Most host files are asked for by their exact spelling or lie, under upper-case names,
// in a directory asked for exactly: the whole path is looked at once first, then the last
// component in upper case, and only then component by component from the root.
//
// spellingsMissing: the caller has already found that neither the whole path nor its last
// component in upper case names anything (not even a link), so those looks are skipped.
Located Locate(const Parsed& p, bool spellingsMissing = false) {
  Located loc;
  if (!p.ok) return loc;
  loc.ok = true;
  if (!p.components.empty()) {
    const std::string whole = Join(p.root, p.components);
    struct stat st {};
    if (!spellingsMissing && RetryOnEintr([&] { return lstat(whole.c_str(), &st); }) == 0) {
      Found(loc, whole, st, true);
      return loc;
    }
    if (spellingsMissing || errno == ENOENT) {
      // Only the last component may be missing: its other spellings, in a parent that
      // every component but the last reaches exactly.
      const std::string& want = p.components.back();
      const std::string parent =
          Join(p.root, p.components.begin(), p.components.end() - 1);
      struct stat parentStatus {};
      const std::string upper = UpperCase(want);
      if (!spellingsMissing && upper != want) {
        const std::string upperPath = Join(parent, std::string_view(upper));
        if (RetryOnEintr([&] { return lstat(upperPath.c_str(), &st); }) == 0) {
          Found(loc, upperPath, st, true);
          return loc;
        }
      }
      if (DirectoryStatus(parent, parentStatus)) {
        if (auto actual = ScanFor(parent, parentStatus, want)) {
          Found(loc, Join(parent, std::string_view(*actual)), st, false);
        } else {
          loc.native = whole;
          loc.parentExists = true;
          // No spelling of it in a directory that was just read: an open would only
          // report it missing.
          loc.absent = spellingsMissing;
        }
        return loc;
      }
    }
  }
  std::string current = p.root;
  struct stat currentStatus {};
  bool currentIsDir = DirectoryStatus(current, currentStatus);
  if (p.components.empty()) {
    loc.native = current;
    loc.exists = loc.isDirectory = currentIsDir;
    loc.parentExists = true;
    loc.device = currentStatus.st_dev;
    loc.deviceKnown = currentIsDir;
    return loc;
  }
  for (size_t i = 0; i < p.components.size(); ++i) {
    const std::string& want = p.components[i];
    bool last = i + 1 == p.components.size();
    std::string next = Join(current, std::string_view(want));
    struct stat st {};
    // st: the entry itself, when it has the exact spelling or the upper-case one.
    bool looked = currentIsDir && RetryOnEintr([&] { return lstat(next.c_str(), &st); }) == 0;
    bool found = looked;
    if (!found && currentIsDir) {
      if (auto actual = OtherSpelling(current, currentStatus, want, st)) {
        next = Join(current, std::string_view(*actual));
        found = true;
        looked = st.st_mode != 0;
      }
    }
    if (!found) {
      loc.native = Join(current, p.components.begin() + static_cast<long>(i), p.components.end());
      loc.parentExists = last && currentIsDir;
      return loc;
    }
    current = next;
    // What lstat said stands unless the entry is a link, which is followed; a spelling the
    // scan found has not been looked at yet.
    if (looked && !S_ISLNK(st.st_mode)) {
      currentIsDir = S_ISDIR(st.st_mode);
      currentStatus = st;
    } else {
      currentIsDir = DirectoryStatus(current, currentStatus);
    }
    if (!last && !currentIsDir) {
      loc.native =
          Join(current, p.components.begin() + static_cast<long>(i) + 1, p.components.end());
      return loc;
    }
  }
  loc.native = current;
  loc.exists = true;
  loc.isDirectory = currentIsDir;
  loc.parentExists = true;
  return loc;
}

Located Locate(std::string_view path) { return Locate(Parse(path)); }

// ---- DOS error numbers ----------------------------------------------------------------

uint16_t OpenError(int err, bool parentExists) {
  switch (err) {
    case ENOENT: return parentExists ? doserr::kFileNotFound : doserr::kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return doserr::kPathNotFound;
    case EMFILE:
    case ENFILE: return doserr::kTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT: return doserr::kDiskWrite;
    default:  // EACCES, EPERM, EISDIR, EROFS, ETXTBSY, ...
      return doserr::kAccessDenied;
  }
}

uint16_t ReadError(int err) { return err == EBADF ? doserr::kAccessDenied : doserr::kDiskRead; }

uint16_t WriteError(int err) { return err == EBADF ? doserr::kAccessDenied : doserr::kDiskWrite; }

// ---- sharing modes --------------------------------------------------------------------

// Compatibility mode denies nothing: the kit's text files and the host's own programs
// open that way side by side.
ShareIntent SharingFor(DosAccess access, DosShare share) {
  ShareIntent s;
  s.reads = access != DosAccess::Write;
  s.writes = access != DosAccess::Read;
  s.deniesRead = share == DosShare::DenyAll || share == DosShare::DenyRead;
  s.deniesWrite = share == DosShare::DenyAll || share == DosShare::DenyWrite;
  return s;
}

void CloseFd(int fd) {
  // Never repeated: Linux has let go of the descriptor even when close reports EINTR.
  ::close(fd);
}

// A host file is a regular file. Anything else in its place (a FIFO, a device, a
// directory) cannot be opened: the open itself must not wait for a writer or a modem,
// and reads from it would wait without end, beyond signals and hang-ups.
int OpenWithoutWaiting(const std::string& native, int flags) {
  return RetryOnEintr(
      [&] { return ::open(native.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666); });
}

// A descriptor that an open gave, and what the file was then.
struct Opened {
  int fd = -1;
  DosFile::Status status;
};

uint16_t TakeOpened(int fd, int flags, const ShareIntent& sharing, const std::string& native,
                    Opened& out);

// Opens native with flags and applies the sharing; the descriptor or a DOS error.
uint16_t OpenNative(const Located& loc, int flags, const ShareIntent& sharing, Opened& out) {
  out = Opened{};
  int fd = OpenWithoutWaiting(loc.native, flags);
  if (fd < 0) return OpenError(errno, loc.parentExists);
  return TakeOpened(fd, flags, sharing, loc.native, out);
}

// Checks what the open of native (with flags) gave and applies the sharing.
uint16_t TakeOpened(int fd, int flags, const ShareIntent& sharing, const std::string& native,
                    Opened& out) {
  out = Opened{};
  // The status flags the open set that F_SETFL can change are O_APPEND and O_NONBLOCK:
  // the first is kept, the second goes.
  struct stat st {};
  if (RetryOnEintr([&] { return fstat(fd, &st); }) != 0 || !S_ISREG(st.st_mode) ||
      RetryOnEintr([&] { return fcntl(fd, F_SETFL, flags & O_APPEND); }) != 0) {
    CloseFd(fd);
    return doserr::kAccessDenied;
  }
  if (uint16_t err = TakeShareLocks(fd, sharing, native)) {
    CloseFd(fd);  // also gives up the locks already taken
    return err;
  }
  NoteLocksTakenOn(static_cast<uint64_t>(st.st_dev));
  out.fd = fd;
  out.status = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                static_cast<uint64_t>(st.st_size)};
  return doserr::kOk;
}

// Most host files are asked for in their exact spelling, or lie under the upper-case one
// in a directory asked for exactly. Opening those two spellings straight away, without
// following a link at the last step, costs one system call where a look (lstat) and then
// the open cost two, and meets the very entry the look would have found first: an entry
// that opens so is no link, and a look would have taken it as it is. A link there
// (ELOOP) or any failure but "no such entry" leaves the open to the look, as does an
// existing file that the flags would create anew. For an open that may create the file,
// flags must not hold O_CREAT: the caller creates it only after the look.
//
// Gives the descriptor (-1 when neither spelling opened) and the native path it opened;
// spellingsMissing is set when both spellings are known to name nothing at all.
int OpenLikelySpelling(const Parsed& p, int flags, std::string& native, bool& spellingsMissing) {
  spellingsMissing = false;
  if (!p.ok || p.components.empty()) return -1;
  native = Join(p.root, p.components);
  int fd = OpenWithoutWaiting(native, flags | O_NOFOLLOW);
  if (fd >= 0 || errno != ENOENT) return fd;
  const std::string& want = p.components.back();
  const std::string upper = UpperCase(want);
  if (upper != want) {
    std::string parent = native.substr(0, native.size() - want.size());
    native = parent + upper;
    fd = OpenWithoutWaiting(native, flags | O_NOFOLLOW);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  spellingsMissing = true;
  return -1;
}

}  // namespace

// ---- DosFile --------------------------------------------------------------------------

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      pending_(std::move(other.pending_)),
      pendingPos_(std::exchange(other.pendingPos_, 0)),
      eof_(std::exchange(other.eof_, false)),
      lastError_(std::exchange(other.lastError_, 0)),
      appendPath_(std::exchange(other.appendPath_, {})),
      seekTo_(std::exchange(other.seekTo_, -1)),
      opened_(std::exchange(other.opened_, {})),
      openedKnown_(std::exchange(other.openedKnown_, false)) {
  other.pending_.clear();
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) CloseFd(fd_);
    fd_ = std::exchange(other.fd_, -1);
    pending_ = std::move(other.pending_);
    other.pending_.clear();
    pendingPos_ = std::exchange(other.pendingPos_, 0);
    eof_ = std::exchange(other.eof_, false);
    lastError_ = std::exchange(other.lastError_, 0);
    appendPath_ = std::exchange(other.appendPath_, {});
    seekTo_ = std::exchange(other.seekTo_, -1);
    opened_ = std::exchange(other.opened_, {});
    openedKnown_ = std::exchange(other.openedKnown_, false);
  }
  return *this;
}

DosFile::~DosFile() {
  if (fd_ >= 0) CloseFd(fd_);
}

void DosFile::Adopt(int fd) {
  if (fd_ >= 0) CloseFd(fd_);
  fd_ = fd;
  pending_.clear();
  pendingPos_ = 0;
  eof_ = false;
  lastError_ = 0;
  appendPath_.clear();
  seekTo_ = -1;
  opened_ = {};
  openedKnown_ = false;
}

void DosFile::Adopt(int fd, const Status& opened) {
  Adopt(fd);
  opened_ = opened;
  openedKnown_ = fd >= 0;
}

bool DosFile::StatusAtOpen(Status& status) {
  status = {};
  if (fd_ < 0) return false;
  if (!openedKnown_) {
    struct stat st {};
    if (RetryOnEintr([&] { return fstat(fd_, &st); }) != 0) return false;
    opened_ = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
               static_cast<uint64_t>(st.st_size)};
    openedKnown_ = true;
  }
  status = opened_;
  return true;
}

void DosFile::ApplySeek() {
  if (seekTo_ >= 0 && fd_ >= 0) lseek(fd_, static_cast<off_t>(seekTo_), SEEK_SET);
  seekTo_ = -1;
}

void DosFile::DropReadAhead() {
  size_t unused = pending_.size() - pendingPos_;
  if (unused > 0 && fd_ >= 0) lseek(fd_, -static_cast<off_t>(unused), SEEK_CUR);
  pending_.clear();
  pendingPos_ = 0;
  eof_ = false;
}

uint16_t DosFile::Read(void* data, size_t size, size_t& got) {
  got = 0;
  if (fd_ < 0) return doserr::kFileNotOpen;
  auto* out = static_cast<uint8_t*>(data);
  size_t fromAhead = std::min(size, pending_.size() - pendingPos_);
  if (fromAhead > 0) {
    std::copy_n(pending_.data() + pendingPos_, fromAhead, out);
    pendingPos_ += fromAhead;
    got = fromAhead;
  }
  if (seekTo_ >= 0) {
    // Straight after a Seek (which drops the read-ahead): read there, and the next read
    // or write carries on after what this one got.
    while (got < size) {
      ssize_t n = RetryOnEintr([&] {
        return ::pread(fd_, out + got, size - got,
                       static_cast<off_t>(seekTo_) + static_cast<off_t>(got));
      });
      if (n < 0) return ReadError(errno);
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    seekTo_ += static_cast<int64_t>(got);
    return doserr::kOk;
  }
  while (got < size) {
    ssize_t n = RetryOnEintr([&] { return ::read(fd_, out + got, size - got); });
    if (n < 0) return ReadError(errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return doserr::kOk;
}

uint16_t DosFile::Write(const void* data, size_t size) {
  if (fd_ < 0) return doserr::kFileNotOpen;
  DropReadAhead();
  ApplySeek();
  // Nodes on other machines append to the same host files: O_APPEND alone would let
  // their lines land on one another's.
  if (!appendPath_.empty()) return AppendUnderLock(fd_, data, size, appendPath_);
  auto* in = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = RetryOnEintr([&] { return ::write(fd_, in + done, size - done); });
    if (n < 0) return WriteError(errno);
    if (n == 0) return doserr::kDiskWrite;  // nothing more fits: the disk is full
    done += static_cast<size_t>(n);
  }
  return doserr::kOk;
}

uint16_t DosFile::Seek(uint64_t position) {
  if (fd_ < 0) return doserr::kFileNotOpen;
  pending_.clear();
  pendingPos_ = 0;
  eof_ = false;
  if (position > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
    return doserr::kSeekError;
  // Any position in a regular file (the only kind that opens) is one lseek may go to;
  // the descriptor is moved when the next read or write needs it.
  seekTo_ = static_cast<int64_t>(position);
  return doserr::kOk;
}

uint16_t DosFile::Size(uint64_t& size) {
  size = 0;
  if (fd_ < 0) return doserr::kFileNotOpen;
  struct stat st {};
  if (RetryOnEintr([&] { return fstat(fd_, &st); }) != 0) return doserr::kInvalidHandle;
  size = static_cast<uint64_t>(st.st_size);
  return doserr::kOk;
}

uint16_t DosFile::Close() {
  if (fd_ < 0) return doserr::kFileNotOpen;
  int fd = std::exchange(fd_, -1);
  pending_.clear();
  pendingPos_ = 0;
  eof_ = false;
  seekTo_ = -1;
  opened_ = {};
  openedKnown_ = false;
  // Never repeated on EINTR: the descriptor is gone whatever close reports. A late write
  // error of a network file system shows up here and must not be lost.
  if (::close(fd) != 0 && errno != EINTR)
    return errno == EBADF ? doserr::kInvalidHandle : doserr::kDiskWrite;
  return doserr::kOk;
}

bool DosFile::FillPending() {
  if (fd_ < 0) {
    lastError_ = doserr::kFileNotOpen;
    return false;
  }
  if (eof_) return false;
  ApplySeek();
  constexpr size_t kChunk = 4096;
  pending_.resize(kChunk);
  pendingPos_ = 0;
  ssize_t n = RetryOnEintr([&] { return ::read(fd_, pending_.data(), kChunk); });
  if (n <= 0) {
    if (n < 0) lastError_ = ReadError(errno);
    pending_.clear();
    eof_ = true;
    return false;
  }
  pending_.resize(static_cast<size_t>(n));
  return true;
}

int DosFile::PeekByte() {
  if (pendingPos_ >= pending_.size() && !FillPending()) return -1;
  return static_cast<uint8_t>(pending_[pendingPos_]);
}

int DosFile::ReadByte() {
  int c = PeekByte();
  if (c >= 0) ++pendingPos_;
  return c;
}

bool DosFile::ReadLine(std::string& line, size_t maxLength) {
  line.clear();
  int c = ReadByte();
  if (c < 0) return false;
  while (c >= 0) {
    if (c == '\n') break;
    if (c == '\r') {
      if (PeekByte() == '\n') ++pendingPos_;
      break;
    }
    if (line.size() < maxLength) line.push_back(static_cast<char>(c));
    c = ReadByte();
  }
  return true;
}

bool DosFile::AtEof() { return PeekByte() < 0; }

// ---- opening, creating, erasing -------------------------------------------------------

uint16_t DosOpen(std::string_view path, DosAccess access, DosShare share, DosFile& file) {
  file.Adopt(-1);
  if (path.empty()) return doserr::kFileNotFound;
  const Parsed p = Parse(path);
  if (!p.ok) return doserr::kPathNotFound;
  int flags = access == DosAccess::Read ? O_RDONLY : access == DosAccess::Write ? O_WRONLY : O_RDWR;
  const ShareIntent sharing = SharingFor(access, share);
  Opened got;
  std::string opened;
  bool spellingsMissing = false;
  if (int direct = OpenLikelySpelling(p, flags, opened, spellingsMissing); direct >= 0) {
    if (uint16_t err = TakeOpened(direct, flags, sharing, opened, got)) return err;
    file.Adopt(got.fd, got.status);
    return doserr::kOk;
  }
  Located loc = Locate(p, spellingsMissing);
  if (loc.absent) return OpenError(ENOENT, true);
  if (uint16_t err = OpenNative(loc, flags, sharing, got)) return err;
  file.Adopt(got.fd, got.status);
  return doserr::kOk;
}

uint16_t DosCreate(std::string_view path, DosFile& file) {
  file.Adopt(-1);
  if (path.empty()) return doserr::kPathNotFound;
  Located loc = Locate(path);
  if (!loc.ok) return doserr::kPathNotFound;
  if (loc.isDirectory) return doserr::kAccessDenied;
  ShareIntent sharing = SharingFor(DosAccess::ReadWrite, DosShare::Compatibility);
  Opened got;
  // The file is emptied only once the sharing check passed: a create that another
  // node's deny-write open refuses must leave that node's record alone.
  uint16_t err = OpenNative(loc, O_RDWR | O_CREAT, sharing, got);
  if (err == doserr::kAccessDenied && !loc.isDirectory) {
    sharing.reads = false;  // a file we may write but not read
    err = OpenNative(loc, O_WRONLY | O_CREAT, sharing, got);
  }
  if (err) return err;
  if (RetryOnEintr([&] { return ftruncate(got.fd, 0); }) != 0) {
    int e = errno;
    CloseFd(got.fd);
    return e == EBADF ? doserr::kAccessDenied : WriteError(e);
  }
  got.status.size = 0;
  file.Adopt(got.fd, got.status);
  return doserr::kOk;
}

uint16_t DosAppend(std::string_view path, DosFile& file) {
  file.Adopt(-1);
  if (path.empty()) return doserr::kPathNotFound;
  const Parsed p = Parse(path);
  if (!p.ok) return doserr::kPathNotFound;
  // Every write goes to the end under the append lock, so no node, on this machine or
  // another, overwrites another's lines; O_APPEND still holds where locks do not reach.
  const ShareIntent sharing = SharingFor(DosAccess::Write, DosShare::Compatibility);
  constexpr int kFlags = O_WRONLY | O_APPEND;
  Opened got;
  std::string opened;
  bool spellingsMissing = false;
  if (int direct = OpenLikelySpelling(p, kFlags, opened, spellingsMissing); direct >= 0) {
    if (uint16_t err = TakeOpened(direct, kFlags, sharing, opened, got)) return err;
  } else {
    Located loc = Locate(p, spellingsMissing);
    if (!loc.ok) return doserr::kPathNotFound;
    if (loc.isDirectory) return doserr::kAccessDenied;
    if (uint16_t err = OpenNative(loc, kFlags | O_CREAT, sharing, got)) return err;
    opened = loc.native;
  }
  file.Adopt(got.fd, got.status);
  file.appendPath_ = opened;
  return doserr::kOk;
}

uint16_t DosErase(std::string_view path) {
  if (path.empty()) return doserr::kFileNotFound;
  Located loc = Locate(path);
  if (!loc.ok) return doserr::kPathNotFound;
  if (!loc.exists) return loc.parentExists ? doserr::kFileNotFound : doserr::kPathNotFound;
  if (loc.isDirectory) return doserr::kAccessDenied;
  if (RetryOnEintr([&] { return unlink(loc.native.c_str()); }) != 0)
    return OpenError(errno, loc.parentExists);
  return doserr::kOk;
}

namespace {

// Whether the listing of the directory a path reaches exactly holds no spelling of its last
// component: then the file is in no spelling at all, and an open or an erase would only
// report it missing after looking for the exact and the upper-case spelling one by one. A
// directory not reached so, or a listing that cannot be read, settles nothing.
bool ListedInNoSpelling(std::string_view path) {
  const Parsed p = Parse(path);
  if (!p.ok || p.components.empty()) return false;
  const std::string& want = p.components.back();
  const std::string parent = Join(p.root, p.components.begin(), p.components.end() - 1);
  struct stat parentStatus {};
  std::vector<std::string> read;
  if (!DirectoryStatus(parent, parentStatus)) return false;
  const std::vector<std::string>* names = NamesIn(parent, parentStatus, read);
  return names != nullptr &&
         std::none_of(names->begin(), names->end(),
                      [&](const std::string& name) { return SameIgnoringCase(name, want); });
}

}  // namespace

uint16_t DosEraseLikelyAbsent(std::string_view path) {
  // Anything but a listing without the name (a spelling there, a directory not reached
  // exactly, a listing that cannot be read) is DosErase's, so the same entry goes or stays.
  if (ListedInNoSpelling(path)) return doserr::kFileNotFound;
  return DosErase(path);
}

uint16_t DosOpenLikelyAbsent(std::string_view path, DosAccess access, DosShare share,
                             DosFile& file) {
  // What DosOpen answers for a file in no spelling in a directory it reaches exactly; any
  // spelling in the listing is opened by DosOpen itself, so the same file is picked.
  if (ListedInNoSpelling(path)) {
    file = DosFile();
    return OpenError(ENOENT, true);
  }
  return DosOpen(path, access, share, file);
}

std::optional<std::string> DosFindFile(std::string_view path) {
  if (path.empty()) return std::nullopt;
  Located loc = Locate(path);
  if (!loc.ok || !loc.exists || loc.isDirectory) return std::nullopt;
  size_t slash = loc.native.rfind('/');
  return loc.native.substr(slash == std::string::npos ? 0 : slash + 1);
}

bool DosFileExists(std::string_view path) { return DosFindFile(path).has_value(); }

// ---- directories and path forms -------------------------------------------------------

std::string DosToNative(std::string_view path) {
  Located loc = Locate(path);
  return loc.ok ? loc.native : std::string();
}

SharedPlace DosToSharedPlace(std::string_view path) {
  Located loc = Locate(path);
  SharedPlace place;
  if (!loc.ok) return place;
  place.native = std::move(loc.native);
  place.deviceKnown = loc.exists && loc.deviceKnown;
  place.device = place.deviceKnown ? static_cast<uint64_t>(loc.device) : 0;
  return place;
}

std::string NativeToDos(std::string_view nativePath) {
  if (nativePath.empty() || nativePath[0] != '/') {
    std::string out(nativePath);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
  }
  std::vector<std::string> parts;
  Apply(parts, nativePath);
  bool trailing = nativePath.size() > 1 && nativePath.back() == '/';
  const std::string clean = Join("", parts);
  const DriveMap& drives = Drives();
  int bestDrive = -1;
  size_t bestLength = 0;
  for (size_t d = 0; d < drives.roots.size(); ++d) {
    const std::string& root = drives.roots[d];
    if (root.empty() || !LiesUnder(clean, root)) continue;
    if (bestDrive < 0 || root.size() > bestLength) {
      bestDrive = static_cast<int>(d);
      bestLength = root.size();
    }
  }
  std::string out;
  if (bestDrive >= 0) {
    // The drive, then what lies below its root ("/" for the root itself).
    const size_t rest = bestLength == 1 ? 1 : std::min(bestLength + 1, clean.size());
    out.reserve(clean.size() - rest + 4);
    out += static_cast<char>('A' + bestDrive);
    out += ":/";
    out.append(clean, rest, std::string::npos);
  } else {
    out = clean;
  }
  std::replace(out.begin(), out.end(), '/', '\\');
  if (trailing && out.back() != '\\') out += '\\';
  return out;
}

std::string DosGetCurrentDir() {
  std::string cwd = CurrentNativeDir();
  return cwd.empty() ? std::string() : NativeToDos(cwd);
}

uint16_t DosChangeDir(std::string_view path) {
  if (path.empty()) return doserr::kPathNotFound;
  Located loc = Locate(path);
  if (!loc.ok || !loc.exists) return doserr::kPathNotFound;
  if (!loc.isDirectory) return doserr::kPathNotFound;
  if (RetryOnEintr([&] { return chdir(loc.native.c_str()); }) != 0)
    return errno == EACCES ? doserr::kAccessDenied : doserr::kPathNotFound;
  return doserr::kOk;
}

std::string DosFullPath(std::string_view path) {
  Parsed p = Parse(path);
  std::string out;
  if (p.ok) {
    out = NativeToDos(Join(p.root, p.components));
  } else if (p.drive >= 0) {
    // A drive that is not mapped still expands, so a message can name what was asked
    // for; opening it fails later.
    out = std::string(1, static_cast<char>('A' + p.drive)) + ":\\";
    for (size_t i = 0; i < p.components.size(); ++i) {
      if (i > 0) out += '\\';
      out += p.components[i];
    }
  } else {
    return {};
  }
  if (p.trailingSep && out.back() != '\\') out += '\\';
  return out;
}

// The path the program was started by, with every link and "." or ".." resolved, when it
// was started by an absolute path that names the file itself: resolving it costs a
// fraction of the kernel's own record of the program (/proc/self/exe), whose entries a new
// process must first make. Empty when it cannot be told so.
std::string StartedAs() {
  const auto* given = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (given == nullptr || given[0] != '/') return {};
  // A program started from a descriptor has a name that now leads to whatever descriptor
  // holds its number.
  const std::string_view name(given);
  if (name.starts_with("/dev/") || name.starts_with("/proc/")) return {};
  char* real = realpath(given, nullptr);
  if (real == nullptr) return {};
  std::string resolved(real);
  free(real);
  return resolved;
}

std::string DosProgramPath() {
  if (std::string started = StartedAs(); !started.empty()) return NativeToDos(started);
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return NativeToDos(buffer);
    }
    if (buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

void ReloadDriveMap() {
  driveMap.loaded = false;
  listings = Listings{};  // a fresh start reads every directory anew
}

std::vector<std::string> DriveMapProblems() { return Drives().problems; }

std::string DriveMapReport() {
  const char* setting = getenv("ZURO_DRIVES");
  std::string out =
      setting ? "ZURO_DRIVES=\"" + std::string(setting) + "\"" : "ZURO_DRIVES is not set";
  for (const std::string& p : Drives().problems) out += "; " + p;
  return out;
}

std::string DosWhere(std::string_view path) {
  Parsed p = Parse(path);
  if (p.ok) return "native " + DosToNative(path);
  if (p.drive >= 0)
    return "drive " + std::string(1, static_cast<char>('A' + p.drive)) + ": is not mapped";
  return "not a usable path";
}

std::string DosErrorText(uint16_t error) {
  switch (error) {
    case doserr::kFileNotFound: return std::strerror(ENOENT);
    case doserr::kPathNotFound: return "No such directory on the way";
    case doserr::kTooManyOpenFiles: return std::strerror(EMFILE);
    case doserr::kAccessDenied: return std::strerror(EACCES);
    case doserr::kSharingViolation: return "In use by another program (sharing violation)";
    case doserr::kDiskRead: return "Read error";
    case doserr::kDiskWrite: return "Write error (disk full?)";
    default: return "DOS error " + std::to_string(error);
  }
}

std::string DosErrorTextFor(std::string_view path, uint16_t error) {
  if (error == doserr::kSharingViolation) {
    Located loc = Locate(path);
    if (std::string text = loc.ok ? LockFailureText(loc.native) : ""; !text.empty()) return text;
  }
  return DosErrorText(error);
}

}  // namespace zuro
