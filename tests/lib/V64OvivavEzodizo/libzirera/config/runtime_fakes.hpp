// Stand-ins for the runtime state and error reporting that the tested units use, and a
// scratch data folder per test.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace zirera_test {

// Texts passed to the message box since the last clear.
std::vector<std::string> message_box_texts();
void clear_message_box_texts();

// A fresh empty folder, removed again when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& contents);

} // namespace zirera_test
