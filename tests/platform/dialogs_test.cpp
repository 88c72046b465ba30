// The switch that makes message boxes and dialogs report instead of waiting for a person.
#include "platform/crash_handler.hpp"
#include "platform/dialogs.hpp"
#include "platform/file_dialog.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Dialogs, AnyValueButEmptyOrZeroSwitchesThemOff) {
    struct Case {
        const char* value;
        bool allowed;
    };
    for (const Case& c : {Case{nullptr, true}, Case{"", true}, Case{"0", true}, Case{"1", false}, Case{"yes", false},
                          Case{"00", false}, Case{"false", false}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(platform::dialogs_allowed_by(c.value), c.allowed);
    }
}

// Test runs set the switch; a file dialog then answers at once instead of opening.
TEST(Dialogs, SwitchedOffTheFileDialogReportsInsteadOfOpening) {
    ASSERT_FALSE(platform::dialogs_allowed()) << "the test runner sets " << platform::no_dialogs_variable;
    std::filesystem::path chosen;
    std::string error;
    EXPECT_EQ(platform::open_file_dialog("Choose", "Files", {"z64"}, chosen, error), platform::DialogResult::Unavailable);
    EXPECT_EQ(error, "dialogs are switched off (BRELK_NO_DIALOGS is set)");
    EXPECT_TRUE(chosen.empty());
}

} // namespace
