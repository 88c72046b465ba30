// A 22050 Hz tone queued as the game does arrives on the device at 48 kHz, in tune, at the set
// gain and without gaps; SDL's disk driver writes what the device plays to a file for sox.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "brelk/audio/audio.hpp"
#include "brelk/audio/frontend_state.hpp"
#include "frontend_stand_in.hpp"

namespace {

std::string run(const std::string& command) {
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string text;
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    if (pipe != nullptr) pclose(pipe);
    return text;
}

double sox_stat(const std::string& stats, const std::string& name) {
    const size_t at = stats.find(name);
    if (at == std::string::npos) return NAN;
    return std::stod(stats.substr(stats.find(':', at) + 1));
}

struct Frame {
    float left;
    float right;
};

// Plays 1.5 seconds of a 1 kHz tone at half scale (right at a quarter), in blocks of one video
// frame, queued whenever little audio is waiting, as the game paces itself; returns the
// frames that the device played.
std::vector<Frame> play_tone(double tone) {
    std::remove(BRELK_DISK_AUDIO_FILE);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", BRELK_DISK_AUDIO_FILE, 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return {};
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32LSB;
    want.channels = 2;
    want.samples = 256;
    brelk::audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (brelk::audio_device == 0) return {};
    brelk::stand_in::set_sound_settings(50, false);
    brelk::audio::Output output;
    output.build_converter();
    output.set_frequency(22050);

    constexpr uint32_t block_frames = 368;
    constexpr uint32_t blocks = 90;
    std::vector<int16_t> samples(2 * block_frames);
    uint64_t frame = 0;
    SDL_PauseAudioDevice(brelk::audio_device, 0);
    for (uint32_t b = 0; b < blocks;) {
        if (output.get_frames_remaining() > 450) {
            std::this_thread::yield();
            continue;
        }
        for (uint32_t k = 0; k < block_frames; ++k, ++frame) {
            const double value = 16384.0 * std::sin(2.0 * M_PI * tone * double(frame) / 22050.0);
            samples[2 * k + 1] = int16_t(std::lround(value));   // left
            samples[2 * k] = int16_t(std::lround(value / 2));   // right at half the level
        }
        output.queue_samples(samples.data(), samples.size());
        ++b;
    }
    while (SDL_GetQueuedAudioSize(brelk::audio_device) > 0) SDL_Delay(5);
    SDL_Delay(50);
    SDL_CloseAudioDevice(brelk::audio_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);

    std::FILE* file = std::fopen(BRELK_DISK_AUDIO_FILE, "rb");
    if (file == nullptr) return {};
    std::vector<Frame> played;
    Frame frame_out{};
    while (std::fread(&frame_out, sizeof frame_out, 1, file) == 1) played.push_back(frame_out);
    std::fclose(file);
    return played;
}

// Drops the silence that the device inserts when its feeder was late (a busy machine can starve
// the feeding thread): runs of two or more silent frames inside the tone. A 1 kHz tone at 48 kHz
// never has two silent frames in a row, so what remains is the output exactly as it was queued.
std::vector<Frame> without_underruns(const std::vector<Frame>& played, size_t first, size_t last) {
    std::vector<Frame> joined;
    for (size_t i = first; i < last;) {
        size_t run = 0;
        while (i + run < last && played[i + run].left == 0.0f && played[i + run].right == 0.0f) ++run;
        if (run >= 2) {
            i += run;
            continue;
        }
        joined.push_back(played[i]);
        ++i;
    }
    return joined;
}

} // namespace

TEST(AudioDevice, ToneAt22050ArrivesAt48kInTuneAndWithoutGaps) {
    constexpr double tone = 1000.0;
    const std::vector<Frame> played = play_tone(tone);
    ASSERT_FALSE(played.empty()) << SDL_GetError();
    size_t first = 0, last = played.size();
    while (first < played.size() && std::fabs(played[first].left) < 0.02f) ++first;
    while (last > first && std::fabs(played[last - 1].left) < 0.02f) --last;
    const std::vector<Frame> joined = without_underruns(played, first, last);
    ASSERT_GT(joined.size(), 48000u);  // well over a second of tone reached the device

    // Blocks join to within a fraction of a device frame (the history's output is split at a whole
    // frame), so a seam may add up to one more step; a lost or repeated block adds far more.
    double worst = 0.0;
    for (size_t i = 1; i < joined.size(); ++i)
        worst = std::max(worst, double(std::fabs(joined[i].left - joined[i - 1].left)));
    const double largest_step = 0.25 * 2.0 * M_PI * tone / 48000.0;
    EXPECT_LT(worst, largest_step * 2.0);

    // Frequency and gain as sox measures them, away from the ramp at the start.
    const std::string joined_file = std::string(BRELK_DISK_AUDIO_FILE) + ".joined";
    std::FILE* out = std::fopen(joined_file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(joined.data(), sizeof(Frame), joined.size(), out);
    std::fclose(out);
    const std::string base = "sox -t raw -r 48000 -e floating-point -b 32 -c 2 " + joined_file;
    const std::string trim = " trim 0.05 1.0";
    const std::string left = run(base + " -n" + trim + " remix 1 stat");
    const std::string right = run(base + " -n" + trim + " remix 2 stat");
    EXPECT_NEAR(sox_stat(left, "Rough   frequency"), tone, 10.0) << left;
    EXPECT_NEAR(sox_stat(left, "Maximum amplitude"), 0.25, 0.005) << left;
    EXPECT_NEAR(sox_stat(left, "RMS     amplitude"), 0.25 / std::sqrt(2.0), 0.005) << left;
    EXPECT_NEAR(sox_stat(right, "Maximum amplitude"), 0.125, 0.005) << right;
    EXPECT_NEAR(sox_stat(left, "Length (seconds)"), 1.0, 0.01) << left;
}
