#include "door/door_main.h"

namespace zuro {

int RunMailDoor(const MailScript&) { return 0; }

}  // namespace zuro
