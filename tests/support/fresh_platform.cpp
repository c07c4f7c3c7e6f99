/*
 * Puts the platform's globals back one by one, installing the given services before the console is
 * reset and its streams are bound.
 */
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/program_end.h"
#include "platform/share_locks.h"
#include "platform/sysop_report.h"
#include "platform/text_stream.h"
#include "tests/support/fresh_start.h"

namespace zuro::test {

void FreshPlatform(const Platform& services) {
  ReloadDriveMap();
  InstallPlatform(services);
  ClearStopSignal();
  ResetConsole();
  BindConsoleStreams();
  ResetSysopReport();
  ResetShareLocks();
}

}  // namespace zuro::test
