// The locks behind DOS sharing modes and behind appends, so that nodes of one host keep
// out of each other's records whether they run on one machine or on several machines
// over one host tree on a network file system.
//
//  - An open's access and denials are byte-range locks that conflict exactly where two
//    opens conflict, so the lock manager (the file server on a network file system)
//    refuses the second open itself; asking about locks alone is not enough there, since a
//    client holding a delegation answers such questions from its own cache.
//  - A line appended by several nodes is written under a write lock: lock, seek to the
//    end, write, unlock. O_APPEND keeps lines whole on one machine only.
//  - A lock call that fails for any reason but a conflict refuses the open (fail closed),
//    and is remembered with the mount it happened on for the sysop's report.
//  - A mount whose locks never leave this machine (an NFS mount with nolock or
//    local_lock, an SMB mount with nobrl) is named for the node's start-up report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zuro {

// What an open does and what it refuses to others.
struct ShareIntent {
  bool reads = false, writes = false, deniesRead = false, deniesWrite = false;
};

// Takes the locks of an open on fd, which is open for reading exactly when intent.reads
// and for writing exactly when intent.writes. 0 when taken, else the DOS error: 32 on a
// conflict and on any lock failure. native names the file for the sysop's report.
// Nothing is undone on failure: closing the descriptor lets go of all.
uint16_t TakeShareLocks(int fd, const ShareIntent& intent, std::string_view native);

// Writes all of data at the end of the file under the append lock. 0 or a DOS error
// (32 when the lock cannot be had, 101 for a write error).
uint16_t AppendUnderLock(int fd, const void* data, size_t size, std::string_view native);

// The mount of a native path, from the system's mount table.
struct MountEntry {
  std::string mountPoint;
  std::string type;     // "nfs4", "ext4", "cifs", ...
  std::string source;   // "server:/export"
  std::string options;  // per-mount and super-block options, comma-separated
};
// Parses one line of /proc/self/mountinfo; false for a line that is not one.
bool ParseMountInfoLine(std::string_view line, unsigned& major, unsigned& minor, MountEntry& entry);
// Why the locks of a mount stay on this machine ("local_lock=all"), empty when they
// reach every machine that shares it (as far as its type and options tell).
std::string LocksStayLocalBecause(const MountEntry& entry);
// "/srv (nfs4 10.0.0.1:/)".
std::string MountName(const MountEntry& entry);

// For the node's start: one line for each distinct mount among the native paths whose
// locks stay on this machine or whose lock calls failed in this run. Empty when all lock.
std::vector<std::string> LockingTrouble(const std::vector<std::string>& nativePaths);
// The same for paths whose entries were just looked at: where the device of one is known
// (the entry exists and a look at it gave it), it is not asked again.
struct SharedPlace {
  std::string native;
  uint64_t device = 0;
  bool deviceKnown = false;
};
std::vector<std::string> LockingTroubleAt(const std::vector<SharedPlace>& places);
// Marks the mount of device as one where an open took all its locks in this run.
void NoteLocksTakenOn(uint64_t device);
// Whether an open took all its locks on the mount native lies on (or would, when it does
// not exist yet), in this run: a file there is sure to lock as well.
bool LocksTakenOnMountOf(std::string_view native);
bool LocksTakenOnMountOf(const SharedPlace& place);
// The lock failure behind a refused open of native in this run, in the system's words
// and naming the mount; empty when none happened there.
std::string LockFailureText(std::string_view native);

// For tests: the call that takes, drops and tests locks (fcntl by default), the mount
// table read (/proc/self/mountinfo by default), and a fresh record of failures.
using LockCall = int (*)(int fd, int command, void* lock);
void SetLockCallForTest(LockCall call);
void SetMountTableForTest(std::string path);
void ResetShareLocks();

}  // namespace zuro
