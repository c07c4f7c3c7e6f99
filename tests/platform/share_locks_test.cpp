#include "platform/share_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "tests/support/platform_fixture.h"

namespace zuro {
namespace {

namespace fs = std::filesystem;

// ---- a lock manager that fails on demand ------------------------------------------------

struct Injected {
  int setErrno = 0;          // every F_OFD_SETLK that takes a lock fails with this
  int getErrno = 0;          // every F_OFD_GETLK fails with this
  bool getSaysFree = false;  // every F_OFD_GETLK answers "nobody", as from a stale cache
  int conflictsLeft = 0;     // the next lock takes are refused as held by another
  // What the append lock saw: the file's size when it was taken and when it was let go.
  std::vector<std::string> events;
};
Injected injected;

int InjectedLockCall(int fd, int command, void* lock) {
  auto* fl = static_cast<struct flock*>(lock);
  if (command == F_OFD_GETLK && injected.getErrno) {
    errno = injected.getErrno;
    return -1;
  }
  if (command == F_OFD_GETLK && injected.getSaysFree) {
    fl->l_type = F_UNLCK;
    return 0;
  }
  if (command == F_OFD_SETLK && fl->l_type != F_UNLCK) {
    if (injected.setErrno) {
      errno = injected.setErrno;
      return -1;
    }
    if (injected.conflictsLeft > 0) {
      --injected.conflictsLeft;
      errno = EAGAIN;
      return -1;
    }
  }
  struct stat st {};
  fstat(fd, &st);
  if (command == F_OFD_SETLK && fl->l_len == 1)
    injected.events.push_back((fl->l_type == F_UNLCK ? "unlock at " : "lock at ") +
                              std::to_string(st.st_size));
  return fcntl(fd, command, fl);
}

class ShareLocksTest : public test::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    injected = Injected{};
    SetLockCallForTest(InjectedLockCall);
  }
  void TearDown() override {
    ResetShareLocks();
    PlatformTest::TearDown();
  }

  // A mount table of one line for the fixture's C: root, as the system would list it.
  std::string FakeMountTable(const std::string& type, const std::string& source,
                             const std::string& superOptions) {
    struct stat st {};
    EXPECT_EQ(stat(root.c_str(), &st), 0);
    std::string point = root.string();
    std::string escaped;
    for (char c : point) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
    std::string table = (root / "mountinfo").string();
    std::ofstream(table) << "25 1 " << major(st.st_dev) << ":" << minor(st.st_dev) << " / "
                         << escaped << " rw,relatime shared:1 - " << type << " " << source << " "
                         << superOptions << "\n";
    return table;
  }
};

TEST_F(ShareLocksTest, ALockThatCannotBeTakenRefusesEveryOpenAndSaysWhy) {
  WriteFile("USERON.BBS", std::string(214, '\0'));
  WriteFile("RA.LOG", "> the host's line\r\n");
  injected.setErrno = ENOLCK;
  struct Case {
    DosAccess access;
    DosShare share;
  } cases[] = {
      {DosAccess::Read, DosShare::DenyWrite},     {DosAccess::Read, DosShare::DenyNone},
      {DosAccess::ReadWrite, DosShare::DenyAll},  {DosAccess::ReadWrite, DosShare::DenyNone},
      {DosAccess::Read, DosShare::Compatibility}, {DosAccess::Write, DosShare::DenyRead}};
  for (const auto& c : cases) {
    DosFile f;
    EXPECT_EQ(DosOpen("C:\\USERON.BBS", c.access, c.share, f), doserr::kSharingViolation);
    EXPECT_FALSE(f.IsOpen());
  }
  DosFile f;
  EXPECT_EQ(DosCreate("C:\\USERON.BBS", f), doserr::kSharingViolation);
  EXPECT_EQ(DosAppend("C:\\RA.LOG", f), doserr::kSharingViolation);
  EXPECT_EQ(ReadFile("USERON.BBS"), std::string(214, '\0'));  // not emptied
  EXPECT_EQ(ReadFile("RA.LOG"), "> the host's line\r\n");

  std::string why = DosErrorTextFor("C:\\USERON.BBS", doserr::kSharingViolation);
  EXPECT_NE(why.find("could not be taken"), std::string::npos) << why;
  EXPECT_NE(why.find(std::strerror(ENOLCK)), std::string::npos) << why;
  // A refusal by another program's open is still told as such.
  EXPECT_EQ(DosErrorTextFor("C:\\RA.LOG", doserr::kFileNotFound), DosErrorText(2));
}

TEST_F(ShareLocksTest, ConflictsAreLocksRefusedNotAnswersToQuestions) {
  // A network client holding a delegation answers lock questions from its cache, as if
  // nobody held anything: every conflict that involves a writer must still be refused.
  injected.getSaysFree = true;
  using A = DosAccess;
  using S = DosShare;
  struct Case {
    A firstAccess;
    S firstShare;
    A secondAccess;
    S secondShare;
    uint16_t expected;
  } cases[] = {
      {A::Read, S::DenyWrite, A::ReadWrite, S::DenyAll, doserr::kSharingViolation},
      {A::Read, S::DenyWrite, A::Write, S::Compatibility, doserr::kSharingViolation},
      {A::ReadWrite, S::DenyAll, A::Read, S::DenyNone, doserr::kSharingViolation},
      {A::ReadWrite, S::DenyAll, A::ReadWrite, S::DenyAll, doserr::kSharingViolation},
      {A::ReadWrite, S::DenyNone, A::Read, S::DenyWrite, doserr::kSharingViolation},
      {A::Read, S::DenyNone, A::ReadWrite, S::DenyAll, doserr::kSharingViolation},
      {A::Write, S::DenyRead, A::Read, S::DenyNone, doserr::kSharingViolation},
      {A::Read, S::DenyWrite, A::Read, S::DenyWrite, doserr::kOk},
      {A::ReadWrite, S::DenyNone, A::ReadWrite, S::DenyNone, doserr::kOk},
      {A::Write, S::DenyRead, A::Write, S::DenyNone, doserr::kOk},
  };
  WriteFile("EXITINFO.BBS", std::string(2363, '\0'));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(++n);
    DosFile first, second;
    ASSERT_EQ(DosOpen("C:\\EXITINFO.BBS", c.firstAccess, c.firstShare, first), doserr::kOk);
    EXPECT_EQ(DosOpen("C:\\EXITINFO.BBS", c.secondAccess, c.secondShare, second), c.expected);
  }
}

TEST_F(ShareLocksTest, AQuestionAboutLocksThatFailsRefusesTheOpen) {
  // Reading asks whether a read-only open denies reading; no answer is no admission.
  WriteFile("CONFIG.RA", "cfg");
  injected.getErrno = EIO;
  DosFile f;
  EXPECT_EQ(DosOpen("C:\\CONFIG.RA", DosAccess::Read, DosShare::DenyWrite, f),
            doserr::kSharingViolation);
  injected.getErrno = 0;
  EXPECT_EQ(DosOpen("C:\\CONFIG.RA", DosAccess::Read, DosShare::DenyWrite, f), doserr::kOk);
}

TEST_F(ShareLocksTest, ALineIsAppendedAtTheEndUnderTheAppendLock) {
  WriteFile("RA.LOG", "> one\r\n");
  DosFile log;
  ASSERT_EQ(DosAppend("C:\\RA.LOG", log), doserr::kOk);
  injected.events.clear();
  // Another node holds the lock for a moment: the line waits for it, then goes in whole.
  injected.conflictsLeft = 3;
  ASSERT_EQ(log.Write("> two\r\n", 7), doserr::kOk);
  EXPECT_EQ(injected.events, (std::vector<std::string>{"lock at 7", "unlock at 14"}));
  ASSERT_EQ(log.Close(), doserr::kOk);
  EXPECT_EQ(ReadFile("RA.LOG"), "> one\r\n> two\r\n");

  // A lock manager that fails outright gets no line at all, and the open file says so.
  ASSERT_EQ(DosAppend("C:\\RA.LOG", log), doserr::kOk);
  injected.setErrno = ENOLCK;
  EXPECT_EQ(log.Write("> three\r\n", 9), doserr::kSharingViolation);
  EXPECT_EQ(ReadFile("RA.LOG"), "> one\r\n> two\r\n");
}

TEST_F(ShareLocksTest, WritesToFilesNotOpenedForAppendingTakeNoAppendLock) {
  DosFile f;
  ASSERT_EQ(DosCreate("C:\\PAGESTAT.RA", f), doserr::kOk);
  injected.events.clear();
  ASSERT_EQ(f.Write("1\r\n", 3), doserr::kOk);
  EXPECT_TRUE(injected.events.empty());
}

TEST_F(ShareLocksTest, MountsWhoseLocksStayOnThisMachineAreKnownByTheirOptions) {
  struct Case {
    const char* line;
    const char* why;  // "" when the locks reach every machine
  } cases[] = {
      {"40 25 0:52 / /srv/bbs rw,relatime shared:9 - nfs4 10.0.0.1:/ rw,vers=4.2,local_lock=none",
       ""},
      {"40 25 0:52 / /srv/bbs rw - nfs4 10.0.0.1:/ rw,vers=4.2,local_lock=all", "local_lock=all"},
      {"40 25 0:52 / /srv/bbs rw - nfs4 10.0.0.1:/ rw,vers=4.1,local_lock=posix",
       "local_lock=posix"},
      {"40 25 0:52 / /srv/bbs rw - nfs 10.0.0.1:/bbs rw,vers=3,nolock,local_lock=all",
       "local_lock=all"},
      {"40 25 0:52 / /srv/bbs rw - nfs 10.0.0.1:/bbs rw,vers=3,nolock", "nolock"},
      {"40 25 0:52 / /srv/bbs rw - nfs 10.0.0.1:/bbs rw,vers=3,local_lock=flock", ""},
      {"41 25 0:53 / /mnt/bbs rw - cifs //nas/bbs rw,vers=3.1.1,nobrl", "nobrl"},
      {"41 25 0:53 / /mnt/bbs rw - cifs //nas/bbs rw,vers=3.1.1", ""},
      {"26 1 254:0 / / rw,relatime - ext4 /dev/vda rw,nolock", ""},  // not a network mount
  };
  for (const auto& c : cases) {
    unsigned major = 0, minor = 0;
    MountEntry entry;
    ASSERT_TRUE(ParseMountInfoLine(c.line, major, minor, entry)) << c.line;
    EXPECT_EQ(LocksStayLocalBecause(entry), c.why) << c.line;
  }
  unsigned major = 0, minor = 0;
  MountEntry entry;
  ASSERT_TRUE(ParseMountInfoLine(
      "40 25 0:52 /bbs /srv/the\\040bbs rw master:3 shared:9 - nfs4 10.0.0.1:/ rw", major, minor,
      entry));
  EXPECT_EQ(major, 0u);
  EXPECT_EQ(minor, 52u);
  EXPECT_EQ(MountName(entry), "/srv/the bbs (nfs4 10.0.0.1:/)");
  for (const char* bad : {"", "40 25 0:52 / /srv rw", "40 25 x:52 / /srv rw - nfs4 s o",
                          "40 25 0:52 / /srv rw shared:9 nfs4 10.0.0.1:/ rw x y"})
    EXPECT_FALSE(ParseMountInfoLine(bad, major, minor, entry)) << bad;
}

TEST_F(ShareLocksTest, TheNodesStartNamesEachMountWhoseLocksDoNotKeepTheNodesApart) {
  WriteFile("NODE1/EXITINFO.BBS", std::string(2363, '\0'));
  std::vector<std::string> tree = {(root / "NODE1/EXITINFO.BBS").string(), root.string(),
                                   (root / "RA.LOG").string()};  // the log is not there yet
  // A mount whose locks work everywhere: nothing to say.
  SetMountTableForTest(FakeMountTable("nfs4", "10.0.0.1:/", "rw,vers=4.2,local_lock=none"));
  EXPECT_TRUE(LockingTrouble(tree).empty());

  SetMountTableForTest(FakeMountTable("nfs4", "10.0.0.1:/", "rw,vers=4.2,local_lock=all"));
  std::vector<std::string> lines = LockingTrouble(tree);
  ASSERT_EQ(lines.size(), 1u);  // one mount, named once
  EXPECT_NE(lines[0].find(root.string() + " (nfs4 10.0.0.1:/)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("on this machine only (local_lock=all)"), std::string::npos) << lines[0];

  // Locks that failed in this run are reported for their mount too.
  SetMountTableForTest(FakeMountTable("ext4", "/dev/vdb", "rw"));
  EXPECT_TRUE(LockingTrouble(tree).empty());
  injected.setErrno = ENOLCK;
  DosFile f;
  EXPECT_EQ(DosOpen("C:\\NODE1\\EXITINFO.BBS", DosAccess::Read, DosShare::DenyWrite, f),
            doserr::kSharingViolation);
  lines = LockingTrouble(tree);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("cannot be locked (" + std::string(std::strerror(ENOLCK)) + ")"),
            std::string::npos)
      << lines[0];

  // Paths whose devices the caller already knows from its own looks are told of alike,
  // under every mount table above.
  std::vector<SharedPlace> places;
  for (const std::string& native : tree) {
    struct stat st {};
    const bool there = stat(native.c_str(), &st) == 0;
    places.push_back(SharedPlace{native, there ? static_cast<uint64_t>(st.st_dev) : 0, there});
  }
  EXPECT_EQ(LockingTroubleAt(places), LockingTrouble(tree));
  for (const char* options : {"rw,vers=4.2,local_lock=none", "rw,vers=4.2,local_lock=all"}) {
    SetMountTableForTest(FakeMountTable("nfs4", "10.0.0.1:/", options));
    EXPECT_EQ(LockingTroubleAt(places), LockingTrouble(tree)) << options;
  }
}

// The start opens the log only to learn whether it locks: a mount where an open has taken
// all its locks in this run needs no such open, any other mount does.
TEST_F(ShareLocksTest, AMountIsKnownToLockOnlyOnceAnOpenThereTookAllItsLocks) {
  WriteFile("NODE1/EXITINFO.BBS", std::string(2363, '\0'));
  const std::string log = (root / "RA.LOG").string();  // not there yet: its directory counts
  EXPECT_FALSE(LocksTakenOnMountOf(log));
  injected.setErrno = ENOLCK;
  {
    DosFile f;
    EXPECT_EQ(DosOpen("C:\\NODE1\\EXITINFO.BBS", DosAccess::Read, DosShare::DenyWrite, f),
              doserr::kSharingViolation);
  }
  EXPECT_FALSE(LocksTakenOnMountOf(log));
  injected.setErrno = 0;
  {
    DosFile f;
    EXPECT_EQ(DosOpen("C:\\NODE1\\EXITINFO.BBS", DosAccess::Read, DosShare::DenyWrite, f),
              doserr::kOk);
  }
  EXPECT_TRUE(LocksTakenOnMountOf(log));
  ResetShareLocks();
  EXPECT_FALSE(LocksTakenOnMountOf(log));
}

}  // namespace
}  // namespace zuro
