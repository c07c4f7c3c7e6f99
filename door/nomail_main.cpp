// nomail: tells the caller that there is no new mail.
#include "door/door_main.h"

int main() { return zuro::RunMailDoor<zuro::kNoMailScript>(); }
