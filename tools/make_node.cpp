// make_node: writes a ready-made RemoteAccess 2.x node for running a door by hand or from
// an end-to-end test, and prints the settings to start the door with.
#include <iostream>
#include <string>
#include <vector>

#include "kit/life_cycle.h"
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

  zuro::SetCallTimeToNow(command.options);

  zuro::NodeTree tree;
  if (!zuro::MakeNodeTree(command.options, tree, error)) {
    std::cerr << "make_node: " << error << "\n";
    return 1;
  }
  std::cout << zuro::DescribeNodeTree(tree, command.shell);
  return 0;
}
