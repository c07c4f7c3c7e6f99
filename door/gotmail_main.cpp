// gotmail: tells the caller that new mail has come in.
#include "door/door_main.h"

int main() { return zuro::RunMailDoor<zuro::kGotMailScript>(); }
