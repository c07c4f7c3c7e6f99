#include "tests/support/fresh_start.h"

#include "kit/kit.h"
#include "platform/dos_files.h"
#include "platform/program_end.h"
#include "platform/share_locks.h"
#include "platform/sysop_report.h"

namespace zuro::test {

void FreshKitAndPlatform(const Platform& services) {
  ReloadDriveMap();
  InstallPlatform(services);
  ClearStopSignal();
  ResetKit();
  ResetSysopReport();
  ResetShareLocks();
}

}  // namespace zuro::test
