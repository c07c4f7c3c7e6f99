// nomail: tells the caller that there is no new mail.
#include "door/door_main.h"

int main(int argc, char** argv) {
  if (auto answered = zuro::AnswerInfoRequest(argc, argv, zuro::kNoMailScript)) return *answered;
  return zuro::RunMailDoor<zuro::kNoMailScript>();
}
