// Helpers of the mod-system tests: scratch folders, files and running the archive tools.
#pragma once
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mods_test {

// A fresh folder under the system's temporary folder, removed when the object goes.
class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("zirera-mods-test-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary);
    stream.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// The tool named by the build (MODS_ZIP and so on), else the plain name found on the PATH.
inline std::string tool(const char* variable) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
        return value;
    }
    std::string name = variable + 5;
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
}

inline std::string quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Runs a shell command; true when it exits with status 0.
inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Standard output of a shell command.
inline std::string capture(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        output.append(buffer, got);
    }
    pclose(pipe);
    return output;
}

// Where the data of a zip archive's first entry starts: after its local header, name and extra field.
inline std::size_t first_entry_data(const std::string& archive) {
    auto le16 = [&](std::size_t at) {
        return std::size_t(uint8_t(archive.at(at))) | (std::size_t(uint8_t(archive.at(at + 1))) << 8);
    };
    return 30 + le16(26) + le16(28);
}

inline std::string as_string(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A mod.json with the required fields; `extra` is spliced into the object.
inline std::string manifest_json(const std::string& id, const std::string& extra = "",
                                 const std::string& game_id = "brelk64") {
    return R"({"game_id": ")" + game_id + R"(", "id": ")" + id + R"(", "display_name": "Mod )" + id +
           R"(", "version": "1.0.0", "authors": ["tester"], "minimum_zirera_version": "0.1.0")" +
           (extra.empty() ? "" : ", " + extra) + "}";
}

} // namespace mods_test
