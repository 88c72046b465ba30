// Reading the program's JSON files with limits: every JSON document the program takes from a
// file (settings, mod lists and configurations, controls, texture databases) goes through here,
// so that no file can nest deeply enough to exhaust the stack of the code that walks it.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// How deep arrays and objects may nest in a document read from a file.
constexpr int json_depth_limit = 64;

// Parses `text` as one JSON document nested at most json_depth_limit deep. False for a text
// that does not parse or nests deeper; `why` then says what is wrong and `document` is null.
// With `allow_trailing_text`, text after the first complete value is ignored.
bool parse_json(std::string_view text, nlohmann::json& document, std::string& why, bool allow_trailing_text = false);

enum class JsonFileRead { parsed, missing, unreadable };

// Reads the regular file at `path` (never blocking: a folder, pipe or device is refused, see
// read_regular_file) and parses it as parse_json does. `why` says what kept it from parsing.
JsonFileRead read_json_file(const std::filesystem::path& path, nlohmann::json& document, std::string& why,
                            bool allow_trailing_text = false);

} // namespace platform
