// gotmail: tells the caller that new mail has come in.
#include "door/door_main.h"

int main(int argc, char** argv) {
  if (auto answered = zuro::AnswerInfoRequest(argc, argv, zuro::kGotMailScript)) return *answered;
  return zuro::RunMailDoor<zuro::kGotMailScript>();
}
