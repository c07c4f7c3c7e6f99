// ZURO_DRIVES, the sysop's map of DOS drives to directories, whatever it holds: the map
// is read, its problems reported, and DOS paths on its drives translated both ways
// without the translation failing on any map. Nothing is opened or written.
#include <stdlib.h>

#include <string>

#include "platform/dos_files.h"
#include "tests/fuzz/fuzz_kit.h"

using namespace zuro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string setting(reinterpret_cast<const char*>(data), size);
  // An environment value ends at its first NUL, as the host's shell sets it.
  setting = setting.substr(0, setting.find('\0'));
  setenv("ZURO_DRIVES", setting.c_str(), 1);
  ReloadDriveMap();
  (void)DriveMapProblems();
  const std::string report = DriveMapReport();
  ZURO_FUZZ_CHECK(report.rfind("ZURO_DRIVES=", 0) == 0, report);
  for (const char* path : {"C:\\", "C:\\RA\\CONFIG.RA", "d:node1\\..\\..\\x", "Z:\\A\\B",
                           "\\srv\\bbs", "C:..\\..", "/tmp"}) {
    const std::string native = DosToNative(path);
    ZURO_FUZZ_CHECK(native.find('\0') == std::string::npos, "a NUL in " + native);
    if (!native.empty()) (void)NativeToDos(native);
    (void)DosWhere(path);
    (void)DosFullPath(path);
  }
  unsetenv("ZURO_DRIVES");
  ReloadDriveMap();
  return 0;
}
