// Helpers for tests whose fixtures and expected values come from real tools at test time.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

// Runs a shell command; returns its standard output and stores its exit status.
std::string run(const std::string& command, int* status = nullptr);
// Quotes a text for the shell.
std::string quote(const std::string& text);
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
void writeFile(const std::filesystem::path& path, const std::string& text);
std::vector<uint8_t> readFile(const std::filesystem::path& path);
// XXH3-64 of a file as xxhsum reports it.
uint64_t xxh3OfFile(const std::filesystem::path& path);

// A fresh folder under the system's temporary folder, removed with its contents.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    const std::filesystem::path& path() const { return root; }

private:
    std::filesystem::path root;
};

} // namespace fixtures
