// A path the program prints is outside text: a name that holds a line break and a forged prefix
// comes out with its control characters escaped, the same way wherever it is printed, and so
// never starts a line of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "brelk/input/input.hpp"
#include "brelk/services.hpp"
#include "test_support.hpp"
#include "zirera/mod_hooks.hpp"
#include "zirera/runtime_state.hpp"

namespace {

// Puts a forged name, holding a line break and an escape character, into real paths and checks
// what several parts of the program print about them. Each case prepares its files in its own
// folder, runs one loader with both output streams captured and returns the text. One shared loop
// then checks that text twice: no line may begin with the forged prefix or hold a raw escape
// character, and the expected messages must appear with the name in escaped form.
constexpr const char* forged = "bad\n[brelk] fake\x1b";
// The doubled backslashes make these literal characters: the line break is printed as a backslash
// and n, the escape character as a backslash, x and two upper-case hex digits.
constexpr const char* escaped = "bad\\n[brelk] fake\\x1B";

struct PrintingCase {
    const char* name;
    // Prints lines about the forged name inside `folder`; returns standard output and error.
    std::function<std::string(const std::filesystem::path& folder)> print;
    // What the lines must hold, with `escaped` in place of the forged name.
    std::vector<std::string> expected;
};

// Standard output comes first and standard error after it, whatever order they were written in, so
// the expected texts are searched one by one and not as a sequence.
std::string captured(const std::function<void()>& print) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    print();
    std::string text = testing::internal::GetCapturedStdout();
    return text + testing::internal::GetCapturedStderr();
}

TEST(PrintedPaths, ControlCharactersOfANameAreEscapedInEveryLine) {
    const std::filesystem::path root = brelk_test::make_temp_folder();
    const std::vector<PrintingCase> cases = {
        {"a mod archive that is no zip, and a folder without a manifest",
         [](const std::filesystem::path& folder) {
             const std::filesystem::path mods = folder / "mods";
             // The same name is used for a folder, an archive and an unrelated file, so that the
             // opening, the failing and the skipping messages are all printed.
             std::filesystem::create_directories(mods / (std::string(forged) + " dir"));
             brelk_test::write_file(mods / (std::string(forged) + ".nzm"), "not a zip");
             brelk_test::write_file(mods / (std::string(forged) + ".txt"), "x");
             return captured([&] { zirera::mod_hooks::scan_mod_folder(mods); });
         },
         {std::string("Opening mod ") + escaped + "\n",
          "Error opening mod " + std::string("FOLDER/mods/") + escaped + ".nzm: ",
          std::string("Skipping non-mod ") + escaped + ".txt\n", std::string("Opening mod ") + escaped + " dir\n",
          "Error opening mod " + std::string("FOLDER/mods/") + escaped + " dir: "}},
        {"a controls file that does not parse, in a data folder of such a name",
         [](const std::filesystem::path& folder) {
             // Here the forged part is a parent folder and the file name is plain, so escaping
             // just the last part of the path would not pass.
             const std::filesystem::path data = folder / forged;
             std::filesystem::create_directories(data);
             brelk_test::write_file(data / "controls.json", "{ not json");
             zirera::set_app_folder_path(data);
             return captured([] { brelk::input::load_controls(); });
         },
         {"[brelk] controls: FOLDER/" + std::string(escaped) + "/controls.json is not valid JSON, using the defaults\n"}},
        {"a capture folder of such a name",
         [](const std::filesystem::path& folder) {
             ::setenv("BRELK_CAPTURE", "1:shot", 1);
             ::setenv("BRELK_CAPTURE_DIR", (folder / forged).c_str(), 1);
             const std::string text = captured([] { brelk::capture::load_schedule(); });
             ::unsetenv("BRELK_CAPTURE");
             ::unsetenv("BRELK_CAPTURE_DIR");
             // The loaded schedule outlives the environment variables, so it is cleared here to
             // keep it out of later tests.
             brelk::capture::reset_for_tests();
             return text;
         },
         {"[brelk] capture: 1 screenshots -> FOLDER/" + std::string(escaped) + "\n"}},
    };
    for (const PrintingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = root / c.name;
        std::filesystem::create_directories(folder);
        const std::string output = c.print(folder);
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) {
            // rfind with position 0 matches only at the start of the line. An unescaped line break
            // would split the name, and its second half would then begin a line with this prefix.
            EXPECT_NE(line.rfind("[brelk] fake", 0), 0u) << line;
            EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        }
        // Taken by copy because the placeholder is replaced in place. The real folder is known
        // only now; the 6 is the length of FOLDER, and entries without it are searched as they
        // stand.
        for (std::string expected : c.expected) {
            if (const std::size_t at = expected.find("FOLDER"); at != std::string::npos) {
                expected.replace(at, 6, folder.string());
            }
            EXPECT_NE(output.find(expected), std::string::npos) << expected << "\nin:\n" << output;
        }
    }
    std::filesystem::remove_all(root);
}

} // namespace
