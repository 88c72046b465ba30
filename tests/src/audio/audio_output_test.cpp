// Microcode choice, the output's queueing arithmetic, its faults mended, and the WAV dump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "brelk/audio/audio.hpp"
#include "brelk/audio/frontend_state.hpp"
#include "frontend_stand_in.hpp"

namespace {

uint32_t task_words[16];
// The returned pointer aliases task_words, so a second call overwrites the task that the first one
// returned. Use each result before asking for the next.
const OSTask* audio_task(uint32_t type, uint32_t ucode) {
    task_words[0] = type;
    task_words[4] = ucode;
    return reinterpret_cast<const OSTask*>(task_words);
}

// A paused device: nothing drains, so the queued size is exactly what was queued.
class OutputTest : public testing::Test {
protected:
    // Puts the globals that the tests change back to known values, since game speed, focus and the
    // dump variable outlive a single test. The dump variable is cleared so that only tests which
    // set it themselves write a WAV file.
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        SDL_AudioSpec want{}, have{};
        want.freq = 48000;
        want.format = AUDIO_F32LSB;
        want.channels = 2;
        want.samples = 256;
        // The last argument allows no format changes, so SDL accepts exactly 48 kHz stereo float
        // on any hardware. One queued frame is then always 8 bytes, which the byte counts below
        // rely on.
        brelk::audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        ASSERT_NE(brelk::audio_device, 0u) << SDL_GetError();
        brelk::game_speed = 1;
        brelk::window_focused = 1;
        brelk::stand_in::set_sound_settings(100, false);
        unsetenv("BRELK_AUDIO_DUMP");
        output.build_converter();
    }
    void TearDown() override {
        SDL_CloseAudioDevice(brelk::audio_device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // The count is in 16-bit samples, not frames: block(200, v) is 100 stereo frames.
    std::vector<int16_t> block(size_t count, int16_t value) { return std::vector<int16_t>(count, value); }
    uint64_t queued_after(std::vector<int16_t> samples) { return queued_after(output, samples); }
    // Returns the bytes that one block added, as the difference in queue size. Filler queued
    // earlier therefore does not count, but the result holds only while the device stays paused.
    static uint64_t queued_after(brelk::audio::Output& into, std::vector<int16_t> samples) {
        const uint64_t before = SDL_GetQueuedAudioSize(brelk::audio_device);
        into.queue_samples(samples.data(), samples.size());
        return SDL_GetQueuedAudioSize(brelk::audio_device) - before;
    }
    // The test framework builds a new fixture for each test, so this starts without statistics or
    // an open dump from an earlier test.
    brelk::audio::Output output;
};

// Error output is merged in, so a failed sox run shows its message in the failed comparison.
// Trailing newlines and spaces are cut to let callers compare with plain text such as "22050".
std::string sox_info(const std::string& path, const char* what) {
    std::string command = "sox --i " + std::string(what) + " '" + path + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    if (pipe != nullptr) pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

} // namespace

// The first three addresses differ only in their top three bits and must choose the same
// microcode. A null result stands for a refused task.
TEST(MicrocodeChoice, AudioTasksGetTheMicrocodeByAddressAndSpeed) {
    struct Case {
        uint32_t type, ucode, speed;
        bool dumped;
        RspUcodeFunc* expected;
        const char* message;
    };
    const Case cases[] = {
        {2, 0x8009E530, 1, false, aspMain, ""},
        {2, 0x0009E530, 1, false, aspMain, ""},
        {2, 0xE009E530, 1, false, aspMain, ""},
        {2, 0x8009E530, 2, false, brelk::audio::noop_microcode, ""},
        // A dump at speed records what the game plays, so its microcode runs.
        {2, 0x8009E530, 8, true, aspMain, ""},
        {2, 0x8009E540, 1, false, nullptr, "[brelk] unexpected audio ucode 8009E540 (expected 8009E530)\n"},
        {7, 0x8009E530, 1, false, nullptr, "[brelk] unknown RSP task type 7\n"},
    };
    for (const Case& c : cases) {
        brelk::game_speed = c.speed;
        if (c.dumped) setenv("BRELK_AUDIO_DUMP", "speed_choice.wav", 1);
        else unsetenv("BRELK_AUDIO_DUMP");
        // The counter is global and keeps growing, so each case checks the difference. A task
        // given the no-op microcode still counts as one; a refused task adds nothing.
        const uint64_t before = brelk::audio_task_count.load();
        testing::internal::CaptureStderr();
        EXPECT_EQ(brelk::get_rsp_microcode(audio_task(c.type, c.ucode)), c.expected) << std::hex << c.ucode;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(brelk::audio_task_count.load() - before, c.expected ? 1u : 0u);
    }
    // These tests use no fixture, so the variable and the speed are put back by hand.
    unsetenv("BRELK_AUDIO_DUMP");
    brelk::game_speed = 1;
}

TEST(MicrocodeChoice, NoopMicrocodeFinishesWithoutWriting) {
    std::vector<uint8_t> guest(64, 0x5A);
    EXPECT_EQ(brelk::audio::noop_microcode(guest.data(), 0), RspExitReason::Finished);
    for (uint8_t b : guest) EXPECT_EQ(b, 0x5A);
}

// Full scale gives 32767 / 32768 * 1000 = 999.97, cut to 999. The input peak is expected to be
// 32767 in each case, so it is taken before volume, muting and the short-block check.
TEST_F(OutputTest, VolumeFocusAndShortBlocks) {
    struct Case {
        const char* name;
        uint32_t volume;
        bool mute_when_unfocused;
        uint8_t focused;
        size_t count;
        uint64_t bytes;       // queued at 48 kHz: the block's frames, delayed by two
        uint64_t peak_milli;
    };
    const Case cases[] = {
        {"full volume maps 32767 to 0.99997", 100, false, 1, 200, 100 * 8, 999},
        {"volume 0 queues silence of the normal length", 0, false, 1, 200, 100 * 8, 0},
        {"focus does not matter without the mute option", 100, false, 0, 200, 100 * 8, 999},
        {"losing focus silences with the mute option", 100, true, 0, 200, 100 * 8, 0},
        {"an odd count feeds whole frames only", 100, false, 1, 201, 100 * 8, 999},
        {"a block of 8 samples is not played", 100, false, 1, 8, 0, 0},
        {"a block of 9 samples is 4 frames, not played", 100, false, 1, 9, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brelk::stand_in::set_sound_settings(c.volume, c.mute_when_unfocused);
        brelk::window_focused = c.focused;
        SDL_ClearQueuedAudio(brelk::audio_device);
        // A new output for each case keeps the peaks and the converter's history of one case out
        // of the next.
        brelk::audio::Output fresh;
        fresh.build_converter();
        EXPECT_EQ(queued_after(fresh, block(c.count, 32767)), c.bytes);
        EXPECT_EQ(fresh.statistics.output_peak_milli.load(), c.peak_milli);
        EXPECT_EQ(fresh.statistics.input_peak.load(), 32767u);
    }
}

// The magnitude of -32768 does not fit in int16_t, so the peak needs a wider type. The sample
// count is in samples, 16 here for 8 frames.
TEST_F(OutputTest, NegativeFullScaleCountsAsPeak32768) {
    output.queue_samples(block(16, -32768).data(), 16);
    EXPECT_EQ(output.statistics.input_peak.load(), 32768u);
    EXPECT_EQ(output.statistics.sample_count.load(), 16u);
    EXPECT_EQ(output.statistics.ai_buffer_count.load(), 1u);
}

// Each full tenth of a second waiting halves the block once more. With 6000 frames, 6000 * 1000000
// / 22050 is 272108 microseconds, two full tenths, so a quarter remains. A product wrapped to 32
// bits would give 77325 microseconds and no thinning at all.
TEST_F(OutputTest, BacklogThinsTheBlockWithoutOverflow) {
    output.set_frequency(22050);
    EXPECT_EQ(output.converter_skip(), 8u);
    const std::vector<int16_t> samples = block(736, 1000);
    const uint64_t normal = queued_after(samples);
    ASSERT_GT(normal, 0u);
    struct Case {
        uint64_t queued_frames;
        uint64_t divisor;  // 0: nothing is queued
    };
    // 2205 frames are a tenth of a second at the game rate; the product with 1 000 000 passes
    // 32 bits from 4295 frames on.
    const Case cases[] = {{0, 1}, {2204, 1}, {2205, 2}, {4410, 4}, {6000, 4}, {60000, 1u << 27}, {1u << 20, 0}};
    std::vector<float> filler;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued_frames);
        SDL_ClearQueuedAudio(brelk::audio_device);
        filler.assign(2 * c.queued_frames, 0.0f);
        if (c.queued_frames) SDL_QueueAudio(brelk::audio_device, filler.data(), uint32_t(filler.size() * 4));
        // Dividing by 8 first turns bytes into frames, so rounding drops whole frames and never
        // splits a stereo pair.
        const uint64_t expected = c.divisor ? (normal / 8 / c.divisor) * 8 : 0;
        EXPECT_EQ(queued_after(samples), expected);
    }
}

// An empty queue must give 0, not a wrapped negative number. 799 device frames convert to 2936
// bytes, exactly the part left out, so they also give 0; 1000 frames give 3675 - 2936 = 739 bytes,
// or 92 frames.
TEST_F(OutputTest, FramesRemainingLeavesOutOneVideoFrame) {
    output.set_frequency(22050);
    struct Case {
        uint64_t device_frames;
        uint32_t expected;
    };
    // A = Q * 22050 * 2 / 96000 bytes at the game rate; one video frame is 367 frames (2936 bytes).
    const Case cases[] = {{0, 0}, {799, 0}, {1000, (1000 * 8 * 22050 * 2 / 96000 - 2936) / 8}, {48000, (48000ull * 8 * 22050 * 2 / 96000 - 2936) / 8}};
    std::vector<float> filler;
    for (const Case& c : cases) {
        SDL_ClearQueuedAudio(brelk::audio_device);
        filler.assign(2 * c.device_frames, 0.0f);
        if (c.device_frames) SDL_QueueAudio(brelk::audio_device, filler.data(), uint32_t(filler.size() * 4));
        EXPECT_EQ(output.get_frames_remaining(), c.expected) << c.device_frames;
    }
}

// A rate is taken over only once its converter exists. The reported rate, the skip and the working
// converter must all still belong to 32000 Hz after both failures.
TEST_F(OutputTest, RefusedOrFailedRateChangeKeepsTheOldRate) {
    output.set_frequency(32000);
    testing::internal::CaptureStderr();
    output.set_frequency(0);
    EXPECT_NO_THROW(output.set_frequency(0x80000000u));  // SDL cannot build this converter
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("rate 0 refused, keeping 32000 Hz"), std::string::npos) << log;
    // The search starts at the SDL message, because the line for rate 0 also contains "keeping
    // 32000 Hz" and would otherwise satisfy this check.
    EXPECT_NE(log.find("keeping 32000 Hz\n", log.find("SDL audio converter: ")), std::string::npos) << log;
    EXPECT_EQ(output.audio_rate(), 32000u);
    EXPECT_EQ(output.converter_skip(), 6u);
    EXPECT_GT(queued_after(block(640, 100)), 0u);  // the old converter still works
}

TEST_F(OutputTest, FastGameSpeedPlaysNothingButCountsAndDumps) {
    const std::string path = std::string(BRELK_TEST_OUTPUT_DIR) + "/speed_dump.wav";
    std::filesystem::remove(path);
    // Set after the output was built, so the variable has to be looked up when blocks are queued.
    setenv("BRELK_AUDIO_DUMP", path.c_str(), 1);
    brelk::game_speed = 2;
    EXPECT_EQ(queued_after(block(400, 1234)), 0u);
    EXPECT_EQ(output.statistics.sample_count.load(), 400u);
    // The output is still alive here, so the block must already have reached the file: a 44-byte
    // header and 2 bytes per sample.
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 400u * 2);
    brelk::game_speed = 1;
}

// At 22050 Hz, 60 seconds are 1323000 frames. With 1000 frames per block, 1322 blocks stop just
// short of the limit and the next one reaches it.
TEST_F(OutputTest, DumpHeaderAndLengthAgreeWithSox) {
    const std::string path = std::string(BRELK_TEST_OUTPUT_DIR) + "/dump.wav";
    std::filesystem::remove(path);
    setenv("BRELK_AUDIO_DUMP", path.c_str(), 1);
    output.set_frequency(22050);
    brelk::game_speed = 2;  // the dump alone; nothing needs to be converted
    std::vector<int16_t> samples(2000);
    for (size_t k = 0; k < 1000; ++k) {
        samples[2 * k + 1] = int16_t(k);        // left
        samples[2 * k] = int16_t(-int32_t(k));  // right
    }
    testing::internal::CaptureStderr();
    for (int i = 0; i < 1322; ++i) output.queue_samples(samples.data(), samples.size());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sox_info(path, "-r"), "22050");
    EXPECT_EQ(sox_info(path, "-c"), "2");
    // The dump is still open at this point, so the header's length has to be kept up to date while
    // recording.
    EXPECT_EQ(sox_info(path, "-s"), "1322000");
    EXPECT_EQ(sox_info(path, "-b"), "16");
    // The block that reaches 60 seconds closes the dump; later blocks are not written.
    testing::internal::CaptureStderr();
    output.queue_samples(samples.data(), samples.size());
    output.queue_samples(samples.data(), samples.size());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[brelk] audio dump closed (1323000 frames at 22050 Hz)\n");
    EXPECT_EQ(sox_info(path, "-s"), "1323000");
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 1323000u * 4);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    uint8_t frame[8];
    // Skips the header and frame 0, which is zero on both sides and could not show swapped
    // channels.
    std::fseek(file, 44 + 4, SEEK_SET);
    ASSERT_EQ(std::fread(frame, 1, 8, file), 8u);
    std::fclose(file);
    // Frame 1: left 1, right -1, little-endian.
    EXPECT_EQ(frame[0], 1);
    EXPECT_EQ(frame[1], 0);
    EXPECT_EQ(frame[2], 0xFF);
    EXPECT_EQ(frame[3], 0xFF);
    brelk::game_speed = 1;
}

// A WAV header holds a single rate, so blocks at the new rate cannot join the old file. The 500
// frames and the old rate must survive the second block, which rules out restarting the dump on
// the same path.
TEST_F(OutputTest, RateChangeClosesTheDumpWithALine) {
    const std::string path = std::string(BRELK_TEST_OUTPUT_DIR) + "/rate_dump.wav";
    std::filesystem::remove(path);
    setenv("BRELK_AUDIO_DUMP", path.c_str(), 1);
    output.set_frequency(22050);
    output.queue_samples(block(1000, 7).data(), 1000);
    testing::internal::CaptureStderr();
    output.set_frequency(32000);
    output.queue_samples(block(1000, 7).data(), 1000);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[brelk] audio dump closed (500 frames at 22050 Hz)\n"), std::string::npos) << log;
    EXPECT_EQ(sox_info(path, "-s"), "500");
    EXPECT_EQ(sox_info(path, "-r"), "22050");
}

TEST_F(OutputTest, DumpThatCannotBeOpenedSaysSoOnce) {
    const std::string path = std::string(BRELK_TEST_OUTPUT_DIR) + "/missing-folder/dump.wav";
    setenv("BRELK_AUDIO_DUMP", path.c_str(), 1);
    testing::internal::CaptureStderr();
    const uint64_t first = queued_after(block(400, 50));
    queued_after(block(400, 50));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_GT(first, 0u);  // the game plays normally
    EXPECT_NE(log.find("[brelk] audio dump: cannot open"), std::string::npos) << log;
    // The first and last match coincide only if the message appears once, although two blocks were
    // queued. The check before it rules out both searches finding nothing.
    EXPECT_EQ(log.find("cannot open"), log.rfind("cannot open")) << log;
    EXPECT_FALSE(std::filesystem::exists(path));
}
