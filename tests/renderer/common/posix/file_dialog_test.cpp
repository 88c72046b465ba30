// The dialogs through stand-in zenity and kdialog programs that record their arguments, wait for
// the test's signal and answer like the real ones, so that no dialog ever waits for a person.
#include "common/platform_utilities.hpp"
#include "platform/dialogs.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "../test_files.hpp"

namespace file_dialog_test {
namespace {

namespace fs = std::filesystem;
using Tessera::FileDialog;
using Tessera::FileFilter;

// Sets an environment variable for one test and restores it afterwards.
class ScopedVariable {
public:
    // Passing null as the value removes the variable for the lifetime of the object. The old value
    // is copied before anything is changed, because the pointer from getenv may become invalid
    // with the next setenv or unsetenv.
    ScopedVariable(const char* name, const char* value) : name(name) {
        const char* old = std::getenv(name);
        // Kept apart from the text so that a variable set to an empty string is not confused with
        // one that was not set.
        hadValue = old != nullptr;
        if (hadValue) previous = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Objects for the same variable have to end in the reverse order of their creation, as nested
    // scopes do, or an inner value would be restored last.
    ~ScopedVariable() {
        if (hadValue) {
            setenv(name, previous.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object.
    const char* name;
    bool hadValue = false;
    std::string previous;
};

// A folder holding a stand-in dialog program under `programName`.
class FakeDialog {
public:
    // Prepares the answer and the script; nothing runs until a dialog call finds the program
    // through PATH. The answer sits in its own file, so its spaces and line ends need no shell
    // quoting.
    FakeDialog(const char* programName, const std::string& answer, int status) {
        tessera_test::writeText(folder.path() / "answer", answer);
        // The script sets its own PATH because the test's PATH leads only to this folder, where
        // touch, sleep and cat are not found. Arguments are written before "started" appears, so
        // they are complete once started() is true. The wait ends after 500 rounds of 0.01 s,
        // about 5 s, so a missing release cannot hang the run.
        const std::string script = "#!/bin/sh\n"
                                   "PATH=/usr/bin:/bin\n"
                                   "dir=\"" + folder.path().string() + "\"\n"
                                   "for argument in \"$@\"; do printf '%s\\n' \"$argument\" >> \"$dir/arguments\"; done\n"
                                   "touch \"$dir/started\"\n"
                                   "n=0\n"
                                   "while [ ! -e \"$dir/release\" ] && [ $n -lt 500 ]; do sleep 0.01; n=$((n+1)); done\n"
                                   "cat \"$dir/answer\"\n"
                                   "exit " + std::to_string(status) + "\n";
        const fs::path program = folder.path() / programName;
        tessera_test::writeText(program, script);
        // writeText makes an ordinary file, which could not be started as a program without the
        // execute bits.
        chmod(program.c_str(), 0755);
    }
    std::string path() const { return folder.path().string(); }
    void release() const { tessera_test::writeText(folder.path() / "release", ""); }
    bool started() const { return fs::exists(folder.path() / "started"); }
    // Gives one element per recorded line, so an argument with spaces such as "--title=Open File"
    // stays whole.
    std::vector<std::string> arguments() const {
        std::istringstream text(tessera_test::readText(folder.path() / "arguments"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }

private:
    tessera_test::TemporaryFolder folder;
};

// The arguments are listed without the program's name, and an empty expectedResult stands for a
// cancelled dialog.
struct DialogCase {
    const char* label;
    const char* program;
    int status;
    const char* answer;
    std::function<fs::path()> open;
    std::vector<std::string> expectedArguments;
    fs::path expectedResult;
};

// Returned by reference to a function static, so the list outlives the dialog thread that uses it.
const std::vector<FileFilter>& filters() {
    static const std::vector<FileFilter> list = {FileFilter("Images", "png, dds"), FileFilter("Packs", "zip")};
    return list;
}

TEST(FileDialog, DialogsAskTheDesktopProgramAndReturnItsAnswer) {
    const DialogCase cases[] = {
        {"folder picker", "zenity", 0, "/home/user/packs\n", [] { return FileDialog::pickDirectory(); },
         {"--file-selection", "--title=Select Folder", "--directory"}, "/home/user/packs"},
        {"open with filters", "zenity", 0, "/tmp/a b.png\n", [] { return FileDialog::openFile(filters()); },
         {"--file-selection", "--title=Open File", "--file-filter=Images | *.png *.dds", "--file-filter=Packs | *.zip"},
         "/tmp/a b.png"},
        {"save with filters", "zenity", 0, "/tmp/out.dds\n", [] { return FileDialog::saveFile(filters()); },
         {"--file-selection", "--title=Save File", "--save", "--confirm-overwrite", "--file-filter=Images | *.png *.dds",
          "--file-filter=Packs | *.zip"},
         "/tmp/out.dds"},
        {"cancelled", "zenity", 1, "", [] { return FileDialog::openFile(filters()); },
         {"--file-selection", "--title=Open File", "--file-filter=Images | *.png *.dds", "--file-filter=Packs | *.zip"},
         ""},
        {"kdialog folder", "kdialog", 0, "/srv/folder\n", [] { return FileDialog::pickDirectory(); },
         {"--title", "Select Folder", "--getexistingdirectory", "."}, "/srv/folder"},
        {"kdialog save", "kdialog", 0, "/srv/file.zip\n", [] { return FileDialog::saveFile({FileFilter("Packs", "zip")}); },
         {"--title", "Save File", "--getsavefilename", ".", "Packs (*.zip)"}, "/srv/file.zip"},
    };
    // The stand-ins answer by themselves: the run's switch that keeps real dialogs shut is lifted.
    ScopedVariable dialogs(platform::no_dialogs_variable, nullptr);
    ScopedVariable display("DISPLAY", ":0");
    for (const DialogCase& c : cases) {
        FakeDialog fake(c.program, c.answer, c.status);
        ScopedVariable path("PATH", fake.path().c_str());
        fs::path result;
        // The call blocks until the program ends, so it needs a thread of its own while this one
        // watches the flag.
        std::thread dialog([&] { result = c.open(); });
        // The flag is up while the program runs; the program waits until it is released.
        bool sawOpen = false;
        // isOpen is asked only once the program has started, and the loop ends when both hold.
        // After 5000 rounds it gives up with sawOpen false, so a dialog that does not start fails
        // the check below instead of hanging.
        for (int i = 0; i < 5000 && !(fake.started() && (sawOpen = FileDialog::isOpen())); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Must come before the join, which would otherwise last until the script's own wait runs
        // out.
        fake.release();
        dialog.join();
        EXPECT_TRUE(sawOpen) << c.label;
        EXPECT_FALSE(FileDialog::isOpen()) << c.label;
        // The line end printed by the program is not part of the path, while the space inside
        // "/tmp/a b.png" is.
        EXPECT_EQ(result, c.expectedResult) << c.label;
        EXPECT_EQ(fake.arguments(), c.expectedArguments) << c.label;
    }
}

TEST(FileDialog, NoDesktopOrNoProgramGivesAnEmptyPathAndALine) {
    tessera_test::TemporaryFolder empty;
    ScopedVariable dialogs(platform::no_dialogs_variable, nullptr);
    {
        ScopedVariable display("DISPLAY", nullptr);
        // Either variable can announce a desktop session, so both have to be gone for this branch.
        ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(FileDialog::pickDirectory(), fs::path());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("no desktop session"), std::string::npos);
    }
    {
        ScopedVariable display("DISPLAY", ":0");
        // With DISPLAY set the call passes the session check and reaches the program search, which
        // finds nothing in the empty folder.
        ScopedVariable path("PATH", empty.path().c_str());
        testing::internal::CaptureStderr();
        EXPECT_EQ(FileDialog::saveFile(filters()), fs::path());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("neither zenity nor kdialog"), std::string::npos);
    }
    EXPECT_FALSE(FileDialog::isOpen());
}

} // namespace
} // namespace file_dialog_test
