// oneliners: the wall of one-liners. It shows a header screen, the last 15 one-liners,
// and offers the caller to add one of up to 60 characters. Everything on the wall was
// typed by callers (or the sysop), so it is shown as the caller's own text: a line full
// of display codes shows those codes as text and runs none of them.
#include <string>

#include <zuro/kit.h>

#include "wall.h"

using namespace zuro::kit;

namespace {

constexpr size_t kShown = 15;
constexpr uint8_t kLongestText = 60;
constexpr size_t kAuthorWidth = 18;

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void ShowWall(const std::vector<OneLiner>& lines) {
  if (lines.empty()) {
    DoorTextColor(kLightGray);
    WriteLn("Nobody has written on the wall yet. Be the first!");
  }
  for (const OneLiner& line : lines) {
    // One row each: the author in a column of their own, the text after it.
    const std::string author = line.author.substr(0, kAuthorWidth);
    DoorTextColor(kLightCyan);
    WriteCallersText(author);
    DoorRepeatChar(' ', static_cast<uint8_t>(kAuthorWidth + 1 - author.size()));
    DoorTextColor(kLightGray);
    WriteCallersText(line.text.substr(0, kLongestText));
    WriteLn();
  }
}

void OneLiners() {
  DoorStart();
  SetDoorTitle("One-liners");
  SetUserDoes("Reading the one-liners");
  // The sysop's hotkeys stay on: the sysop may hang up, add time or chat at any moment.
  SetHotkeysEnabled(true);
  const std::string wallPath = DoorDir() + kWallFile;

  DoorClrScr();
  if (DisplayFile("ONELINER", "", false) == kDisplayNotFound) {
    DoorTextColor(kYellow);
    WriteLn("The Wall of One-Liners");
    WriteLn();
  }
  ShowWall(LastOneLiners(wallPath, kShown));

  WriteLn();
  DoorTextColor(kWhite);
  Write("Add a one-liner? [y/N] ");
  const char answer = WaitKeyIn("yYnN\r");
  if (answer != 'y' && answer != 'Y') {
    WriteLn("No");
    Halt(0);
  }
  WriteLn("Yes");
  SetUserDoes("Writing a one-liner");
  DoorTextColor(kLightGray);
  WriteLn("Your one-liner (up to ", static_cast<int>(kLongestText), " characters):");
  Write("> ");
  const std::string text = Trimmed(ReadLine(kLongestText));
  if (text.empty()) {
    WriteLn("Nothing added.");
    Halt(0);
  }
  if (uint16_t error = AddOneLiner(wallPath, {CallerName(), text})) {
    WriteLn("Sorry, the wall cannot take your line now. Please try again later.");
    WriteLog("oneliners: could not add a one-liner to " + wallPath + ": " + FileErrorText(error));
    Halt(0);
  }
  WriteLog(CallerName() + " added a one-liner");
  DoorTextColor(kLightGreen);
  WriteLn("Thank you, your line is on the wall.");
  Halt(0);
}

}  // namespace

int main() { return RunDoor(OneLiners); }
