// Running tools, files and temporary folders for the texture tests.
#include "tool_fixtures.hpp"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>

namespace fixtures {

// Runs shell commands and moves whole files between disk and memory, so that tests can take their
// fixtures and expected values from external tools. Control flows through a few shared helpers:
// the hash of a file is a quoted command line given to run and parsed from its output, and the
// text form of writeFile converts to bytes and calls the byte form. A TemporaryFolder owns its
// folder on disk, so it has to outlive the use of files placed in it.
std::string run(const std::string& command, int* status) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string output;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, n);
    int result = pclose(pipe);
    // A command ended by a signal has no exit status, so it becomes -1, outside the 0 to 255 of a
    // normal exit.
    int code = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    // A caller that passes status takes over the check; without it a non-zero code throws.
    if (status != nullptr) {
        *status = code;
    } else if (code != 0) {
        throw std::runtime_error("command failed: " + command);
    }
    return output;
}

std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quoted part is closed, an
            // escaped quote added and a new part opened: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

uint64_t xxh3OfFile(const std::filesystem::path& path) {
    std::string output = run("xxhsum -H3 " + quote(path.string()) + " 2>/dev/null");
    // Either "XXH3 (name) = digits" or "digits  name" depending on the tool's version.
    std::string digits;
    size_t equals = output.find(" = ");
    if (equals != std::string::npos) {
        // Skips the three characters of " = " and takes the 16 hex digits of a 64-bit hash.
        digits = output.substr(equals + 3, 16);
    } else {
        size_t start = output.find_first_of("0123456789abcdef");
        digits = output.substr(start, 16);
    }
    return std::stoull(digits, nullptr, 16);
}

TemporaryFolder::TemporaryFolder() {
    std::random_device device;
    std::ostringstream name;
    name << "tessera-test-" << std::hex << device() << device();
    root = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(root);
}

TemporaryFolder::~TemporaryFolder() {
    // With an error_code remove_all reports a failure instead of throwing, which would end the
    // process from a destructor.
    std::error_code error;
    std::filesystem::remove_all(root, error);
}

} // namespace fixtures
