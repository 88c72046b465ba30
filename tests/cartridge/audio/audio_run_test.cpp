// The game's audio on the built cartridge through the runtime's start on real guest threads: the
// OS emulation's audio interface, cartridge DMA and SP task thread, the program's own microcode
// choice and the audio microcode; a main game thread that only paces its frames asks for the
// title song and stops it, and what the game hands to the audio interface is checked as sound.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "audio/services.hpp"
#include "boot_harness.hpp"
#include "brelk/audio/audio.hpp"
#include "cartridge/game_cartridge.hpp"

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::test::boot;

constexpr uint32_t frames_to_run = 210, music_frame = 30, stop_frame = 150;
constexpr uint32_t title_song = 6;

// What the audio interface received, and where the output stood when the main thread acted.
struct Heard {
    std::mutex mutex;
    std::vector<int16_t> samples;  // as the game hands them: right at 2k, left at 2k + 1
    uint32_t rate = 0;
    std::size_t music_at = 0, stop_at = 0;
};
Heard& heard() {
    static Heard value;
    return value;
}

void queue_samples(int16_t* samples, std::size_t count) {
    std::lock_guard lock(heard().mutex);
    heard().samples.insert(heard().samples.end(), samples, samples + count);
}
uint32_t nothing_queued() { return 0; }
void set_frequency(uint32_t rate) { heard().rate = rate; }

std::size_t heard_so_far() {
    std::lock_guard lock(heard().mutex);
    return heard().samples.size();
}

void main_game_thread(uint8_t* rdram, zirera_context* ctx) {
    // The sound levels that the front end's reset sets when the main loop starts.
    set(rdram, game::audio::class20_level, uint8_t{7});
    set(rdram, game::audio::class10_level, uint8_t{8});
    set(rdram, game::audio::music_level, uint8_t{7});
    set(rdram, game::audio::other_level, uint8_t{5});
    run_frames(rdram, ctx, frames_to_run, [&](uint32_t i) {
        if (i == music_frame) {
            heard().music_at = heard_so_far();
            call_with(rdram, ctx, game::audio::play_music_looped, title_song, -1);
        }
        if (i == stop_frame) {
            heard().stop_at = heard_so_far();
            call_with(rdram, ctx, game::audio::stop_music_command);
        }
    });
}

void install_fakes() { fakes().fake(0x80047E5C, main_game_thread); }

void configure(zirera::Configuration& config) {
    config.rsp_callbacks.get_rsp_microcode = brelk::get_rsp_microcode;
    config.audio_callbacks = {queue_samples, nothing_queued, set_frequency};
}

double rms(const std::vector<int16_t>& s, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

TEST(CartridgeAudioRun, TheTitleSongSoundsFromItsCommandUntilItsStop) {
    const cartridge::Cartridge cartridge = cartridge::build_game_cartridge();
    run({"brelk.audiotest", "BRELK 64 GAME", "Brelk audio test", "brelk_audio_run_", cartridge.bytes(), install_fakes,
         configure});

    ASSERT_TRUE(watch().finished.load());
    const Heard& h = heard();
    EXPECT_EQ(h.rate, 22050u);
    EXPECT_GT(brelk::audio_task_count.load(), frames_to_run);
    const std::size_t second = 2 * 22050, half = second / 2;
    ASSERT_GT(h.music_at, 0u);
    ASSERT_GT(h.stop_at, h.music_at + 2 * second);
    ASSERT_GT(h.samples.size(), h.stop_at + 2 * second);
    EXPECT_LT(rms(h.samples, 0, h.music_at), 1.0) << "silence before the game asks for music";
    for (std::size_t from = h.music_at + half; from + half <= h.stop_at; from += half) {
        EXPECT_GT(rms(h.samples, from, from + half), 300.0) << "at " << (from - h.music_at) / 2 << " frames of the song";
    }
    EXPECT_LT(rms(h.samples, h.stop_at + second, h.samples.size()), 10.0) << "silence after the stop";
    EXPECT_EQ(vesper::live_guest_threads(), 0u);
}

} // namespace
} // namespace brelk::test
