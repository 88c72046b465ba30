// The check of a run's sound over dumps that the program's own dump writer makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <numbers>
#include <string>
#include <vector>

#include "brelk/audio/audio.hpp"
#include "cartridge/audio_check.hpp"

namespace {

using namespace brelk::cartridge;

// Writes `seconds` of blocks through the program's dump: a 440 Hz tone of amplitude `left` on
// the left and silence on the right for the seconds listed as loud, silence otherwise.
void write_dump(const std::string& path, uint32_t seconds, const std::vector<uint32_t>& loud, int16_t left) {
    std::filesystem::remove(path);
    // putenv keeps the string itself, so each stays (and putenv is there on both platforms).
    static std::list<std::string> variables;
    variables.push_back("BRELK_AUDIO_DUMP=" + path);
    putenv(variables.back().data());
    brelk::audio::WavDump dump;
    dump.open_from_environment(22050);
    constexpr uint32_t block = 368;
    std::vector<int16_t> samples(2 * block);
    for (uint32_t frame = 0; frame < seconds * 22050; frame += block) {
        for (uint32_t k = 0; k < block; ++k) {
            const uint32_t t = frame + k;
            const bool on = std::find(loud.begin(), loud.end(), t / 22050) != loud.end();
            // The game's block in host order: right at 2k, left at 2k + 1.
            samples[2 * k] = 0;
            const double tone = left * std::sin(2 * std::numbers::pi * 440.0 * t / 22050.0);
            samples[2 * k + 1] = on ? static_cast<int16_t>(std::lround(tone)) : 0;
        }
        dump.append(samples.data(), samples.size(), 22050);
    }
}

const std::string folder = BRELK_TEST_OUTPUT_DIR;

TEST(AudioCheck, TheProgramsDumpReadsBackSecondBySecond) {
    const std::string path = folder + "/check_dump.wav";
    write_dump(path, 4, {0, 1, 3}, 8000);
    AudioDump dump;
    std::string error;
    ASSERT_TRUE(read_audio_dump(path, dump, error)) << error;
    EXPECT_EQ(dump.rate, 22050u);
    const std::vector<SecondOfAudio> levels = audio_levels_per_second(dump);
    ASSERT_EQ(levels.size(), 4u);  // the last block's part of a fifth second is not a whole one
    for (uint32_t s : {0u, 1u, 3u}) {
        EXPECT_NEAR(levels[s].rms, 8000 / 2.0, 20.0) << s;  // a sine's RMS on one of two channels
        EXPECT_EQ(levels[s].peak, 8000) << s;
    }
    EXPECT_EQ(levels[2].rms, 0.0);
    EXPECT_EQ(silent_seconds(levels, 0, 4), "second 2: rms 0.0, peak 0\n");
    EXPECT_EQ(silent_seconds(levels, 3, 4), "");
    EXPECT_EQ(silent_seconds(levels, 0, 6), "the dump holds 4 whole seconds, not 6\n");
    // The one-call form says the same.
    EXPECT_EQ(audio_dump_problems(path, 0, 2), "");
    EXPECT_EQ(audio_dump_problems(path, 1, 4), "second 2: rms 0.0, peak 0\n");
    EXPECT_EQ(audio_dump_problems(folder + "/no_such_dump.wav", 0, 1), folder + "/no_such_dump.wav: cannot be opened\n");
}

TEST(AudioCheck, ADumpThatIsNotWhatTheProgramWritesIsRefused) {
    const std::string path = folder + "/check_bad_dump.wav";
    write_dump(path, 1, {0}, 1000);
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size - 6);
    AudioDump dump;
    std::string error;
    EXPECT_FALSE(read_audio_dump(path, dump, error));
    EXPECT_EQ(error, path + ": its header holds " + std::to_string(size - 44) + " bytes of samples, the file " +
                         std::to_string(size - 50));
    std::filesystem::resize_file(path, 20);
    EXPECT_FALSE(read_audio_dump(path, dump, error));
    EXPECT_EQ(error, path + ": not a WAV file of the dump's layout (20 bytes)");
    EXPECT_FALSE(read_audio_dump(folder + "/no_such_dump.wav", dump, error));
    EXPECT_EQ(error, folder + "/no_such_dump.wav: cannot be opened");
}

} // namespace
