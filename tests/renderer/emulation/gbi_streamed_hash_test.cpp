// The selection's streamed prefix hashes against xxhsum's XXH3-64 of the same bytes: for every
// prefix size of a table, a row holding xxhsum's digest is the one found.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "emulation/gbi.hpp"
#include "emulation_harness.hpp"

namespace gbi_streamed_hash_test {
namespace {

std::string runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
    pclose(pipe);
    return output;
}

// "XXH3 (stdin) = 801fedc74ccd608c"
uint64_t xxhsumOfPrefix(const std::filesystem::path& file, uint32_t size) {
    const std::string output = runCommand("head -c " + std::to_string(size) + " '" + file.string() + "' | xxhsum -H3");
    const size_t at = output.rfind("= ");
    return at == std::string::npos ? 0 : std::stoull(output.substr(at + 2), nullptr, 16);
}

TEST(GBIStreamedHash, PrefixDigestsEqualXxhsum) {
    ASSERT_EQ(std::system("command -v xxhsum >/dev/null"), 0) << "xxhsum is needed (package xxhash)";
    harness::Bench bench;
    constexpr uint32_t SegmentAt = 0x30000, Length = 0x2000;
    std::mt19937 random(11);
    for (uint32_t k = 0; k < Length; k++) harness::guestMemory()[SegmentAt + k] = uint8_t(random());
    const std::filesystem::path file = std::filesystem::temp_directory_path() / ("segment-" + std::to_string(random()) + ".bin");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(harness::guestMemory() + SegmentAt), Length);
    }
    // Sizes of the shipped tables, small and odd ones, and equal sizes in a row.
    const uint32_t sizes[] = {1, 3, 8, 0x3B0, 0x390, 0x800, 0x800, 0xEA0, 0xFC0, 0x1400, 0x1408, 0x18C0, 0x18D0};
    std::vector<uint64_t> digests;
    for (uint32_t size : sizes) digests.push_back(xxhsumOfPrefix(file, size));
    std::filesystem::remove(file);

    static constexpr Tessera::GBIDescriptor build = {2, {}, 0};
    for (size_t pick = 0; pick < std::size(sizes); pick++) {
        std::vector<Tessera::GBISegment> rows;
        for (size_t k = 0; k < std::size(sizes); k++) {
            // Only the picked row carries the right digest.
            rows.push_back(Tessera::GBISegment{sizes[k], k == pick ? digests[k] : digests[k] ^ 0x5A5A, {&build}, 1});
        }
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.size < b.size; });
        Tessera::GBIDatabase database{rows, rows};
        Tessera::GBIManager manager;
        manager.database = &database;
        EXPECT_NE(manager.selectGBI(harness::guestMemory(), SegmentAt, SegmentAt), nullptr) << "prefix " << sizes[pick];
    }
}

} // namespace
} // namespace gbi_streamed_hash_test
