// Temporary folders, whole-file reads and writes, and the Python reference scripts of the
// renderer's common tests.
#pragma once
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace tessera_test {

// A fresh folder under the system's temporary folder, removed with its contents.
class TemporaryFolder {
public:
    TemporaryFolder() {
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        root = std::filesystem::temp_directory_path() /
               ("tessera-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(root);
    }
    ~TemporaryFolder() {
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return root; }

private:
    std::filesystem::path root;
};

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream stream(path, std::ios::binary);
    stream << text;
}

// Runs one of this folder's Python scripts with its arguments; true when it succeeded.
inline bool runReferenceScript(const std::string& script, const std::string& arguments) {
    const std::string command = "python3 \"" + std::string(TESSERA_COMMON_TEST_SOURCE_DIR) + "/" + script + "\" " + arguments;
    return std::system(command.c_str()) == 0;
}

inline std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

} // namespace tessera_test
