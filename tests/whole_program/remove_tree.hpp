// Removal of a run's folder. The Windows build's std::filesystem::remove_all now and then spins
// for ever under wine on a folder a finished run has left (the test's result printed, the process
// never ending), so the entries are listed first, a bounded number, and removed one by one,
// deepest first.
#pragma once
#include <cstddef>
#include <filesystem>
#include <system_error>
#include <vector>

namespace brelk::whole_program {

// Removes `root` and everything in it as far as it can; false when something stayed.
inline bool remove_tree(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    constexpr std::size_t most_entries = 200000; // far more than a run leaves
    std::error_code error;
    if (!fs::exists(root, error)) return !error;
    std::vector<fs::path> entries;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end && entries.size() < most_entries;
         it.increment(error)) {
        entries.push_back(it->path());
    }
    bool removed = !error && entries.size() < most_entries;
    // The listing gives a folder before what it holds: backwards, every folder comes out empty.
    for (auto at = entries.rbegin(); at != entries.rend(); ++at) removed = fs::remove(*at, error) && removed;
    return fs::remove(root, error) && removed;
}

} // namespace brelk::whole_program
