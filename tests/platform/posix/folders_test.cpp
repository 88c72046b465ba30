// POSIX per-user folders: the XDG base-directory rules for local data.
#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace folders_test {
namespace {

// Sets or clears an environment variable for one scope.
class ScopedVariable {
public:
    // The old value is copied before the change, since setenv may invalidate the pointer getenv
    // returned. A null value removes the variable. The name is kept as a pointer, so it must
    // outlive the object, as the string literals used here do.
    ScopedVariable(const char* name, const char* value) : name(name) {
        const char* old = std::getenv(name);
        hadValue = old != nullptr;
        if (hadValue) previous = old;
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedVariable() { hadValue ? setenv(name, previous.c_str(), 1) : unsetenv(name); }

private:
    const char* name;
    // Tells a variable that was unset from one that was set to an empty string; `previous` is
    // empty in both cases.
    bool hadValue = false;
    std::string previous;
};

TEST(LocalDataFolder, FollowsXdgDataHomeElseTheHomeFolder) {
    struct Case {
        const char* label;
        const char* dataHome;
        const char* home;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"absolute data home", "/srv/data", "/home/someone", "/srv/data"},
        {"relative data home is ignored", "relative/data", "/home/someone", "/home/someone/.local/share"},
        {"empty data home", "", "/home/someone", "/home/someone/.local/share"},
        {"no data home", nullptr, "/home/other", "/home/other/.local/share"},
    };
    for (const Case& c : cases) {
        // Both variables are put back at the end of each pass, so no case sees the values of the
        // one before.
        ScopedVariable dataHome("XDG_DATA_HOME", c.dataHome);
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(platform::local_data_folder(), c.expected) << c.label;
    }
    // Without HOME the user database still names the home folder.
    ScopedVariable dataHome("XDG_DATA_HOME", nullptr);
    ScopedVariable home("HOME", nullptr);
    const std::filesystem::path folder = platform::local_data_folder();
    EXPECT_TRUE(folder.is_absolute()) << folder;
    // The home folder depends on the account running the test, so only the last part of the path
    // can be compared.
    EXPECT_EQ(folder.filename(), std::filesystem::path("share"));
}

} // namespace
} // namespace folders_test
