#include "platform/environment.h"

#include <cstdlib>

namespace zuro {

std::string GetEnv(std::string_view name) {
  // A name that cannot be a variable's (empty, or holding "=" or a NUL) names none, and
  // must not be cut short into the name of another.
  if (name.empty() || name.find('=') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return {};
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::string(value) : std::string();
}

}  // namespace zuro
