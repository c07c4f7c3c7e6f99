#include "kit/console/door_delay.h"

#include "kit/console/keyboard_poll.h"
#include "kit/link/com.h"
#include "kit/session/call.h"
#include "kit/util/multitasker.h"
#include "platform/console.h"
#include "platform/every_step.h"
#include "platform/platform.h"

namespace zuro {

ZURO_EVERY_STEP void DoorDelay(uint16_t ms) {
  if (!CallStateOf().SessionStarted) {
    crt::Delay(ms);
    return;
  }
  // The nearest whole tick. The sum is kept wide: in 16 bits a request of 65509 ms or
  // more would wrap round to no wait at all, and the longest pause a door asks for
  // would end at once.
  uint16_t ticks = static_cast<uint16_t>((ms + 27u) / 55u);
  if (ticks == 0) return;
  DoorPoll();
  // What was written before the wait leaves now, and the ticks are counted from just
  // after: a door held up between its count and its send (a host busy with many nodes)
  // would send the text a tick later than it counts from, and the caller would see the
  // next step come early. Counting the ticks that pass, rather than comparing with a
  // target, keeps a delay that spans midnight (where the counter goes back to 0) to about
  // the requested time.
  ComFlush();
  uint32_t last = P().bios->TickCount();
  uint32_t passed = 0;
  for (;;) {
    SleepUntilPollDue(ticks - passed);
    uint32_t now = P().bios->TickCount();
    passed += TicksPassed(last, now);
    last = now;
    if (passed >= ticks) break;
    DoorPoll();
  }
}

void ReleaseTimeSlice() {
  ComFlush();  // the door is about to sleep: its output goes to the caller first
  if (P().multitasker) P().multitasker->ReleaseTimeSlice();
}

}  // namespace zuro
