// The developer instruments on synthetic display lists and guest memory: statistics, viewer,
// dominant colour image, camera matrix, poke, dump and watch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brelk/devtools.hpp"
#include "test_support.hpp"
#include "zirera/zirera.hpp"

namespace devtools_test {
namespace {

using testing::HasSubstr;
using testing::Not;

// The tests set this by hand before calling an instrument. It is a global because the clock hook
// takes a plain function, which cannot capture a test's own variable. SetUp puts it back to zero,
// so no test inherits the time of another.
double fake_time = 0.0;
double fake_clock() { return fake_time; }

// Both SetUp and TearDown clear these, so a value exported in the developer's shell or left by an
// earlier test cannot switch an instrument on. A variable used by a new test belongs in this list.
const char* const instrument_variables[] = {"BRELK_DL_STATS", "BRELK_DL_VIEW", "BRELK_POKE", "BRELK_WATCH",
                                            "BRELK_RDRAM_DUMP", "BRELK_FRAME_LOG"};

// The search resumes one character after the start of each match, not after its end, so
// overlapping matches count separately: "aa" is found twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Guest memory as the program has it, with display lists written into it by physical address.
class DevtoolsTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : instrument_variables) ::unsetenv(name);
        // The reset follows the unsetting, so whatever the instruments read next comes from the
        // cleaned environment. set_variable resets again in mid-test and the tests still rely on
        // fake_time afterwards, so a reset must leave the installed clock in place.
        brelk::devtools::reset_for_tests();
        brelk::devtools::set_clock_for_tests(fake_clock);
        fake_time = 0.0;
        rdram = zirera::reserve_rdram();
        // A fatal failure here skips the test body, but TearDown still runs, which is why it
        // checks for null before releasing.
        ASSERT_NE(rdram, nullptr);
    }
    void TearDown() override {
        for (const char* name : instrument_variables) ::unsetenv(name);
        brelk::devtools::reset_for_tests();
        brelk::devtools::set_clock_for_tests(nullptr);
        if (rdram != nullptr) zirera::release_rdram(rdram);
    }

    // The variable is read at the instruments' next use.
    void set_variable(const char* name, const std::string& value) {
        ::setenv(name, value.c_str(), 1);
        // Without this reset the instruments could go on with settings taken from an earlier
        // value. The tests that call load_poke_list or load_watch_list directly use a bare setenv
        // instead, since those functions read the variable on each call.
        brelk::devtools::reset_for_tests();
    }

    // Takes a physical address: guest 0x800C9A20 is read as 0xC9A20. Words lie in guest memory in
    // the host's byte order, so a whole word needs no swapping; only smaller accesses have to
    // adjust their address.
    uint32_t word(uint32_t physical) const {
        uint32_t value;
        std::memcpy(&value, rdram + physical, sizeof value);
        return value;
    }
    void put_word(uint32_t physical, uint32_t value) { std::memcpy(rdram + physical, &value, sizeof value); }
    // Because each word is stored in the byte order of a little-endian host, its two halfwords
    // change places. The guest halfword at 0xC9A22 is therefore written at offset 0xC9A20, and the
    // one at 0xC9A20 at offset 0xC9A22. The address must be even.
    void put_halfword(uint32_t physical, uint16_t value) { std::memcpy(rdram + (physical ^ 2), &value, sizeof value); }
    void put_command(uint32_t physical, uint32_t w0, uint32_t w1) {
        put_word(physical, w0);
        put_word(physical + 4, w1);
    }
    // Commands laid one after another from `physical`.
    void put_list(uint32_t physical, const std::vector<std::pair<uint32_t, uint32_t>>& commands) {
        // No end is added, so the list itself must finish with end_list or a jump. Otherwise a
        // walk runs on into whatever an earlier list left behind it.
        for (const auto& [w0, w1] : commands) {
            put_command(physical, w0, w1);
            physical += 8;
        }
    }
    // A fixed-point matrix from its 16 elements as 16.16 values.
    void put_matrix(uint32_t physical, const int32_t (&elements)[16]) {
        // The 64 bytes hold the sixteen integer halves first and the sixteen fraction halves 32
        // bytes later, row by row. For example -0x8000 (-0.5) as element 14 is 0xFFFF8000: 0xFFFF
        // goes to offset 28 and 0x8000 to offset 60, which reads back as -1 + 0.5.
        for (uint32_t k = 0; k < 16; ++k) {
            const uint32_t value = static_cast<uint32_t>(elements[k]);
            put_halfword(physical + 2 * k, static_cast<uint16_t>(value >> 16));
            put_halfword(physical + 32 + 2 * k, static_cast<uint16_t>(value));
        }
    }

    // Owned by the fixture: reserved in SetUp and released in TearDown.
    uint8_t* rdram = nullptr;
};

// The top byte is the command. In a called list it returns to the caller; in the outermost list,
// or one reached by a jump, it ends the walk.
constexpr uint32_t end_list = 0xB8000000u;

TEST_F(DevtoolsTest, StatisticsPrintTheFirstTenListsAndThenEverySixtieth) {
    put_list(0x1000, {{end_list, 0}});
    set_variable("BRELK_DL_STATS", "1");
    testing::internal::CaptureStderr();
    // The 181 calls are numbered 0 to 180. Numbers 0 to 9 give ten lines and 60, 120 and 180 three
    // more, hence the thirteen below.
    for (int i = 0; i <= 180; ++i) brelk::devtools::print_dl_stats(rdram, 0x1000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "[brelk] dl#"), 13u) << err;
    // The space after each number keeps a longer number from matching, such as dl#100 for dl#10.
    for (const char* shown : {"dl#0 ", "dl#9 ", "dl#60 ", "dl#120 ", "dl#180 "}) EXPECT_THAT(err, HasSubstr(shown));
    for (const char* hidden : {"dl#10 ", "dl#59 ", "dl#61 "}) EXPECT_THAT(err, Not(HasSubstr(hidden)));
}

TEST_F(DevtoolsTest, StatisticsAreSilentWithoutTheVariable) {
    put_list(0x1000, {{end_list, 0}});
    testing::internal::CaptureStderr();
    // This would be list number 0, which is printed whenever the statistics are on, so silence
    // here can only come from the unset variable.
    brelk::devtools::print_dl_stats(rdram, 0x1000);
    brelk::devtools::view_dl(rdram, 0x1000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DevtoolsTest, StatisticsLineCountsWhatTheListDrawsPerColourImage) {
    // Segment 5 at 0x200000; a called sub-list; texture data, one empty and one not.
    put_word(0x300040, 0x12345678);
    // The segment command carries offset 0x14, and 0x14 / 4 gives segment 5. In 0x05000100 the top
    // byte then picks that segment and the rest is the offset: 0x200000 + 0x100 = 0x200100.
    put_list(0x1000, {
                         {0xF6000000, 0},           // fill rectangle before any colour image: image 0
                         {0xBC001406, 0x80200000},  // segment 5 = 0x200000
                         {0xFF000000, 0x05000100},  // colour image 0x200100
                         {0xF7000000, 0x11223344},  // fill colour
                         {0x06000000, 0x00002000},  // call 0x2000
                         {0xFD000000, 0x00300000},  // texture image, 64 zero bytes
                         {0xFD000000, 0x00300040},  // texture image with data
                         {0xFA000000, 0xAABBCCDD},  // primitive colour
                         {0xFB000000, 0x01020304},  // environment colour
                         {0xFC123456, 0x789ABCDE},  // combine
                         {0xE4000000, 0},           // texture rectangle: the sub-list's image is still current
                         {end_list, 0},
                     });
    // The sub-list changes the colour image and does not restore it, so the texture rectangle
    // after the return counts for 0x100000 and leaves 0x200100 with no draws.
    put_list(0x2000, {
                         {0xBA000000, 0x00001111},  // other mode high
                         {0xB9000000, 0x00002222},  // other mode low
                         {0xFF000000, 0x00100000},  // colour image 0x100000
                         {0x04000000, 0x00400000},  // vertex load
                         {0xBF000000, 0},
                         {0xBF000000, 0},
                         {end_list, 0},
                     });
    set_variable("BRELK_DL_STATS", "");
    testing::internal::CaptureStderr();
    brelk::devtools::print_dl_stats(rdram, 0x1000);
    // The 19 commands are 12 in the outer list and 7 in the called one, both ends included. The
    // images come in ascending order with their draws: one fill rectangle for 0, two triangles and
    // a texture rectangle for 100000, none for 200100. The first texture address is the first one
    // named, even though its data is all zero.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[brelk] dl#0 @00001000: cmds=19 calls=1 vtx=1 tri=2 fillrect=1 texrect=1 fill=11223344 cimg: timg=2(nonzero 1, "
              "first 300000) prim=AABBCCDD env=01020304 comb=123456:789ABCDE omH=00001111 omL=00002222 000000(1) 100000(3) "
              "200100(0)\n");
}

TEST_F(DevtoolsTest, WalksEndAtTheEndOfTheListTheLimitOrAFullCallStack) {
    // Twelve commands, the last ending the list.
    for (uint32_t i = 0; i < 11; ++i) put_command(0x1000 + 8 * i, 0x00000000, 0);
    put_command(0x1000 + 88, end_list, 0);
    // A list that jumps to itself never ends.
    put_command(0x4000, 0x06010000, 0x00004000);
    // A list that calls itself: the seventeenth call finds the stack full.
    put_command(0x5000, 0x06000000, 0x00005000);
    // The cursor wraps inside the first 8 MiB: the end-of-list at 0 follows the last command.
    put_command(0x7FFFF8, 0x00000000, 0);
    // The walk that starts at 0x7FFFF8 needs this end at address 0; together they make its two
    // commands.
    put_command(0, end_list, 0);
    // The self-jump stops at the command limit, with 200001 counted. In the self-call sixteen
    // return addresses fit, and the seventeenth call is still counted before the walk ends. The
    // last address is in KSEG0 form and has to be reduced to 0x7FFFF8 first.
    const struct {
        uint32_t address;
        const char* commands;
    } cases[] = {
        {0x1000, "cmds=12 "}, {0x4000, "cmds=200001 "}, {0x5000, "cmds=17 "}, {0x807FFFF8, "cmds=2 "}};
    set_variable("BRELK_DL_STATS", "1");
    // The list counter runs on through this loop, and only the first ten lists are all printed.
    // With more than ten cases the later ones would print nothing and fail.
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        brelk::devtools::print_dl_stats(rdram, c.address);
        EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.commands)) << std::hex << c.address;
    }
}

TEST_F(DevtoolsTest, ViewerShowsListsInsideItsTimeWindowOrEverySixtieth) {
    put_list(0x1000, {{end_list, 0}});
    set_variable("BRELK_DL_VIEW", "2.5-3");
    testing::internal::CaptureStderr();
    // Both ends of the window belong to it: 2.5 and 3.0 are shown, 2.4 and 3.1 are not. Compare
    // the poke window, which leaves its end out.
    for (double t : {2.4, 2.5, 2.75, 3.0, 3.1}) {
        fake_time = t;
        brelk::devtools::view_dl(rdram, 0x1000);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[brelk] view dl @001000 t=2.500\n[brelk] view dl @001000 t=2.750\n[brelk] view dl @001000 t=3.000\n");

    set_variable("BRELK_DL_VIEW", "1");
    testing::internal::CaptureStderr();
    // A value without a range selects by count instead of time. Of the calls 0 to 120, numbers 0,
    // 60 and 120 are shown; unlike the statistics, the first ten get no special treatment.
    for (int i = 0; i <= 120; ++i) brelk::devtools::view_dl(rdram, 0x1000);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "[brelk] view dl @001000"), 3u) << err;
}

TEST_F(DevtoolsTest, ViewerPrintsProjectionsViewportsScissorsAndCalls) {
    // Row by row: the diagonal starts 1, 2, -1, element [2][3] is -1 and [3][2] is -0.5. The
    // differing 1 and 2 make a mix-up of rows visible in the output, which shows rows 0, 1 and 3.
    const int32_t perspective[16] = {0x10000, 0, 0, 0, 0, 0x20000, 0, 0, 0, 0, -0x10000, -0x10000, 0, 0, -0x8000, 0};
    put_matrix(0x3000, perspective);
    // Viewport: scale 640, 480, 511; translation 640, 480, 511.
    for (uint32_t i = 0; i < 3; ++i) {
        // Scale and translation are in quarter pixels, so 640 means 160. The printed x range is
        // 160 - 160 to 160 + 160, or 0 to 320, and 480 gives y from 0 to 240 in the same way. The
        // translation starts 8 bytes after the scale.
        const int16_t values[3] = {640, 480, 511};
        put_halfword(0x3100 + 2 * i, static_cast<uint16_t>(values[i]));
        put_halfword(0x3108 + 2 * i, static_cast<uint16_t>(values[i]));
    }
    // The scissor packs 12-bit coordinates in quarter pixels: 0x030 is 48, or 12.00, and 0x4D0 is
    // 1232, or 308.00. The triangle count covers the commands since the last line that showed it,
    // so it is 2 before the viewport and 1 before the scissor. The list has no end of its own
    // because the final jump does not come back.
    put_list(0x1000, {
                         {0x01030000, 0x00003000},  // load projection
                         {0x01000000, 0x00003000},  // a model matrix: nothing printed
                         {0xBF000000, 0},
                         {0xB1000000, 0},
                         {0x03800000, 0x00003100},  // viewport
                         {0xBF000000, 0},
                         {0xED030028, 0x004D0398},  // scissor
                         {0x06010000, 0x00002000},  // jump
                     });
    // The line for a multiply shows the matrix being multiplied in, not the product: the product
    // with the projection already loaded would have 4.000 where 2.000 is expected.
    put_list(0x2000, {{0x01010000, 0x80003000}, {end_list, 0}});  // multiply projection, KSEG0 form
    set_variable("BRELK_DL_VIEW", "0-1");
    testing::internal::CaptureStderr();
    brelk::devtools::view_dl(rdram, 0x1000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[brelk] view dl @001000 t=0.000\n"
              "[brelk]   001000 projection load @003000 [1.000 0.000 0.000 0.000] [0.000 2.000 0.000 0.000] row3 [0.000 "
              "0.000 -0.500 0.000]\n"
              "[brelk]   001020 (tris before: 2) viewport @003100 scale 640,480,511 trans 640,480,511 (x 0.0-320.0 y "
              "0.0-240.0)\n"
              "[brelk]   001030 (tris before: 1) scissor 12.00,10.00 - 308.00,230.00 mode 0\n"
              "[brelk]   001038 dl 00002000 -> 002000 depth 0\n"
              "[brelk]   002000 projection mul @003000 [1.000 0.000 0.000 0.000] [0.000 2.000 0.000 0.000] row3 [0.000 "
              "0.000 -0.500 0.000]\n");
}

TEST_F(DevtoolsTest, DominantColourImageIsTheMostDrawnLowestOnATie) {
    // Draws add up per address over the whole list, so an image that is selected again keeps its
    // earlier count: the last case gives 0x100000 three draws against one. A result of 0 is
    // ambiguous, as it means either that nothing was drawn or that most draws came before any
    // colour image was set.
    const struct {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> list;
        uint32_t expected;
    } cases[] = {
        {"nothing drawn", {{0xFF000000, 0x00100000}, {end_list, 0}}, 0},
        {"one image", {{0xFF000000, 0x00100000}, {0xBF000000, 0}, {end_list, 0}}, 0x100000},
        {"most drawn",
         {{0xFF000000, 0x00100000}, {0xF6000000, 0}, {0xFF000000, 0x00200000}, {0xE4000000, 0}, {0xE5000000, 0},
          {end_list, 0}},
         0x200000},
        {"tie",
         {{0xFF000000, 0x00300000}, {0xBF000000, 0}, {0xFF000000, 0x00200000}, {0xBF000000, 0}, {end_list, 0}},
         0x200000},
        {"before any image",
         {{0xBF000000, 0}, {0xBF000000, 0}, {0xFF000000, 0x00100000}, {0xBF000000, 0}, {end_list, 0}},
         0},
        {"back to a first image",
         {{0xFF000000, 0x00100000}, {0xBF000000, 0}, {0xFF000000, 0x00200000}, {0xBF000000, 0},
          {0xFF000000, 0x00100000}, {0xB1000000, 0}, {0xBF000000, 0}, {end_list, 0}},
         0x100000},
    };
    // Each list overwrites the previous one at the same address. Remains of a longer one may
    // follow it, but the walk stops at the new list's end.
    for (const auto& c : cases) {
        put_list(0x1000, c.list);
        EXPECT_EQ(brelk::devtools::dominant_color_image(rdram, 0x1000), c.expected) << c.name;
    }
}

TEST_F(DevtoolsTest, CameraMatrixIsTheProjectionAtTheFirstPerspectiveVertexLoad) {
    // Element [2][3] is 0 here and [3][3] is 1, while the perspective matrix below has -1 and 0
    // there.
    const int32_t orthographic[16] = {0x100, 0, 0, 0, 0, 0x100, 0, 0, 0, 0, -0x10, 0, -0x10000, 0x10000, 0, 0x10000};
    const int32_t perspective[16] = {0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, -0x10000, -0x10000, 0, 0, -0x8000, 0};
    put_matrix(0x3000, orthographic);
    put_matrix(0x3040, perspective);
    double m[4][4] = {};

    // Only orthographic: no camera.
    put_list(0x1000, {{0x01030000, 0x3000}, {0x04000000, 0}, {end_list, 0}});
    EXPECT_FALSE(brelk::devtools::find_camera_matrix(rdram, 0x1000, m));
    // Vertex loads before the perspective one do not count; the first one after it does.
    put_list(0x1000, {{0x04000000, 0}, {0x01030000, 0x3000}, {0x04000000, 0}, {0x01030000, 0x3040}, {0x04000000, 0},
                      {0x01030000, 0x3000}, {0x04000000, 0}, {end_list, 0}});
    // Three vertex loads precede the end of the search's interest: one with no projection, one
    // under the orthographic matrix and one under the perspective one. The last orthographic load
    // must not replace the match, or [0][0] would be 0x100 / 65536 instead of 1.
    ASSERT_TRUE(brelk::devtools::find_camera_matrix(rdram, 0x1000, m));
    EXPECT_EQ(m[2][3], -1.0);
    EXPECT_EQ(m[3][2], -0.5);
    EXPECT_EQ(m[0][0], 1.0);
    // A multiply puts the new matrix on the left: ortho x persp here.
    put_list(0x1000, {{0x01030000, 0x3040}, {0x01010000, 0x3000}, {0x04000000, 0}, {end_list, 0}});
    ASSERT_TRUE(brelk::devtools::find_camera_matrix(rdram, 0x1000, m));
    // Row 2 of the orthographic matrix holds only -0x10 / 65536, in column 2, and [2][3] of the
    // perspective one is -1, so their product is +0x10 / 65536. The matrix must still be
    // recognised as perspective, so a search for exactly -1 in this place would miss it.
    EXPECT_DOUBLE_EQ(m[2][3], 0x10 / 65536.0);  // persp x ortho would give -1
    EXPECT_DOUBLE_EQ(m[3][2], -0.5);
    EXPECT_DOUBLE_EQ(m[0][0], 0x100 / 65536.0);
}

TEST_F(DevtoolsTest, PokeEntriesParseOrAreSkippedWithAReason) {
    // Guest memory runs from 0x80000000 up to, but not including, 0xA0000000, and the whole width
    // must fit. The halfword at 9FFFFFFD is refused as well: with the swapped halfword position of
    // put_halfword, it would start at 9FFFFFFF and run one byte past the end. A bad entry drops
    // only itself, so its neighbours are kept.
    const struct {
        const char* value;
        std::size_t kept;
        const char* message;
    } cases[] = {
        {"10-20:800C9A20:h=5", 1, ""},
        {"5:800C9A20:b=1", 0, "[brelk] BRELK_POKE: can't parse '5:800C9A20:b=1'\n"},
        {"1-2:800C9A20:h=5,,3-4:80000000:w=-1", 2, "[brelk] BRELK_POKE: can't parse ''\n"},
        // Outside guest memory, or running past its end.
        {"1-2:7FFFFFFF:b=1", 0, "[brelk] BRELK_POKE: '1-2:7FFFFFFF:b=1' is outside guest memory, skipped\n"},
        {"1-2:A0000000:b=1", 0, "outside guest memory"},
        {"1-2:9FFFFFFE:w=1", 0, "outside guest memory"},
        {"1-2:9FFFFFFD:h=1", 0, "outside guest memory"},
        {"1-2:9FFFFFFC:w=1,1-2:9FFFFFFE:h=1,1-2:9FFFFFFF:b=1", 3, ""},
    };
    for (const auto& c : cases) {
        ::setenv("BRELK_POKE", c.value, 1);
        testing::internal::CaptureStderr();
        const std::vector<brelk::devtools::PokeEntry> entries = brelk::devtools::load_poke_list();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(entries.size(), c.kept) << c.value;
        // An empty message demands complete silence, since HasSubstr with an empty string would
        // match any output.
        if (c.message[0] == '\0') {
            EXPECT_EQ(err, "") << c.value;
        } else {
            EXPECT_THAT(err, HasSubstr(c.message)) << c.value;
        }
    }
    ::setenv("BRELK_POKE", "10-20.5:800C9A20:h=-7", 1);
    const std::vector<brelk::devtools::PokeEntry> entries = brelk::devtools::load_poke_list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].start, 10.0);
    EXPECT_EQ(entries[0].end, 20.5);
    EXPECT_EQ(entries[0].address, 0x800C9A20u);
    EXPECT_EQ(entries[0].type, 'h');
    EXPECT_EQ(entries[0].value, -7);
}

TEST_F(DevtoolsTest, PokesWriteTheirWidthDuringTheirWindowOnly) {
    set_variable("BRELK_POKE", "5-6:800C9A20:b=255,5-6:800C9A24:h=-2,5-6:800C9A28:w=305419896,5-6:9FFFFFFC:w=7");
    // The window includes its start and excludes its end: the pokes are applied at 5.0 and 5.99
    // but no longer at 6.0.
    const struct {
        double time;
        bool written;
    } cases[] = {{4.99, false}, {5.0, true}, {5.99, true}, {6.0, false}};
    for (const auto& c : cases) {
        // A poke stays in memory after its window has passed, so the targets are cleared each
        // round. Otherwise the values written at 5.99 would still be there at 6.0.
        std::memset(rdram + 0xC9A20, 0, 12);
        put_word(0x1FFFFFFC, 0);
        fake_time = c.time;
        brelk::devtools::on_display_list(rdram);
        if (c.written) {
            EXPECT_EQ(word(0xC9A20), 0xFF000000u) << c.time;  // the byte at 0x800C9A20 leads the word
            // -2 is 0xFFFE as a halfword and fills the upper half of the word, since 0x800C9A24 is
            // the word's start. The zero lower half shows that no more than two bytes were
            // written.
            EXPECT_EQ(word(0xC9A24), 0xFFFE0000u) << c.time;
            EXPECT_EQ(word(0xC9A28), 0x12345678u) << c.time;
            EXPECT_EQ(word(0x1FFFFFFC), 7u) << c.time;
        } else {
            EXPECT_EQ(word(0xC9A20) | word(0xC9A24) | word(0xC9A28) | word(0x1FFFFFFC), 0u) << c.time;
        }
    }
}

TEST_F(DevtoolsTest, WatchEntriesParseOrAreSkippedWithAReason) {
    // The type defaults to 'w' when there is no colon, but a colon with nothing after it gives
    // '\0'. The address is read as hexadecimal up to the first character that does not fit, so
    // "800C9A22zz" is accepted while "zz" is not.
    const struct {
        const char* value;
        std::vector<std::pair<uint32_t, char>> entries;
    } cases[] = {
        {"800C9A22:h,800C9A34", {{0x800C9A22, 'h'}, {0x800C9A34, 'w'}}},
        {"0x800C9A22:f", {{0x800C9A22, 'f'}}},
        {"800C9A22zz:b", {{0x800C9A22, 'b'}}},
        // An empty entry, an address that is no number, one below guest memory, one past it.
        {"800C9A22:h,,zz,7FFFFFFF:b,A0000000", {{0x800C9A22, 'h'}}},
        {"9FFFFFFC,9FFFFFFD:w,9FFFFFFE:h,100000000", {{0x9FFFFFFC, 'w'}, {0x9FFFFFFE, 'h'}}},
        {"80000000:", {{0x80000000, '\0'}}},
    };
    for (const auto& c : cases) {
        ::setenv("BRELK_WATCH", c.value, 1);
        testing::internal::CaptureStderr();
        const std::vector<brelk::devtools::WatchEntry> entries = brelk::devtools::load_watch_list();
        const std::string err = testing::internal::GetCapturedStderr();
        // Fatal on purpose: the loop below indexes both lists by the same i.
        ASSERT_EQ(entries.size(), c.entries.size()) << c.value << "\n" << err;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].address, c.entries[i].first) << c.value;
            EXPECT_EQ(entries[i].type, c.entries[i].second) << c.value;
        }
    }
    ::setenv("BRELK_WATCH", "800C9A22:h,,7FFFFFFF:b", 1);
    testing::internal::CaptureStderr();
    // Unlike the poke list, an empty entry gets the same message here as an address out of range.
    brelk::devtools::load_watch_list();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[brelk] BRELK_WATCH: '' is outside guest memory, skipped\n"
              "[brelk] BRELK_WATCH: '7FFFFFFF:b' is outside guest memory, skipped\n");
}

TEST_F(DevtoolsTest, WatchLinePrintsAtFirstAndThenOnlyWhenAValueChanges) {
    put_halfword(0xC9A22, static_cast<uint16_t>(-3));
    put_word(0xC9A34, 0xDEADBEEF);
    put_word(0xC9A40, 0x3F800000);
    // Bytes within a word are mirrored, so guest byte 0xC9A44 lies at offset 0xC9A47. Bytes are
    // printed as signed, which makes 0x80 come out as -128.
    rdram[0xC9A44 ^ 3] = 0x80;
    set_variable("BRELK_WATCH", "800C9A22:h,800C9A34,800C9A40:f,800C9A44:b");
    testing::internal::CaptureStderr();
    fake_time = 1.0;
    brelk::devtools::on_display_list(rdram);
    fake_time = 1.5;
    // The time has moved on but no value has, so nothing is printed. After the change below the
    // whole line is repeated, unchanged values included, and the second call at 2.25 is silent
    // again.
    brelk::devtools::on_display_list(rdram);
    put_word(0xC9A34, 0x00000001);
    fake_time = 2.25;
    brelk::devtools::on_display_list(rdram);
    brelk::devtools::on_display_list(rdram);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[brelk] watch t=1.00 800C9A22=-3 800C9A34=DEADBEEF 800C9A40=1 800C9A44=-128\n"
              "[brelk] watch t=2.25 800C9A22=-3 800C9A34=00000001 800C9A40=1 800C9A44=-128\n");
}

TEST_F(DevtoolsTest, DumpWritesTheFirst8MiBOnceInTheConsolesByteOrder) {
    // The fixed seed gives the same contents on every run. Only one word in each 4096 bytes is
    // filled; the first and last words of the dumped range get known values afterwards.
    std::mt19937 random(0xD0);
    for (uint32_t i = 0; i < 0x800000; i += 4096) put_word(i, random());
    put_word(0, 0x11223344);
    put_word(0x7FFFFC, 0xCAFEF00D);
    put_word(0x800000, 0xFFFFFFFF);  // past the dump
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    const std::filesystem::path dump = folder / "mem.bin";
    // The text before the first colon is the time in seconds from which the dump is due, the rest
    // is the path.
    set_variable("BRELK_RDRAM_DUMP", "12.5:" + dump.string());

    testing::internal::CaptureStderr();
    fake_time = 12.4;
    brelk::devtools::on_display_list(rdram);
    EXPECT_FALSE(std::filesystem::exists(dump));
    fake_time = 12.5;
    brelk::devtools::on_display_list(rdram);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[brelk] RDRAM dumped to " + dump.string() + " at t=12.50\n");
    ASSERT_EQ(std::filesystem::file_size(dump), 8388608u);
    const std::string dumped = brelk_test::read_file(dump);
    // The word 0x11223344 must come out most significant byte first, the reverse of its order in
    // host memory.
    EXPECT_EQ(dumped.substr(0, 4), "\x11\x22\x33\x44");

    // The host words reversed by objcopy are the same bytes.
    const std::filesystem::path host = folder / "host.bin";
    const std::filesystem::path reversed = folder / "reversed.bin";
    brelk_test::write_file(host, std::string(reinterpret_cast<const char*>(rdram), 0x800000));
    // An independent tool does the swapping, so the whole 8 MiB is checked against something other
    // than the code under test. The test needs objcopy on the path.
    const std::string command = "objcopy -I binary -O binary --reverse-bytes=4 '" + host.string() + "' '" + reversed.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // Compared as a plain truth value, so that a mismatch does not print two strings of 8 MiB.
    EXPECT_TRUE(brelk_test::read_file(reversed) == dumped);

    // Once only.
    std::filesystem::remove(dump);
    fake_time = 20.0;
    brelk::devtools::on_display_list(rdram);
    EXPECT_FALSE(std::filesystem::exists(dump));
    std::filesystem::remove_all(folder);
}

TEST_F(DevtoolsTest, DumpThatCannotBeWrittenIsSilentAndNotRetried) {
    const std::filesystem::path folder = brelk_test::make_temp_folder();
    const std::filesystem::path dump = folder / "missing" / "mem.bin";
    // Time 0 makes the dump due at the first call, and the missing parent folder makes opening the
    // file fail.
    set_variable("BRELK_RDRAM_DUMP", "0:" + dump.string());
    testing::internal::CaptureStderr();
    brelk::devtools::on_display_list(rdram);
    // From here on the file could be created, so its absence after the next call shows that the
    // failed attempt was not repeated.
    std::filesystem::create_directory(folder / "missing");
    brelk::devtools::on_display_list(rdram);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(dump));
    // Without a colon there is no dump at all.
    set_variable("BRELK_RDRAM_DUMP", dump.string());
    // set_variable has reset the instruments and the folder now exists, so neither the earlier
    // attempt nor a failed open can explain the absent file.
    brelk::devtools::on_display_list(rdram);
    EXPECT_FALSE(std::filesystem::exists(dump));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace devtools_test
