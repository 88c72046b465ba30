// Helpers of the shell tests: temporary folders, files and running the program as a child.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace brelk_test {

inline std::filesystem::path make_temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brelk-shell-XXXXXX").string();
    return std::filesystem::path(::mkdtemp(pattern.data()));
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program in `folder` with `arguments` (already quoted where needed) and the extra
// environment assignments; SDL's dummy audio unless the caller chooses a driver.
inline RunResult run_program(const std::filesystem::path& folder, const std::string& arguments,
                             const std::string& environment = "") {
    const std::string out = (folder / "stdout.txt").string();
    const std::string err = (folder / "stderr.txt").string();
    const std::string command = "cd '" + folder.string() + "' && env SDL_AUDIODRIVER=dummy " + environment + " /usr/bin/timeout 60 " +
                                BRELK_BINARY + " " + arguments + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

} // namespace brelk_test
