#include "platform/dos_files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/full_disk.h"
#include "tests/support/platform_fixture.h"

namespace zuro {
namespace {

namespace fs = std::filesystem;

class DosFilesTest : public test::PlatformTest {
 protected:
  void TearDown() override {
    for (auto& dir : extraDirs) {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
    setenv("ZURO_DRIVES", ("C=" + root.string()).c_str(), 1);
    ReloadDriveMap();
    PlatformTest::TearDown();
  }

  std::string ReadAll(std::string_view dosPath) {
    DosFile f;
    EXPECT_EQ(DosOpen(dosPath, DosAccess::Read, DosShare::DenyNone, f), doserr::kOk) << dosPath;
    std::string out(1024, '\0');
    size_t got = 0;
    EXPECT_EQ(f.Read(out.data(), out.size(), got), doserr::kOk);
    out.resize(got);
    return out;
  }

  fs::path MakeOutsideDir() {
    char pattern[] = "/tmp/zuro-outside-XXXXXX";
    char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    fs::path dir = fs::canonical(made);
    extraDirs.push_back(dir);
    return dir;
  }

  // What a node directory holds, for the lookups that read its listing first and are run
  // beside the plain ones in twin trees.
  struct NodeContent {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    std::vector<std::pair<std::string, std::string>> links;  // name, target
  };
  // dir/Node holding content; each file holds its own name, so what was read tells which
  // one opened.
  void MakeNode(const std::string& dir, const NodeContent& content) {
    fs::create_directories(root / dir / "Node");
    for (const std::string& f : content.files) WriteFile(dir + "/Node/" + f, f);
    for (const std::string& d : content.dirs) fs::create_directory(root / dir / "Node" / d);
    for (const auto& [name, target] : content.links)
      fs::create_symlink(root / dir / "Node" / target, root / dir / "Node" / name);
  }

  std::vector<fs::path> extraDirs;
};

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---- drives ---------------------------------------------------------------------------

TEST_F(DosFilesTest, DriveLettersComeFromTheSettingInEitherCase) {
  fs::path files = MakeOutsideDir();
  { std::ofstream(files / "FILES.BBS") << "list"; }
  WriteFile("RA/CONFIG.RA", "cfg");
  setenv("ZURO_DRIVES", (" c = " + root.string() + " ;;d=" + files.string() + "/").c_str(), 1);
  ReloadDriveMap();
  EXPECT_EQ(ReadAll("C:\\RA\\CONFIG.RA"), "cfg");
  EXPECT_EQ(ReadAll("d:\\files.bbs"), "list");
  EXPECT_EQ(DosToNative("D:\\FILES.BBS"), (files / "FILES.BBS").string());
}

TEST_F(DosFilesTest, AnUnmappedDriveDoesNotExist) {
  DosFile f;
  EXPECT_EQ(DosOpen("E:\\CONFIG.RA", DosAccess::Read, DosShare::DenyNone, f),
            doserr::kPathNotFound);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_FALSE(DosFileExists("E:\\CONFIG.RA"));
  EXPECT_EQ(DosToNative("E:\\CONFIG.RA"), "");
  EXPECT_EQ(DosChangeDir("E:\\"), doserr::kPathNotFound);
  EXPECT_EQ(DosCreate("E:\\NEW.TXT", f), doserr::kPathNotFound);
  // Still expands, so a message can name what was asked for.
  EXPECT_EQ(DosFullPath("e:\\RA\\..\\X.BBS"), "E:\\X.BBS");
}

TEST_F(DosFilesTest, TheDriveMapIsCachedUntilReloaded) {
  fs::path other = MakeOutsideDir();
  { std::ofstream(other / "A.TXT") << "a"; }
  EXPECT_FALSE(DosFileExists("D:\\A.TXT"));  // the map is read here
  setenv("ZURO_DRIVES", ("C=" + root.string() + ";D=" + other.string()).c_str(), 1);
  EXPECT_FALSE(DosFileExists("D:\\A.TXT"));
  ReloadDriveMap();
  EXPECT_TRUE(DosFileExists("D:\\A.TXT"));
}

TEST_F(DosFilesTest, APathWithoutDriveIsNative) {
  WriteFile("NODE1/DORINFO1.DEF", "x");
  std::string native = (root / "NODE1" / "DORINFO1.DEF").string();
  std::string backslashed = native;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  EXPECT_TRUE(DosFileExists(native));
  EXPECT_TRUE(DosFileExists(backslashed));
  EXPECT_TRUE(DosFileExists("NODE1\\dorinfo1.def"));  // relative to the current directory
  EXPECT_TRUE(DosFileExists("./node1/DorInfo1.Def"));
}

// ---- letter case ----------------------------------------------------------------------

TEST_F(DosFilesTest, EveryComponentIsMatchedWithoutRegardToCase) {
  WriteFile("Ra/Node1/Config.Ra", "mixed");
  for (const char* path : {"C:\\RA\\NODE1\\CONFIG.RA", "c:/ra/node1/config.ra",
                           "C:\\rA/nOdE1\\cOnFiG.rA", "\\RA\\Node1\\CONFIG.RA"}) {
    SCOPED_TRACE(path);
    std::string text = path[0] == '\\' ? root.string() + path : path;
    EXPECT_EQ(ReadAll(text), "mixed");
    EXPECT_EQ(DosFindFile(text), std::optional<std::string>("Config.Ra"));
  }
  EXPECT_EQ(DosToNative("C:\\RA\\NODE1\\CONFIG.RA"), (root / "Ra/Node1/Config.Ra").string());
}

TEST_F(DosFilesTest, AnExactSpellingWinsOverOneThatDiffersInCase) {
  WriteFile("data.txt", "lower");
  WriteFile("DATA.TXT", "upper");
  EXPECT_EQ(ReadAll("C:\\data.txt"), "lower");
  EXPECT_EQ(ReadAll("C:\\DATA.TXT"), "upper");
  // No exact spelling: every node picks the same one, the lowest in byte order.
  EXPECT_EQ(ReadAll("C:\\Data.Txt"), "upper");
}

// A directory's listing serves later lookups in another case only while the directory
// is unchanged: entries the host or another node makes, removes or renames in the
// meantime are seen by the next lookup, in whatever case they are spelt.
TEST_F(DosFilesTest, NamesInAnotherCaseFollowWhatTheDirectoryHoldsNow) {
  WriteFile("NODE/config.ra", "first");
  // Long unchanged, as a host's directories are, so its listing is kept.
  auto settle = [&] {
    const timespec old[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Native("NODE").c_str(), old, 0), 0);
  };
  settle();
  EXPECT_EQ(ReadAll("C:\\NODE\\CONFIG.RA"), "first");
  EXPECT_EQ(DosFindFile("C:\\NODE\\MODEM.RA"), std::nullopt);
  WriteFile("NODE/Modem.Ra", "made later");
  EXPECT_EQ(ReadAll("C:\\NODE\\MODEM.RA"), "made later");
  settle();
  EXPECT_EQ(ReadAll("C:\\NODE\\MODEM.RA"), "made later");
  std::filesystem::rename(Native("NODE/config.ra"), Native("NODE/Config.Ra"));
  EXPECT_EQ(DosFindFile("C:\\NODE\\CONFIG.RA"), std::optional<std::string>("Config.Ra"));
  EXPECT_EQ(ReadAll("C:\\NODE\\CONFIG.RA"), "first");
  settle();
  std::filesystem::remove(Native("NODE/Modem.Ra"));
  EXPECT_EQ(DosFindFile("C:\\NODE\\MODEM.RA"), std::nullopt);
  EXPECT_FALSE(DosFileExists("C:\\NODE\\MODEM.RA"));
  // A directory put in the place of another under the same name is read afresh.
  settle();
  EXPECT_EQ(ReadAll("C:\\NODE\\CONFIG.RA"), "first");
  std::filesystem::rename(Native("NODE"), Native("OLD"));
  WriteFile("NODE/CONFIG.ra", "second");
  settle();
  EXPECT_EQ(ReadAll("C:\\NODE\\CONFIG.RA"), "second");
}

// A file area or a big host directory holds far more names than one read of a listing
// takes: a spelling at any place in it is found, and a name in no spelling is not.
TEST_F(DosFilesTest, ADirectoryOfManyNamesIsListedWhole) {
  for (int i = 0; i < 600; ++i) WriteFile("AREA/file" + std::to_string(i) + ".longer-name.txt", "");
  for (int i : {0, 299, 599})
    EXPECT_EQ(DosFindFile("C:\\AREA\\FILE" + std::to_string(i) + ".LONGER-NAME.TXT"),
              std::optional<std::string>("file" + std::to_string(i) + ".longer-name.txt"));
  EXPECT_EQ(DosFindFile("C:\\AREA\\FILE600.LONGER-NAME.TXT"), std::nullopt);
  DosFile file;
  EXPECT_EQ(DosOpenLikelyAbsent("C:\\AREA\\FILE599.LONGER-NAME.TXT", DosAccess::Read,
                                DosShare::DenyNone, file),
            doserr::kOk);
  EXPECT_EQ(DosOpenLikelyAbsent("C:\\AREA\\PAGESTAT.RA", DosAccess::Read, DosShare::DenyNone, file),
            doserr::kFileNotFound);
}

// A name is looked up the quick ways first (the whole path as spelt, then the last name
// in upper case) and component by component only when those miss: whichever way finds
// it, the spelling found is the one the rule gives: the exact one, else the lowest in
// byte order of those that differ only in case.
TEST_F(DosFilesTest, TheSpellingFoundIsTheRulesWhicheverWayItIsLookedUp) {
  WriteFile("Node/Config.Ra", "a");
  WriteFile("Node/CONFIG.RA", "b");
  WriteFile("Node/config.ra", "c");
  WriteFile("Node/modem.ra", "d");
  WriteFile("Node/Modem.rA", "e");
  WriteFile("Node/ÄRGER.TXT", "f");  // bytes beyond ASCII are matched as they are
  WriteFile("Other/data.bbs", "g");
  fs::create_symlink(root / "Node" / "Gone.Log", root / "Node" / "Exit.Bbs");
  WriteFile("Node/EXIT.BBS", "h");
  struct Case {
    const char* path;
    std::optional<std::string> found;
    bool opens = true;
  } cases[] = {
      {"C:\\Node\\Config.Ra", "Config.Ra"},  // exact
      {"C:\\Node\\config.ra", "config.ra"},  // exact, though upper case is there too
      {"C:\\Node\\Config.RA", "CONFIG.RA"},  // upper case, the lowest of the three
      {"C:\\NODE\\Config.RA", "CONFIG.RA"},  // a directory in another case as well
      {"C:\\Node\\MODEM.RA", "Modem.rA"},    // no upper case: the listing's lowest
      {"C:\\node\\Modem.Ra", "Modem.rA"},
      {"C:\\Node\\ärger.txt", std::nullopt, false},  // "ä" is not "Ä" to a DOS name
      {"C:\\Node\\ÄRGER.txt", "ÄRGER.TXT"},
      {"C:\\Node\\Missing.Ra", std::nullopt, false},
      {"C:\\Other\\DATA.BBS", "data.bbs"},
      {"C:\\Other\\Data.Bbs\\x", std::nullopt, false},
      // The exact spelling is a link that leads nowhere: it still wins, and opens nothing.
      {"C:\\Node\\Exit.Bbs", "Exit.Bbs", false},
      {"C:\\Node\\exit.bbs", "EXIT.BBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DosFindFile(c.path), c.found);
    DosFile f;
    EXPECT_EQ(DosOpen(c.path, DosAccess::Read, DosShare::DenyNone, f) == doserr::kOk, c.opens);
  }
  // What a create or an append would make, where nothing is found, keeps the kit's spelling.
  EXPECT_EQ(DosToNative("C:\\NODE\\New.Log"), (root / "Node/New.Log").string());
  EXPECT_EQ(DosToNative("C:\\Node\\Config.RA"), (root / "Node/CONFIG.RA").string());
  EXPECT_EQ(DosToNative("C:\\Nowhere\\New.Log"), (root / "Nowhere/New.Log").string());
}

// An open tries the two likeliest spellings first; whatever stands there (a link, a link
// that leads nowhere, a directory, a FIFO), it opens, refuses or appends to exactly the
// entry a lookup names, and a file missing in every spelling is reported as missing.
TEST_F(DosFilesTest, AnOpenMeetsTheEntryTheLookupNamesWhateverStandsThere) {
  WriteFile("Node/Target.Dat", "target");
  WriteFile("Node/LINKED.DAT", "upper, beside a link");
  fs::create_symlink(root / "Node" / "Target.Dat", root / "Node" / "Linked.Dat");
  WriteFile("Node/UPLINK.DAT", "no");
  fs::remove(root / "Node" / "UPLINK.DAT");
  fs::create_symlink(root / "Node" / "Target.Dat", root / "Node" / "UPLINK.DAT");
  WriteFile("Node/WAY.DAT", "upper, behind a link that leads nowhere");
  fs::create_symlink(root / "Node" / "Gone.Dat", root / "Node" / "Way.Dat");
  fs::create_directory(root / "Node" / "Dir.Dat");
  WriteFile("Node/DIR.DAT", "upper, beside a directory");
  ASSERT_EQ(mkfifo((root / "Node" / "Pipe.Dat").c_str(), 0600), 0);
  WriteFile("Node/PIPE.DAT", "upper, beside a FIFO");
  WriteFile("Node/lower.dat", "only in lower case");
  struct Case {
    const char* path;
    uint16_t error;        // what DosOpen for reading gives
    const char* contents;  // what it reads then
  } cases[] = {
      {"C:\\Node\\Linked.Dat", doserr::kOk, "target"},  // the exact link, followed
      {"C:\\Node\\linked.dat", doserr::kOk, "upper, beside a link"},
      {"C:\\Node\\UpLink.Dat", doserr::kOk, "target"},  // the upper-case link, followed
      {"C:\\Node\\Way.Dat", doserr::kFileNotFound, ""},
      {"C:\\Node\\way.dat", doserr::kOk, "upper, behind a link that leads nowhere"},
      {"C:\\Node\\Dir.Dat", doserr::kAccessDenied, ""},
      {"C:\\Node\\dir.dat", doserr::kOk, "upper, beside a directory"},
      {"C:\\Node\\Pipe.Dat", doserr::kAccessDenied, ""},
      {"C:\\Node\\pipe.dat", doserr::kOk, "upper, beside a FIFO"},
      {"C:\\Node\\Lower.Dat", doserr::kOk, "only in lower case"},
      {"C:\\Node\\Missing.Dat", doserr::kFileNotFound, ""},
      {"C:\\Nowhere\\Missing.Dat", doserr::kPathNotFound, ""},
      {"C:\\Node\\Target.Dat\\Missing.Dat", doserr::kPathNotFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DosFile f;
    ASSERT_EQ(DosOpen(c.path, DosAccess::Read, DosShare::DenyNone, f), c.error);
    if (c.error != doserr::kOk) continue;
    std::string got(256, '\0');
    size_t n = 0;
    ASSERT_EQ(f.Read(got.data(), got.size(), n), doserr::kOk);
    EXPECT_EQ(got.substr(0, n), c.contents);
  }
  // An append goes where a lookup leads, and creates the kit's spelling where none is.
  for (const char* path : {"C:\\Node\\Linked.Dat", "C:\\Node\\linked.dat", "C:\\Node\\UpLink.Dat",
                           "C:\\Node\\way.dat", "C:\\Node\\Lower.Dat", "C:\\Node\\New.Log"}) {
    SCOPED_TRACE(path);
    const std::string before = ReadFile(fs::relative(DosToNative(path), root).string());
    DosFile f;
    ASSERT_EQ(DosAppend(path, f), doserr::kOk);
    ASSERT_EQ(f.Write("+", 1), doserr::kOk);
    ASSERT_EQ(f.Close(), doserr::kOk);
    EXPECT_EQ(ReadFile(fs::relative(DosToNative(path), root).string()), before + "+");
  }
  EXPECT_TRUE(fs::exists(root / "Node" / "New.Log"));
  // An append to the link that leads nowhere makes the file it leads to, as an open that
  // creates does; one to a directory is refused.
  DosFile f;
  EXPECT_EQ(DosAppend("C:\\Node\\Way.Dat", f), doserr::kOk);
  EXPECT_TRUE(fs::exists(root / "Node" / "Gone.Dat"));
  EXPECT_EQ(DosAppend("C:\\Node\\Dir.Dat", f), doserr::kAccessDenied);
}

// A directory on a file system that keeps times in whole seconds (FAT in steps of two)
// keeps its time through changes made within those seconds: a listing read then is not
// kept, however long after the time it was read.
TEST_F(DosFilesTest, AListingIsNotKeptWhileADirectoryOfWholeSecondsMayStillChangeUnseen) {
  WriteFile("FAT/config.ra", "first");
  const timespec whole[2] = {{time(nullptr) - 1, 0}, {time(nullptr) - 1, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Native("FAT").c_str(), whole, 0), 0);
  EXPECT_EQ(ReadAll("C:\\FAT\\Config.Ra"), "first");  // the listing is read here
  WriteFile("FAT/modem.ra", "made in the same second");
  ASSERT_EQ(utimensat(AT_FDCWD, Native("FAT").c_str(), whole, 0), 0);
  EXPECT_EQ(ReadAll("C:\\FAT\\Modem.Ra"), "made in the same second");
}

// A sysop may link a node's files or directories elsewhere: links are followed, to a
// directory in the middle of a path as well as to the file at its end, however spelt.
TEST_F(DosFilesTest, LinksAreFollowedAsTheirTargets) {
  WriteFile("Shared/Config.Ra", "linked");
  fs::create_directory_symlink(root / "Shared", root / "Node1");
  fs::create_symlink(root / "Shared" / "Config.Ra", root / "Copy.Ra");
  for (const char* path : {"C:\\Node1\\Config.Ra", "C:\\NODE1\\CONFIG.RA", "C:\\Copy.Ra",
                           "c:\\copy.ra"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ReadAll(path), "linked");
    EXPECT_TRUE(DosFileExists(path));
  }
  EXPECT_EQ(DosToNative("C:\\NODE1\\CONFIG.RA"), (root / "Node1/Config.Ra").string());
  // A link to a directory is no file, and a path through a link to a file leads nowhere.
  EXPECT_FALSE(DosFileExists("C:\\Node1"));
  EXPECT_FALSE(DosFileExists("C:\\Copy.Ra\\Config.Ra"));
  // A link that leads nowhere opens nothing.
  fs::create_symlink(root / "Gone.Ra", root / "Dangling.Ra");
  DosFile f;
  EXPECT_EQ(DosOpen("C:\\Dangling.Ra", DosAccess::Read, DosShare::DenyNone, f),
            doserr::kFileNotFound);
}

TEST_F(DosFilesTest, ACreatedFileKeepsTheSpellingItWasGiven) {
  WriteFile("Ra/Log.Txt", "old contents");
  DosFile f;
  ASSERT_EQ(DosCreate("C:\\RA\\NewFile.Txt", f), doserr::kOk);
  ASSERT_EQ(f.Write("new", 3), doserr::kOk);
  ASSERT_EQ(f.Close(), doserr::kOk);
  // An existing file is emptied under its own name, not doubled under another.
  ASSERT_EQ(DosCreate("c:\\ra\\LOG.TXT", f), doserr::kOk);
  ASSERT_EQ(f.Write("fresh", 5), doserr::kOk);
  ASSERT_EQ(f.Close(), doserr::kOk);
  EXPECT_EQ(Names(root / "Ra"), (std::vector<std::string>{"Log.Txt", "NewFile.Txt"}));
  EXPECT_EQ(ReadFile("Ra/Log.Txt"), "fresh");
  EXPECT_EQ(ReadFile("Ra/NewFile.Txt"), "new");
}

TEST_F(DosFilesTest, DotAndDotDotAreHandledAndStopAtTheRoot) {
  WriteFile("RA/CONFIG.RA", "cfg");
  EXPECT_EQ(ReadAll("C:\\RA\\..\\ra\\.\\CONFIG.RA"), "cfg");
  EXPECT_EQ(ReadAll("C:\\..\\..\\RA\\CONFIG.RA"), "cfg");
  EXPECT_EQ(DosFullPath("C:\\..\\..\\RA\\.\\X\\..\\CONFIG.RA"), "C:\\RA\\CONFIG.RA");
}

TEST_F(DosFilesTest, ANulInANameNamesNothing) {
  WriteFile("A", "a");
  std::string withNul("C:\\A\0.TXT", 9);
  DosFile f;
  EXPECT_EQ(DosOpen(withNul, DosAccess::Read, DosShare::DenyNone, f), doserr::kPathNotFound);
  EXPECT_FALSE(DosFileExists(withNul));
  EXPECT_EQ(DosErase(withNul), doserr::kPathNotFound);
  EXPECT_EQ(DosEraseLikelyAbsent(withNul), doserr::kPathNotFound);
  EXPECT_TRUE(fs::exists(root / "A"));
}

// ---- DOS form -------------------------------------------------------------------------

TEST_F(DosFilesTest, TheCurrentDirectoryAndFullPathsAreReportedInDosForm) {
  fs::create_directories(root / "Bbs" / "Node1");
  EXPECT_EQ(DosGetCurrentDir(), "C:\\");
  ASSERT_EQ(DosChangeDir("c:\\bbs\\NODE1"), doserr::kOk);
  EXPECT_EQ(fs::current_path(), root / "Bbs" / "Node1");
  EXPECT_EQ(DosGetCurrentDir(), "C:\\Bbs\\Node1");

  struct Case {
    const char* given;
    const char* full;
  } cases[] = {
      {"EXITINFO.BBS", "C:\\Bbs\\Node1\\EXITINFO.BBS"},   {"..\\CONFIG.RA", "C:\\Bbs\\CONFIG.RA"},
      {"C:EXITINFO.BBS", "C:\\Bbs\\Node1\\EXITINFO.BBS"}, {"C:\\RA\\", "C:\\RA\\"},
      {"c:/ra/config.ra", "C:\\ra\\config.ra"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(DosFullPath(c.given), c.full);
  }
  EXPECT_EQ(DosFullPath(root.string() + "/Bbs"), "C:\\Bbs");
  EXPECT_EQ(NativeToDos(root.string()), "C:\\");
  EXPECT_EQ(NativeToDos(root.string() + "/Bbs/Node1/"), "C:\\Bbs\\Node1\\");
  EXPECT_EQ(DosFullPath("\\"), "\\");
}

// A host may map a drive to the whole file system and another to a tree inside it: the
// deepest drive names a path, and every form of a path names the same place.
TEST_F(DosFilesTest, ANativePathIsNamedOnTheDeepestDriveItLiesOn) {
  fs::create_directories(root / "Bbs" / "Node1");
  setenv("ZURO_DRIVES", ("Z=/;C=" + root.string() + ";D=" + (root / "Bbs").string()).c_str(), 1);
  ReloadDriveMap();
  const std::string r = root.string();
  std::string underRoot = r.substr(1);  // the test's tree as drive Z: names it
  std::replace(underRoot.begin(), underRoot.end(), '/', '\\');
  struct Case {
    std::string native, dos;
  } cases[] = {
      {"/", "Z:\\"},
      {"/etc", "Z:\\etc"},
      {"/etc/", "Z:\\etc\\"},
      {"//etc//./x/../hosts", "Z:\\etc\\hosts"},
      {r, "C:\\"},
      {r + "/", "C:\\"},
      {r + "/Ra/Config.Ra", "C:\\Ra\\Config.Ra"},
      {r + "/Bbs", "D:\\"},
      {r + "/Bbs/Node1/", "D:\\Node1\\"},
      {r + "/Bbs/Node1/../../Bbsx", "C:\\Bbsx"},
      {r + "x/Y", "Z:\\" + underRoot + "x\\Y"},
      {"relative/name", "relative\\name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native);
    EXPECT_EQ(NativeToDos(c.native), c.dos);
  }
  setenv("ZURO_DRIVES", ("C=" + r).c_str(), 1);
  ReloadDriveMap();
  EXPECT_EQ(NativeToDos("/etc/hosts"), "\\etc\\hosts");
  EXPECT_EQ(NativeToDos("/"), "\\");
}

TEST_F(DosFilesTest, ADirectoryOutsideEveryDriveStaysUsableByTheKit) {
  fs::path outside = MakeOutsideDir();
  fs::create_directories(outside / "Door");
  ASSERT_EQ(DosChangeDir(outside.string() + "/door"), doserr::kOk);
  std::string current = DosGetCurrentDir();
  std::string expected = (outside / "Door").string();
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(current, expected);
  // The kit adds a backslash and a name, and hands the result back in.
  DosFile f;
  ASSERT_EQ(DosCreate(current + "\\ROZA.CFG", f), doserr::kOk);
  ASSERT_EQ(f.Close(), doserr::kOk);
  EXPECT_TRUE(fs::exists(outside / "Door" / "ROZA.CFG"));
  EXPECT_EQ(DosFullPath(current + "\\roza.cfg"), current + "\\roza.cfg");
  EXPECT_TRUE(DosFileExists(DosFullPath("roza.cfg")));
  ASSERT_EQ(DosChangeDir("C:\\"), doserr::kOk);
  EXPECT_EQ(DosGetCurrentDir(), "C:\\");
}

TEST_F(DosFilesTest, TheProgramPathIsInDosForm) {
  fs::path exe = fs::read_symlink("/proc/self/exe");
  std::string dosForm = exe.string();
  std::replace(dosForm.begin(), dosForm.end(), '/', '\\');
  EXPECT_EQ(DosProgramPath(), dosForm);

  setenv("ZURO_DRIVES", ("C=" + root.string() + ";D=" + exe.parent_path().string()).c_str(), 1);
  ReloadDriveMap();
  std::string path = DosProgramPath();
  EXPECT_EQ(path, "D:\\" + exe.filename().string());
  EXPECT_TRUE(DosFileExists(path));
}

// A host may start a door through a link to the program or to its directory, by a path
// with ".." in it, or from the door's directory by a relative one: the door's directory is
// where the program file lies in every case.
TEST_F(DosFilesTest, TheProgramPathIsWhereTheFileLiesHoweverItWasStarted) {
  const fs::path probe = fs::canonical(ZURO_SHARE_PROBE);
  const std::string expected = NativeToDos(probe.string());
  fs::path outside = MakeOutsideDir();
  fs::create_directories(outside / "sub");
  fs::create_symlink(probe.parent_path(), outside / "linked-dir");
  fs::create_symlink(probe, outside / "linked-door");
  fs::create_symlink(outside / "linked-door", outside / "link-to-link");
  auto run = [](const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char line[4096];
      while (fgets(line, sizeof line, p)) out += line;
      pclose(p);
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  const std::string o = outside.string();
  const std::string startedAs[] = {
      probe.string(),
      o + "/linked-dir/" + probe.filename().string(),
      o + "/linked-door",
      o + "/link-to-link",
      o + "/sub/../linked-door",
      "cd " + probe.parent_path().string() + " && ./" + probe.filename().string(),
  };
  for (const std::string& how : startedAs) {
    SCOPED_TRACE(how);
    EXPECT_EQ(run(how + " program"), expected);
  }
}

// ---- sharing modes --------------------------------------------------------------------

// What an open of path gives in a separate process, as another node of the host would.
uint16_t OpenInChild(const std::string& path, DosAccess access, DosShare share) {
  pid_t child = fork();
  if (child == 0) {
    DosFile f;
    _exit(DosOpen(path, access, share, f));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? static_cast<uint16_t>(WEXITSTATUS(status)) : 0xFFFF;
}

TEST_F(DosFilesTest, DenyAllRefusesAnotherProcessAnyOpen) {
  WriteFile("NODE1/EXITINFO.BBS", std::string(2363, 'x'));
  DosFile held;
  ASSERT_EQ(DosOpen("C:\\NODE1\\EXITINFO.BBS", DosAccess::ReadWrite, DosShare::DenyAll, held),
            doserr::kOk);
  EXPECT_EQ(OpenInChild("C:\\NODE1\\EXITINFO.BBS", DosAccess::Read, DosShare::DenyNone),
            doserr::kSharingViolation);
  EXPECT_EQ(OpenInChild("C:\\node1\\exitinfo.bbs", DosAccess::Read, DosShare::DenyWrite),
            doserr::kSharingViolation);
  EXPECT_EQ(OpenInChild("C:\\NODE1\\EXITINFO.BBS", DosAccess::ReadWrite, DosShare::DenyAll),
            doserr::kSharingViolation);
  ASSERT_EQ(held.Close(), doserr::kOk);
  EXPECT_EQ(OpenInChild("C:\\NODE1\\EXITINFO.BBS", DosAccess::ReadWrite, DosShare::DenyAll),
            doserr::kOk);
}

TEST_F(DosFilesTest, AnOpenIsRefusedWhenItBreaksAnEarlierOpensSharing) {
  using A = DosAccess;
  using S = DosShare;
  struct Case {
    A firstAccess;
    S firstShare;
    A secondAccess;
    S secondShare;
    uint16_t expected;
  } cases[] = {
      {A::Read, S::DenyWrite, A::Read, S::DenyNone, doserr::kOk},  // two config readers
      {A::Read, S::DenyWrite, A::Read, S::DenyWrite, doserr::kOk},
      {A::Read, S::DenyWrite, A::ReadWrite, S::DenyNone, doserr::kSharingViolation},
      {A::Read, S::DenyWrite, A::Write, S::Compatibility, doserr::kSharingViolation},
      {A::Read, S::DenyWrite, A::ReadWrite, S::DenyAll, doserr::kSharingViolation},
      {A::ReadWrite, S::DenyAll, A::Read, S::DenyNone, doserr::kSharingViolation},
      {A::ReadWrite, S::DenyNone, A::ReadWrite, S::DenyNone, doserr::kOk},  // who-is-online
      {A::ReadWrite, S::Compatibility, A::ReadWrite, S::Compatibility, doserr::kOk},
      {A::ReadWrite, S::DenyNone, A::Read, S::DenyWrite, doserr::kSharingViolation},
      {A::Read, S::DenyNone, A::ReadWrite, S::DenyAll, doserr::kSharingViolation},
      {A::Write, S::DenyRead, A::Read, S::DenyNone, doserr::kSharingViolation},
      {A::Write, S::DenyRead, A::Write, S::DenyNone, doserr::kOk},
  };
  WriteFile("USERON.BBS", std::string(214, '\0'));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(++n);
    DosFile first, second;
    ASSERT_EQ(DosOpen("C:\\USERON.BBS", c.firstAccess, c.firstShare, first), doserr::kOk);
    EXPECT_EQ(DosOpen("C:\\USERON.BBS", c.secondAccess, c.secondShare, second), c.expected);
    EXPECT_EQ(second.IsOpen(), c.expected == doserr::kOk);
    if (c.expected != doserr::kOk) {
      // The earlier open closed, the same open goes through.
      first.Close();
      EXPECT_EQ(DosOpen("C:\\USERON.BBS", c.secondAccess, c.secondShare, second), doserr::kOk);
    }
  }
}

TEST_F(DosFilesTest, EveryPairOfOpensFollowsTheSharingRule) {
  // Every access with every sharing mode, against every other: the second open is refused
  // exactly when one of the two denies what the other does (compatibility mode denies
  // nothing). The locks are combined into as few calls as the open allows; this holds
  // them to the rule itself.
  const DosAccess accesses[] = {DosAccess::Read, DosAccess::Write, DosAccess::ReadWrite};
  const DosShare shares[] = {DosShare::Compatibility, DosShare::DenyAll, DosShare::DenyWrite,
                             DosShare::DenyRead, DosShare::DenyNone};
  auto reads = [](DosAccess a) { return a != DosAccess::Write; };
  auto writes = [](DosAccess a) { return a != DosAccess::Read; };
  auto deniesRead = [](DosShare s) { return s == DosShare::DenyAll || s == DosShare::DenyRead; };
  auto deniesWrite = [](DosShare s) {
    return s == DosShare::DenyAll || s == DosShare::DenyWrite;
  };
  WriteFile("USERON.BBS", std::string(214, '\0'));
  for (DosAccess a1 : accesses)
    for (DosShare s1 : shares)
      for (DosAccess a2 : accesses)
        for (DosShare s2 : shares) {
          SCOPED_TRACE(testing::Message() << "first " << int(a1) << "/" << int(s1) << ", second "
                                          << int(a2) << "/" << int(s2));
          const bool refused = (deniesRead(s1) && reads(a2)) || (deniesWrite(s1) && writes(a2)) ||
                               (deniesRead(s2) && reads(a1)) || (deniesWrite(s2) && writes(a1));
          DosFile first, second;
          ASSERT_EQ(DosOpen("C:\\USERON.BBS", a1, s1, first), doserr::kOk);
          // In another process, as another node would open it, and in this one.
          EXPECT_EQ(OpenInChild("C:\\USERON.BBS", a2, s2),
                    refused ? doserr::kSharingViolation : doserr::kOk);
          EXPECT_EQ(DosOpen("C:\\USERON.BBS", a2, s2, second),
                    refused ? doserr::kSharingViolation : doserr::kOk);
        }
}

TEST_F(DosFilesTest, ACreateRefusedBySharingLeavesTheFileAlone) {
  WriteFile("EXITINFO.BBS", "the caller's record");
  DosFile reader, writer;
  ASSERT_EQ(DosOpen("C:\\EXITINFO.BBS", DosAccess::Read, DosShare::DenyWrite, reader), doserr::kOk);
  EXPECT_EQ(DosCreate("C:\\EXITINFO.BBS", writer), doserr::kSharingViolation);
  EXPECT_EQ(DosAppend("C:\\EXITINFO.BBS", writer), doserr::kSharingViolation);
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(ReadFile("EXITINFO.BBS"), "the caller's record");
}

// ---- errors ---------------------------------------------------------------------------

TEST_F(DosFilesTest, FailuresCarryDosErrorNumbers) {
  WriteFile("RA/CONFIG.RA", "cfg");
  DosFile f;
  auto open = [&](const char* path, DosAccess access = DosAccess::Read) {
    return DosOpen(path, access, DosShare::DenyNone, f);
  };
  EXPECT_EQ(open("C:\\RA\\MISSING.RA"), doserr::kFileNotFound);
  EXPECT_EQ(open("C:\\NOWHERE\\CONFIG.RA"), doserr::kPathNotFound);
  EXPECT_EQ(open("C:\\RA\\CONFIG.RA\\X"), doserr::kPathNotFound);  // through a file
  EXPECT_EQ(open("C:\\RA"), doserr::kAccessDenied);                // a directory
  EXPECT_EQ(open("C:\\RA", DosAccess::ReadWrite), doserr::kAccessDenied);
  EXPECT_EQ(open(""), doserr::kFileNotFound);
  EXPECT_EQ(DosCreate("C:\\NOWHERE\\NEW.TXT", f), doserr::kPathNotFound);
  EXPECT_EQ(DosCreate("C:\\RA", f), doserr::kAccessDenied);
  EXPECT_EQ(DosAppend("C:\\NOWHERE\\LOG.TXT", f), doserr::kPathNotFound);
  EXPECT_EQ(DosErase("C:\\RA\\MISSING.RA"), doserr::kFileNotFound);
  EXPECT_EQ(DosErase("C:\\NOWHERE\\X"), doserr::kPathNotFound);
  EXPECT_EQ(DosErase("C:\\RA"), doserr::kAccessDenied);
  EXPECT_EQ(DosChangeDir("C:\\NOWHERE"), doserr::kPathNotFound);
  EXPECT_EQ(DosChangeDir("C:\\RA\\CONFIG.RA"), doserr::kPathNotFound);

  // Writing where only reading was asked for.
  ASSERT_EQ(open("C:\\RA\\CONFIG.RA"), doserr::kOk);
  EXPECT_EQ(f.Write("x", 1), doserr::kAccessDenied);
  EXPECT_EQ(f.Close(), doserr::kOk);
  // A closed file.
  size_t got = 99;
  char byte;
  EXPECT_EQ(f.Close(), doserr::kFileNotOpen);
  EXPECT_EQ(f.Read(&byte, 1, got), doserr::kFileNotOpen);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(f.Write("x", 1), doserr::kFileNotOpen);
  EXPECT_EQ(f.ReadByte(), -1);
  EXPECT_EQ(f.LastError(), doserr::kFileNotOpen);
}

TEST_F(DosFilesTest, PermissionIsAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root is never refused by file permissions";
  auto path = WriteFile("LOCKED.TXT", "x");
  fs::permissions(path, fs::perms::none);
  DosFile f;
  EXPECT_EQ(DosOpen("C:\\LOCKED.TXT", DosAccess::Read, DosShare::DenyNone, f),
            doserr::kAccessDenied);
}

TEST_F(DosFilesTest, AFullDiskIsAWriteErrorNotASuccess) {
  WriteFile("REC.DAT", "");
  DosFile f;
  ASSERT_EQ(DosOpen("C:\\REC.DAT", DosAccess::Write, DosShare::DenyNone, f), doserr::kOk);
  test::FullDisk full(3);  // room for part of the record only
  EXPECT_EQ(f.Write("record", 6), doserr::kDiskWrite);
}

TEST_F(DosFilesTest, OnlyARegularFileOpensAndNothingWaits) {
  // A FIFO with no writer (or no reader), a device, a directory where a host file should
  // be: every way of opening refuses at once. Tried in a child, so that an open that
  // blocks shows as a failure here rather than as a hung test.
  ASSERT_EQ(mkfifo((root / "MSGINFO.BBS").c_str(), 0600), 0);
  fs::create_directory(root / "USERS.BBS");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int wrong = 0;
    for (const char* path : {"C:\\MSGINFO.BBS", "C:\\USERS.BBS", "/dev/null", "/dev/zero"}) {
      for (DosAccess access : {DosAccess::Read, DosAccess::Write, DosAccess::ReadWrite}) {
        DosFile f;
        if (DosOpen(path, access, DosShare::DenyWrite, f) != doserr::kAccessDenied) ++wrong;
      }
      DosFile created, appended;
      if (DosCreate(path, created) != doserr::kAccessDenied) ++wrong;
      if (DosAppend(path, appended) != doserr::kAccessDenied) ++wrong;
    }
    _exit(wrong);
  }
  int status = -1;
  for (int waited = 0; waited < 500 && waitpid(child, &status, WNOHANG) == 0; ++waited)
    usleep(10000);
  if (status == -1) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "an open blocked";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "opens that did not refuse";
  EXPECT_EQ(fs::status(root / "MSGINFO.BBS").type(), fs::file_type::fifo) << "left as it was";
}

// ---- reading, writing, appending ------------------------------------------------------

TEST_F(DosFilesTest, ReadWriteSeekAndSize) {
  DosFile f;
  ASSERT_EQ(DosCreate("C:\\REC.DAT", f), doserr::kOk);
  ASSERT_EQ(f.Write("0123456789", 10), doserr::kOk);
  uint64_t size = 0;
  ASSERT_EQ(f.Size(size), doserr::kOk);
  EXPECT_EQ(size, 10u);
  ASSERT_EQ(f.Seek(4), doserr::kOk);
  ASSERT_EQ(f.Write("ab", 2), doserr::kOk);
  ASSERT_EQ(f.Seek(2), doserr::kOk);
  char buf[16];
  size_t got = 0;
  ASSERT_EQ(f.Read(buf, sizeof buf, got), doserr::kOk);  // short at the end, not an error
  EXPECT_EQ(std::string(buf, got), "23ab6789");
  ASSERT_EQ(f.Read(buf, sizeof buf, got), doserr::kOk);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(f.Close(), doserr::kOk);
}

// A seek moves the descriptor only when a write or a text read needs it (a binary read
// straight after it reads there by itself): every mix of them meets the same place.
TEST_F(DosFilesTest, SeeksReadsAndWritesInAnyOrderMeetTheSamePlace) {
  WriteFile("MIX.DAT", "0123456789\r\nline two\r\n");
  DosFile f;
  ASSERT_EQ(DosOpen("C:\\MIX.DAT", DosAccess::ReadWrite, DosShare::DenyNone, f), doserr::kOk);
  char buf[8];
  size_t got = 0;
  ASSERT_EQ(f.Seek(3), doserr::kOk);
  ASSERT_EQ(f.Read(buf, 2, got), doserr::kOk);
  EXPECT_EQ(std::string(buf, got), "34");
  ASSERT_EQ(f.Read(buf, 2, got), doserr::kOk);  // carries on after the last read
  EXPECT_EQ(std::string(buf, got), "56");
  EXPECT_EQ(f.ReadByte(), '7');
  ASSERT_EQ(f.Seek(1), doserr::kOk);
  ASSERT_EQ(f.Write("ab", 2), doserr::kOk);  // at the seek
  ASSERT_EQ(f.Read(buf, 1, got), doserr::kOk);
  EXPECT_EQ(std::string(buf, got), "3");
  ASSERT_EQ(f.Seek(8), doserr::kOk);
  std::string line;
  ASSERT_TRUE(f.ReadLine(line));  // a text read after a seek
  EXPECT_EQ(line, "89");
  ASSERT_EQ(f.Seek(4), doserr::kOk);
  ASSERT_EQ(f.Read(buf, 1, got), doserr::kOk);
  ASSERT_EQ(f.Write("X", 1), doserr::kOk);  // after the byte just read
  ASSERT_EQ(f.Seek(30), doserr::kOk);        // past the end: nothing to read, no error
  ASSERT_EQ(f.Read(buf, sizeof buf, got), doserr::kOk);
  EXPECT_EQ(got, 0u);
  DosFile moved = std::move(f);  // a pending seek goes with the file
  ASSERT_EQ(moved.Seek(12), doserr::kOk);
  DosFile other = std::move(moved);
  ASSERT_TRUE(other.ReadLine(line));
  EXPECT_EQ(line, "line two");
  ASSERT_EQ(other.Close(), doserr::kOk);
  EXPECT_EQ(ReadFile("MIX.DAT"), "0ab34X6789\r\nline two\r\n");
}

// Writes straight after a seek go there and carry on one after the other, past the end
// too (the gap reads as zeros), and every later read or write follows on from them.
TEST_F(DosFilesTest, WritesAfterASeekCarryOnFromIt) {
  WriteFile("REC.DAT", "0123456789");
  DosFile f;
  ASSERT_EQ(DosOpen("C:\\REC.DAT", DosAccess::ReadWrite, DosShare::DenyAll, f), doserr::kOk);
  ASSERT_EQ(f.Seek(2), doserr::kOk);
  ASSERT_EQ(f.Write("ab", 2), doserr::kOk);
  ASSERT_EQ(f.Write("cd", 2), doserr::kOk);
  EXPECT_EQ(f.ReadByte(), '6');
  ASSERT_EQ(f.Seek(12), doserr::kOk);
  ASSERT_EQ(f.Write("Z", 1), doserr::kOk);
  ASSERT_EQ(f.Write("z", 1), doserr::kOk);
  uint64_t size = 0;
  ASSERT_EQ(f.Size(size), doserr::kOk);
  EXPECT_EQ(size, 14u);
  ASSERT_EQ(f.Seek(0), doserr::kOk);
  ASSERT_EQ(f.Write("A", 1), doserr::kOk);
  char buf[2];
  size_t got = 0;
  ASSERT_EQ(f.Read(buf, 1, got), doserr::kOk);
  EXPECT_EQ(std::string(buf, got), "1");
  ASSERT_EQ(f.Close(), doserr::kOk);
  EXPECT_EQ(ReadFile("REC.DAT"), std::string("A1abcd6789\0\0Zz", 14));
}

// What an open found the file to be: the same device and inode under any spelling or
// link that reaches it, its size then (an append since leaves that alone), and a created
// file empty; a file over a descriptor opened elsewhere is asked.
TEST_F(DosFilesTest, TheStatusAtOpenIsTheFileAsTheOpenFoundIt) {
  WriteFile("Node/SCREEN.ANS", "12345");
  fs::create_symlink(root / "Node" / "SCREEN.ANS", root / "Node" / "Other.Ans");
  DosFile a, b, c;
  ASSERT_EQ(DosOpen("C:\\Node\\screen.ans", DosAccess::Read, DosShare::DenyNone, a), doserr::kOk);
  ASSERT_EQ(DosOpen("C:\\NODE\\OTHER.ANS", DosAccess::Read, DosShare::DenyNone, b), doserr::kOk);
  ASSERT_EQ(DosAppend("C:\\Node\\Screen.Ans", c), doserr::kOk);
  ASSERT_EQ(c.Write("678", 3), doserr::kOk);
  DosFile::Status sa, sb, sc;
  ASSERT_TRUE(a.StatusAtOpen(sa));
  ASSERT_TRUE(b.StatusAtOpen(sb));
  ASSERT_TRUE(c.StatusAtOpen(sc));
  struct stat st {};
  ASSERT_EQ(stat((root / "Node" / "SCREEN.ANS").c_str(), &st), 0);
  EXPECT_EQ(sa.device, static_cast<uint64_t>(st.st_dev));
  EXPECT_EQ(sa.inode, static_cast<uint64_t>(st.st_ino));
  EXPECT_EQ(sb.inode, sa.inode);
  EXPECT_EQ(sc.inode, sa.inode);
  EXPECT_EQ(sa.size, 5u);
  uint64_t now = 0;
  ASSERT_EQ(a.Size(now), doserr::kOk);
  EXPECT_EQ(now, 8u);  // Size asks the file as it is now
  DosFile made;
  ASSERT_EQ(DosCreate("C:\\Node\\screen.ans", made), doserr::kOk);
  DosFile::Status sm;
  ASSERT_TRUE(made.StatusAtOpen(sm));
  EXPECT_EQ(sm.size, 0u);
  EXPECT_EQ(sm.inode, sa.inode);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  DosFile piped = DosFile::OverDescriptor(fds[0]);
  DosFile::Status sp;
  ASSERT_TRUE(piped.StatusAtOpen(sp));
  ASSERT_EQ(fstat(fds[0], &st), 0);
  EXPECT_EQ(sp.inode, static_cast<uint64_t>(st.st_ino));
  a.Close();
  EXPECT_FALSE(a.StatusAtOpen(sa));
}

TEST_F(DosFilesTest, AppendCreatesAMissingFileAndAddsAtTheEnd) {
  WriteFile("Logs/Zuro.Log", "first\r\n");
  DosFile f;
  ASSERT_EQ(DosAppend("C:\\LOGS\\ZURO.LOG", f), doserr::kOk);
  ASSERT_EQ(f.Write("second\r\n", 8), doserr::kOk);
  ASSERT_EQ(f.Close(), doserr::kOk);
  ASSERT_EQ(DosAppend("C:\\LOGS\\New.Log", f), doserr::kOk);
  ASSERT_EQ(f.Write("x", 1), doserr::kOk);
  ASSERT_EQ(f.Close(), doserr::kOk);
  EXPECT_EQ(ReadFile("Logs/Zuro.Log"), "first\r\nsecond\r\n");
  EXPECT_EQ(Names(root / "Logs"), (std::vector<std::string>{"New.Log", "Zuro.Log"}));
}

TEST_F(DosFilesTest, EraseFindAndExists) {
  WriteFile("Sema/UserDoes.1", "Using a door");
  fs::create_directories(root / "Sema" / "Sub");
  EXPECT_EQ(DosFindFile("C:\\SEMA\\USERDOES.1"), std::optional<std::string>("UserDoes.1"));
  EXPECT_EQ(DosFindFile("C:\\SEMA\\SUB"), std::nullopt);  // directories are not files
  EXPECT_EQ(DosFindFile("C:\\SEMA\\*.*"), std::nullopt);  // no wildcards
  EXPECT_FALSE(DosFileExists("C:\\SEMA\\USERDOES.2"));
  EXPECT_EQ(DosErase("c:\\sema\\userdoes.1"), doserr::kOk);
  EXPECT_FALSE(fs::exists(root / "Sema" / "UserDoes.1"));
  EXPECT_FALSE(DosFileExists("C:\\SEMA\\USERDOES.1"));
}

// An erase for a file most likely not there reads the listing first; whatever the directory
// holds, it gives the same answer and leaves the same entries as the plain erase.
TEST_F(DosFilesTest, AnEraseOfALikelyAbsentFileTakesWhatThePlainEraseTakes) {
  const NodeContent cases[] = {
      {"nothing", {}, {}, {}},
      {"other names only", {"UserDoes.2", "UserDoes.1x", "NODE1.RA"}, {}, {}},
      {"the exact spelling", {"UserDoes.1"}, {}, {}},
      {"upper case", {"USERDOES.1"}, {}, {}},
      {"lower case", {"userdoes.1"}, {}, {}},
      {"exact and upper case", {"UserDoes.1", "USERDOES.1"}, {}, {}},
      {"lower and mixed case", {"userdoes.1", "uSERDOES.1"}, {}, {}},
      {"bytes beyond ASCII", {"\xC3\x9CserDoes.1"}, {}, {}},
      {"a directory so named", {}, {"USERDOES.1"}, {}},
      {"a link to a directory", {}, {"Sub"}, {{"UserDoes.1", "Sub"}}},
      {"a link that leads nowhere", {}, {}, {{"userdoes.1", "Gone"}}},
  };
  for (const char* parent : {"Node", "NODE"}) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const NodeContent& c = cases[i];
      SCOPED_TRACE(std::string(c.what) + " in C:\\" + parent);
      uint16_t answer[2];
      std::vector<std::string> left[2];
      for (int way = 0; way < 2; ++way) {
        const std::string dir = std::string(parent) + "-" + std::to_string(i) + "-" + std::to_string(way);
        MakeNode(dir, c);
        const std::string path = "C:\\" + dir + "\\" + parent + "\\UserDoes.1";
        answer[way] = way == 0 ? DosErase(path) : DosEraseLikelyAbsent(path);
        left[way] = Names(root / dir / "Node");
      }
      EXPECT_EQ(answer[1], answer[0]);
      EXPECT_EQ(left[1], left[0]);
    }
  }
  EXPECT_EQ(DosEraseLikelyAbsent("C:\\Nowhere\\UserDoes.1"), doserr::kPathNotFound);
}

TEST_F(DosFilesTest, AnOpenOfALikelyAbsentFileOpensWhatThePlainOpenOpens) {
  const NodeContent cases[] = {
      {"nothing", {}, {}, {}},
      {"other names only", {"PageStat.R", "PageStat.RAX", "PAGESTAT"}, {}, {}},
      {"the exact spelling", {"PageStat.RA"}, {}, {}},
      {"upper case", {"PAGESTAT.RA"}, {}, {}},
      {"lower case", {"pagestat.ra"}, {}, {}},
      {"exact and upper case", {"PageStat.RA", "PAGESTAT.RA"}, {}, {}},
      {"lower and mixed case", {"pagestat.ra", "pAGESTAT.RA"}, {}, {}},
      {"bytes beyond ASCII", {"P\xC3\xA4geStat.RA"}, {}, {}},
      {"a directory so named", {}, {"PAGESTAT.RA"}, {}},
      {"a link to a file", {"Real"}, {}, {{"pagestat.ra", "Real"}}},
      {"a link that leads nowhere", {}, {}, {{"PageStat.RA", "Gone"}}},
  };
  for (const char* parent : {"Node", "NODE"}) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const NodeContent& c = cases[i];
      SCOPED_TRACE(std::string(c.what) + " in C:\\" + parent);
      uint16_t answer[2];
      std::string read[2];
      for (int way = 0; way < 2; ++way) {
        const std::string dir = std::string(parent) + "-open-" + std::to_string(i) + "-" + std::to_string(way);
        MakeNode(dir, c);
        const std::string path = "C:\\" + dir + "\\" + parent + "\\PageStat.RA";
        DosFile file;
        answer[way] = way == 0 ? DosOpen(path, DosAccess::Read, DosShare::DenyNone, file)
                               : DosOpenLikelyAbsent(path, DosAccess::Read, DosShare::DenyNone, file);
        if (answer[way] == doserr::kOk) file.ReadLine(read[way]);
      }
      EXPECT_EQ(answer[1], answer[0]);
      EXPECT_EQ(read[1], read[0]);
    }
  }
  DosFile file;
  EXPECT_EQ(DosOpenLikelyAbsent("C:\\Nowhere\\PageStat.RA", DosAccess::Read, DosShare::DenyNone, file),
            doserr::kPathNotFound);
  EXPECT_EQ(DosOpenLikelyAbsent("C:\\Nowhere\\PageStat.RA", DosAccess::Read, DosShare::DenyNone, file),
            DosOpen("C:\\Nowhere\\PageStat.RA", DosAccess::Read, DosShare::DenyNone, file));
}

TEST_F(DosFilesTest, TextLinesEndAtCrLfLfOrCr) {
  const std::string crAtChunkEnd = std::string(4095, 'a') + "\r\nz";
  struct Case {
    std::string name;
    std::string bytes;
    size_t maxLength;
    std::vector<std::string> lines;
  } cases[] = {
      {"mixed ends", "a\r\nb\nc\rd", 255, {"a", "b", "c", "d"}},
      {"empty lines", "\r\n\n\r\rx", 255, {"", "", "", "", "x"}},
      {"cr then crlf", "x\r\r\ny", 255, {"x", "", "y"}},
      {"empty file", "", 255, {}},
      {"last line without end", "one\r\nlast", 255, {"one", "last"}},
      {"line end at the very end", "one\r\n", 255, {"one"}},
      {"long line cut, rest skipped", "abcdefgh\r\nxy", 5, {"abcde", "xy"}},
      {"cut exactly at the end", "abcde\nf", 5, {"abcde", "f"}},
      {"cr lf across read-ahead", crAtChunkEnd, 5000, {std::string(4095, 'a'), "z"}},
      {"binary bytes kept",
       std::string("\x00\xfe\x1a", 3) + "\n",
       255,
       {std::string("\x00\xfe\x1a", 3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("LINES.TXT", c.bytes);
    DosFile f;
    ASSERT_EQ(DosOpen("C:\\LINES.TXT", DosAccess::Read, DosShare::DenyNone, f), doserr::kOk);
    std::vector<std::string> lines;
    std::string line;
    while (!f.AtEof()) {
      ASSERT_TRUE(f.ReadLine(line, c.maxLength));
      lines.push_back(line);
    }
    EXPECT_FALSE(f.ReadLine(line, c.maxLength));
    EXPECT_EQ(line, "");
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(f.LastError(), doserr::kOk);
  }
}

TEST_F(DosFilesTest, ReadAheadIsGivenBackToBinaryReadsAndWrites) {
  WriteFile("MIX.DAT", "head\r\nBODY");
  DosFile f;
  ASSERT_EQ(DosOpen("C:\\MIX.DAT", DosAccess::ReadWrite, DosShare::DenyNone, f), doserr::kOk);
  std::string line;
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "head");
  EXPECT_EQ(f.ReadByte(), 'B');
  ASSERT_EQ(f.Write("x", 1), doserr::kOk);  // lands after the B just read
  char rest[8];
  size_t got = 0;
  ASSERT_EQ(f.Read(rest, sizeof rest, got), doserr::kOk);
  EXPECT_EQ(std::string(rest, got), "DY");
  ASSERT_EQ(f.Close(), doserr::kOk);
  EXPECT_EQ(ReadFile("MIX.DAT"), "head\r\nBxDY");
}

// ---- interrupted system calls ---------------------------------------------------------

std::atomic<int> alarms{0};
void CountAlarm(int) { ++alarms; }

TEST_F(DosFilesTest, ReadingCarriesOnThroughSignals) {
  // The door's stop-signal handlers do not restart system calls; a reader blocked on a
  // slow writer is interrupted over and over and must still get every line.
  fs::path fifo = root / "SLOW.TXT";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    usleep(20000);  // let the reader block in open first
    // Never blocks for good: with no reader left (a failed test) the writer gives up.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 3000; ++tries) {
      fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) usleep(1000);
    }
    if (fd < 0) _exit(2);
    fcntl(fd, F_SETFL, 0);
    for (int i = 0; i < 20; ++i) {
      std::string line = "line " + std::to_string(i) + "\r\n";
      if (write(fd, line.data(), line.size()) < 0) _exit(1);
      usleep(5000);
    }
    close(fd);
    _exit(0);
  }
  struct sigaction sa {
  }, old{};
  sa.sa_handler = CountAlarm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART
  sigaction(SIGALRM, &sa, &old);
  itimerval every{{0, 1000}, {0, 1000}};
  alarms = 0;
  setitimer(ITIMER_REAL, &every, nullptr);

  std::vector<std::string> lines;
  uint16_t openResult;
  {
    // The kit's own opens refuse a FIFO; the descriptor is handed over instead, so the
    // reading itself is what is tried here.
    int fd = -1;
    while ((fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
    }
    openResult = fd >= 0 ? doserr::kOk : doserr::kFileNotFound;
    DosFile f = DosFile::OverDescriptor(fd);
    std::string line;
    while (openResult == doserr::kOk && f.ReadLine(line)) lines.push_back(line);
    EXPECT_EQ(f.LastError(), doserr::kOk);
  }

  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  if (openResult != doserr::kOk || lines.size() != 20u) kill(writer, SIGKILL);
  int status = 0;
  while (waitpid(writer, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_EQ(openResult, doserr::kOk);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines.front(), "line 0");
  EXPECT_EQ(lines.back(), "line 19");
  EXPECT_GT(alarms.load(), 0);
}

}  // namespace
}  // namespace zuro
