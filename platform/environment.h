// Environment variables, as they are.
#pragma once

#include <string>
#include <string_view>

namespace zuro {

std::string GetEnv(std::string_view name);

}  // namespace zuro
