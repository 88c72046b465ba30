// Running the Python models of the preset tests, and float bits as the models write them.
#pragma once
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "tool_fixtures.hpp"

namespace models {

inline bool available() { return std::string(PRESETS_PYTHON).size() > 0; }

#define SKIP_WITHOUT_MODELS()                                                              \
    if (!models::available()) GTEST_SKIP() << "python3 with numpy is missing (tools/setup.sh installs it)"

// Runs a model script of the oracle folder with the given arguments; returns its output.
inline std::string run(const std::string& script, const std::string& arguments) {
    return fixtures::run(fixtures::quote(PRESETS_PYTHON) + " " +
                         fixtures::quote(std::string(PRESETS_MODELS) + "/" + script) + " " + arguments);
}

inline std::string bits(float value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08x", std::bit_cast<uint32_t>(value));
    return text;
}

inline float value(const std::string& text) {
    return std::bit_cast<float>(static_cast<uint32_t>(std::stoul(text, nullptr, 16)));
}

} // namespace models
