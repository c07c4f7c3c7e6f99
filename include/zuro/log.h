// What the door tells the host: lines in the host's log, and the node's activity text
// that the host's who-is-online display shows.
#pragma once

#include <string_view>

namespace zuro::kit {

// One line in the host's log, with the date, the time and the node.
void WriteLog(std::string_view text);
// What the caller is doing, for the who-is-online display ("Writing a one-liner"). The
// kit removes it when the door ends.
void SetUserDoes(std::string_view text);

}  // namespace zuro::kit
