// Test helpers that run the SPIR-V tools through temporary files.
#include "spirv_tools.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace spirv_tools {

namespace {

// The process's scratch folder, removed with everything in it when the process ends.
struct ScratchFolder {
    // The process id in the name keeps test programs that run at the same time apart: process 4242
    // works in tessera-spirv-tests-4242 under the system's temporary folder.
    ScratchFolder() : path(std::filesystem::temp_directory_path() / ("tessera-spirv-tests-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() {
        // With an error_code, remove_all reports failure through `error` instead of throwing; an
        // exception leaving this destructor would end the process. A failed removal is ignored.
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    std::filesystem::path path;
};

std::filesystem::path scratchPath(const std::string &suffix) {
    // Built on the first call and destroyed at normal exit, so a run that never asks for a path
    // creates no folder.
    static ScratchFolder folder;
    // One counter serves all suffixes, so a first call to assemble gets 0.spvasm, 1.spv and 2.log.
    // Being atomic, it also gives threads distinct numbers.
    static std::atomic<uint32_t> counter{0};
    return folder.path / (std::to_string(counter++) + suffix);
}

void writeFile(const std::filesystem::path &path, const void *data, size_t size) {
    // The stream closes when the function returns, which flushes the data before the caller starts
    // a tool on the file.
    std::ofstream file(path, std::ios::binary);
    file.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}

// A file that cannot be opened reads as an empty string, which is what disassemble returns when
// its tool wrote no output.
std::string readText(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<uint32_t> readWords(const std::filesystem::path &path) {
    const std::string bytes = readText(path);
    // The division drops an incomplete last word: 10 bytes give 2 words, and the copy below then
    // takes 8 bytes in host byte order.
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Goes through the shell, which handles the redirections in the commands. The result is the raw
// status of std::system, so callers only compare it with zero.
int run(const std::string &command) { return std::system(command.c_str()); }

} // namespace

std::vector<uint32_t> assemble(const std::string &text, const std::string &targetEnv) {
    const auto input = scratchPath(".spvasm");
    const auto output = scratchPath(".spv");
    const auto log = scratchPath(".log");
    writeFile(input, text.data(), text.size());
    // The log redirection comes before 2>&1, so that both output streams end up in the log; the
    // other way round, errors would still go to the terminal.
    const int status = run(std::string(SPIRV_AS_PATH) + " --target-env " + targetEnv + " " + input.string() + " -o " + output.string() + " > " +
                           log.string() + " 2>&1");
    // EXPECT does not leave the function, so the return below has to handle failure too. The log
    // is read only when the check fails.
    EXPECT_EQ(status, 0) << readText(log) << text;
    return status == 0 ? readWords(output) : std::vector<uint32_t>{};
}

std::string validate(const void *data, size_t size, const std::string &targetEnv) {
    const auto input = scratchPath(".spv");
    const auto log = scratchPath(".log");
    writeFile(input, data, size);
    const int status = run(std::string(SPIRV_VAL_PATH) + " --target-env " + targetEnv + " " + input.string() + " > " + log.string() + " 2>&1");
    if (status == 0) {
        return {};
    }
    const std::string report = readText(log);
    // An empty result means the module is valid, so a failing run that printed nothing still needs
    // some text.
    return report.empty() ? "spirv-val failed" : report;
}

std::string validate(const std::vector<uint32_t> &words) { return validate(words.data(), words.size() * 4); }
std::string validate(const std::vector<uint8_t> &bytes) { return validate(bytes.data(), bytes.size()); }

// `arguments` goes into the command as it is, so the shell splits it and one string can carry
// several options.
std::vector<uint32_t> optimize(const void *data, size_t size, const std::string &arguments) {
    const auto input = scratchPath(".spv");
    const auto output = scratchPath(".spv");
    const auto log = scratchPath(".log");
    writeFile(input, data, size);
    const int status = run(std::string(SPIRV_OPT_PATH) + " " + arguments + " " + input.string() + " -o " + output.string() + " > " +
                           log.string() + " 2>&1");
    EXPECT_EQ(status, 0) << readText(log);
    return status == 0 ? readWords(output) : std::vector<uint32_t>{};
}

std::string disassemble(const void *data, size_t size) {
    const auto input = scratchPath(".spv");
    const auto output = scratchPath(".txt");
    writeFile(input, data, size);
    run(std::string(SPIRV_DIS_PATH) + " " + input.string() + " -o " + output.string() + " > /dev/null 2>&1");
    return readText(output);
}

std::vector<uint32_t> toWords(const std::vector<uint8_t> &bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

std::vector<std::string> linesWith(const std::string &disassembly, const std::string &opcodeName) {
    std::vector<std::string> lines;
    std::istringstream stream(disassembly);
    std::string line;
    while (std::getline(stream, line)) {
        const size_t at = line.find(opcodeName);
        const size_t end = at + opcodeName.size();
        // Matches whole words only: "OpBranch" does not match a line with OpBranchConditional,
        // because the character after the match is not a space. When nothing is found, `end` has
        // wrapped around, but the first test stops before it is used.
        if (at != std::string::npos && (at == 0 || line[at - 1] == ' ') && (end == line.size() || line[end] == ' ')) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string definitionOf(const std::string &disassembly, const std::string &id) {
    std::istringstream stream(disassembly);
    std::string line;
    // The " = " ends the id, so %1 does not match the line of %12. Comparing at the first
    // non-space character skips lines that merely use the id as an operand.
    const std::string needle = id + " = ";
    while (std::getline(stream, line)) {
        const size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos && line.compare(start, needle.size(), needle) == 0) {
            return line.substr(start);
        }
    }
    return {};
}

std::string phiValueDefinition(const std::string &disassembly) {
    const std::vector<std::string> phis = linesWith(disassembly, "OpPhi");
    if (phis.size() != 1) {
        // Returned in place of a definition, so that a failed comparison in a test shows the
        // count, such as "(2 phis)".
        return "(" + std::to_string(phis.size()) + " phis)";
    }
    // "%r = OpPhi %type %value %parent ...": the first value is the fourth field after the name.
    std::istringstream fields(phis[0].substr(phis[0].find("OpPhi")));
    std::string opcode, type, value;
    // For "%20 = OpPhi %float %12 %5 %14 %6" the stream starts at OpPhi, so `value` becomes %12
    // and its defining line is returned.
    fields >> opcode >> type >> value;
    return definitionOf(disassembly, value);
}

} // namespace spirv_tools
