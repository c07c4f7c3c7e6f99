// make_node: writes a ready-made RemoteAccess 2.x node for running a door by hand or from
// an end-to-end test, and prints the settings to start the door with.
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "kit/session/life_cycle.h"
#include "platform/command_line.h"
#include "tools/lib/host_tree.h"

int main(int argc, char** argv) {
  // Answered before the rest of the line is looked at: nothing is written.
  zuro::InfoRequest info = zuro::FindInfoRequest(argc, argv);
  if (info == zuro::InfoRequest::Version) {
    std::cout << "make_node, built on " << zuro::kKitVersionText << "\n";
    return 0;
  }
  if (info == zuro::InfoRequest::Help) {
    std::cout << zuro::MakeNodeUsage();
    return 0;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  zuro::MakeNodeCommand command;
  std::string error;
  if (!zuro::ParseMakeNodeArgs(args, command, error)) {
    std::cerr << "make_node: " << error << "\n\n" << zuro::MakeNodeUsage();
    return 2;
  }
  if (command.help) {
    std::cout << zuro::MakeNodeUsage();
    return 0;
  }

  // The records carry today's date and the time of the call, as the host would write them.
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  command.options.today.year = static_cast<uint16_t>(local.tm_year + 1900);
  command.options.today.month = static_cast<uint8_t>(local.tm_mon + 1);
  command.options.today.day = static_cast<uint8_t>(local.tm_mday);
  command.options.today.dayOfWeek = static_cast<uint8_t>(local.tm_wday);
  command.options.now.hour = static_cast<uint8_t>(local.tm_hour);
  command.options.now.minute = static_cast<uint8_t>(local.tm_min);
  command.options.now.second = static_cast<uint8_t>(local.tm_sec);

  zuro::NodeTree tree;
  if (!zuro::MakeNodeTree(command.options, tree, error)) {
    std::cerr << "make_node: " << error << "\n";
    return 1;
  }
  std::cout << zuro::DescribeNodeTree(tree, command.shell);
  return 0;
}
