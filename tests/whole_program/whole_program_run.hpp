// The whole-program test's driver: the test program run from its entry on the synthetic
// cartridge along a timeline of game time, and the checks every timeline shares on what it
// printed, logged, captured and saved.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brelk::whole_program {

std::string read_text(const std::filesystem::path& path);
std::vector<std::string> lines_of(const std::string& text);

// A moment of the timeline: a capture taken then, and the screen the game must show by then.
struct Checkpoint {
    double time;
    std::string name;
};

// A value the run watches, as BRELK_WATCH lists them: 'w' a word (printed in hexadecimal), 'h'
// a signed half, 'b' a signed byte, 'f' a float.
struct Watched {
    uint32_t address;
    char type;
    std::string name;
};
// The front end's screen id and the attract entry: what every timeline watches by default.
constexpr uint32_t frontend_screen_id_address = 0x800C71B4;
constexpr uint32_t attract_index_address = 0x800C6BC8;
std::vector<Watched> front_end_watch();

// The short timeline's sign-in and team selection, from EXHIBITION chosen in the title menu
// (at speed 8): user 0 picks the pak and types BOB; on the team selection the cursor moves a
// division and a place and the team is confirmed at 34 s.
inline const std::string sign_in_as_bob_and_confirm_team =
    "22:DD;22.5:DD;23:A;24:DR;24.5:A;25:DD;25.5:DD;26:DD;26.5:DR;27:A;27.5:DU;28:DU;28.5:DU;29:DL;29.5:A;"
    "32:DR;33:DD;34:A";

struct Timeline {
    double seconds;       // game time the run lasts
    uint32_t speed;       // --speed
    std::string input;    // BRELK_INPUT_SCRIPT
    std::vector<Checkpoint> captures;
    double dump_time = 0;  // the display list submitted then is walked in a dump of guest memory (0 none)
    std::vector<Watched> watch = front_end_watch();
};

// One watch line: the game time and each watched value, in the timeline's order.
struct WatchSample {
    double time;
    std::vector<double> values;
};

// One figures line of the test program: the game time, the peak memory so far and each
// thread's processor time so far.
struct ThreadFigure {
    std::string name;
    uint64_t id;
    double cpu_seconds;
};
struct FigureSample {
    double time;
    uint64_t peak_bytes;
    std::vector<ThreadFigure> threads;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<std::string> frame_log;
    std::vector<WatchSample> watch;
    std::vector<FigureSample> figures;
    std::vector<uint8_t> dump;  // guest memory at the dump time
    std::filesystem::path folder;  // the run's own files, the audio dump audio.wav among them
    std::filesystem::path data;    // the program's data folder
};

class WholeProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    // A failed run keeps its folder (output, frame log, captures, data folder) for a look.
    static void TearDownTestSuite();
    void SetUp() override;

public:
    // Runs the program along the timeline on the data folder `data` (kept between runs).
    static RunResult run(const std::string& name, const Timeline& timeline, const std::string& data = "data");
    // Whether the cartridge's builder placed data at a guest address of the game's image.
    static bool cartridge_places(uint32_t guest_address);

protected:
    static std::filesystem::path folder_;
    static uint64_t digest_;
    static std::vector<bool> placed_;
    static std::string setup_error_;  // why the cartridge could not be built and written
};

// The failures any run must be free of: its exit status, fatal and crash reports, calls of
// addresses without a routine, unknown microcode, validation messages.
void expect_clean_run(const RunResult& run);
// Display lists and screen updates keep coming at the game's rate from `from` on: no gap of a
// second of game time, and at least 20 of each per second.
void expect_steady_frames(const RunResult& run, double from, double to);
// The captures: each a BMP whose pixels are not all one colour, and no two alike.
void expect_distinct_captures(const RunResult& run, const Timeline& timeline);
// The display list the game submitted at the timeline's dump time, walked in the dump with its
// calls: it ends, draws something and holds no command that the game's microcode family has no
// handler for (the renderer skips such commands silently).
void expect_known_display_list_commands(const RunResult& run, const Timeline& timeline);
// The values a watched field took, in order, with repeats dropped (as whole numbers).
std::vector<int64_t> sequence_of(const RunResult& run, std::size_t field);
// Whether a watched field took the expected values in this order, other values between them
// allowed; the values seen for the message.
::testing::AssertionResult took_in_order(const RunResult& run, std::size_t field, const std::vector<int64_t>& expected);
// The last value a watched field took, -1 when it was never seen.
int64_t last_value(const RunResult& run, std::size_t field);
// The big-endian word at `at` of a file's bytes.
uint32_t big_endian_word(const std::string& bytes, std::size_t at);
// The game's note on port 1's Controller Pak in a data folder; empty when there is none.
std::string saved_pak_note(const std::filesystem::path& data);
// The checksum a note's header holds at +0x08: the sum of its big-endian words from +0x0C to the
// end of its user entries.
uint32_t pak_note_checksum(const std::string& note);

} // namespace brelk::whole_program
