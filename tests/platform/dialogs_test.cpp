// The switch that makes message boxes and dialogs report instead of waiting for a person.
#include "platform/crash_handler.hpp"
#include "platform/dialogs.hpp"
#include "platform/file_dialog.hpp"

#include <gtest/gtest.h>

namespace dialogs_test {
namespace {

// Checks how the value of the switch is read, then that the dialog functions obey it. The first
// test passes values straight to dialogs_allowed_by and needs no environment. The second relies on
// the switch being set for the whole test run.
TEST(Dialogs, AnyValueButEmptyOrZeroSwitchesThemOff) {
    struct Case {
        const char* value;
        bool allowed;
    };
    // A null value stands for an unset variable. Only the exact text "0" counts as off for the
    // switch, so "00" and even "false" still forbid dialogs.
    for (const Case& c : {Case{nullptr, true}, Case{"", true}, Case{"0", true}, Case{"1", false}, Case{"yes", false},
                          Case{"00", false}, Case{"false", false}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(platform::dialogs_allowed_by(c.value), c.allowed);
    }
}

// Test runs set the switch; every file dialog then answers at once instead of opening.
TEST(Dialogs, SwitchedOffEveryFileDialogReportsInsteadOfOpening) {
    // An assertion that ends the test, because going on with dialogs allowed could open a real one
    // and wait for a person.
    ASSERT_FALSE(platform::dialogs_allowed()) << "the test runner sets " << platform::no_dialogs_variable;
    using Ask = platform::DialogResult (*)(std::filesystem::path&, std::string&);
    // Lambdas without captures convert to a plain function pointer, which gives dialog functions
    // with different parameters one common call.
    struct Case {
        const char* dialog;
        Ask ask;
    };
    const Case cases[] = {
        {"open, one file type",
         [](std::filesystem::path& chosen, std::string& error) {
             return platform::open_file_dialog("Choose", "Files", {"z64"}, chosen, error);
         }},
        {"open, a list of file types",
         [](std::filesystem::path& chosen, std::string& error) {
             return platform::open_file_dialog("Open File", {{"Images", {"png", "dds"}}}, chosen, error);
         }},
        {"save",
         [](std::filesystem::path& chosen, std::string& error) {
             return platform::save_file_dialog("Save File", {{"Images", {"png"}}}, chosen, error);
         }},
        {"folder",
         [](std::filesystem::path& chosen, std::string& error) {
             return platform::pick_folder_dialog("Select Folder", chosen, error);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        std::filesystem::path chosen;
        std::string error;
        EXPECT_EQ(c.ask(chosen, error), platform::DialogResult::Unavailable);
        EXPECT_EQ(error, "dialogs are switched off (BRELK_NO_DIALOGS is set)");
        // The refusal must not leave a path that a caller could take for a choice.
        EXPECT_TRUE(chosen.empty());
    }
}

} // namespace
} // namespace dialogs_test
