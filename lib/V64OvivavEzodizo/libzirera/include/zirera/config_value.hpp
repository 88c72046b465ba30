// A tagged configuration value: 0 empty, 1 enum choice, 2 number, 3 string, 4 bool.
#pragma once
#include <cstdint>
#include <string>
#include <variant>

namespace zirera::config {

using ConfigValue = std::variant<std::monostate, uint32_t, double, std::string, bool>;

} // namespace zirera::config
