#include <cstdio>

#include <zuro/kit.h>

using namespace zuro::kit;

// The door's own resource: closed by its destructor on every way out, because the kit
// unwinds the stack before its exit handler runs.
struct Scores {
  File file;
  Scores() { file.Append(DoorDir() + "SCORES.TXT"); }
  ~Scores() { file.Close(); }
};

void Door() {
  // Before DoorStart only the sysop sees what the door writes.
  if (!FileExists(DoorDir() + "GAME.CFG")) {
    WriteLn("GAME.CFG is missing beside the door.");
    Halt(0);  // the host's record is left alone: the session never started
  }
  DoorStart();
  Scores scores;
  WriteLn("Carrier lost, time up, the sysop's Alt-H: each ends the door from inside the");
  WriteLn("kit's poll, and the record still goes back to the host.");
  if (TimeLeft() < 5) {
    WriteLn("Come back when you have more time.");
    Halt(0);
  }
  scores.file.Write(CallerName() + " played\n");
}  // returning from the door's logic ends it like Halt(0)

int main(int argc, char** argv) {
  // Questions answered before the kit touches anything: hosts pass other arguments too.
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    std::puts("ways_out 1.0");
    return 0;
  }
  return RunDoor(Door);
}
