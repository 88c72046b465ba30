// The game's audio on the cartridge's audio data: the real start-up reads the banks and the
// sequence table from the ROM image, the real audio thread builds a block per vertical blank
// with the real library, and each block's task runs through the real audio microcode on the
// microcode data of the image. The OS services and the scheduler's two entry points are the
// fakes; what reaches the audio interface is checked as sound.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "audio_rom.hpp"
#include "game_sounds.hpp"
#include "midi.hpp"
#include "audio_test.hpp"
#include "cartridge/game_cartridge.hpp"
#include "game_music.hpp"
#include "guest_os_fakes.hpp"
#include "rsp/rsp.hpp"
#include "sound_ids.hpp"

extern "C" {
zirera_func_t func_80073734, func_80072D0C, func_80073EC4, func_80073F04, func_80073DCC, func_80073DF4, func_80073D8C,
    func_80090A58, func_80090BB0, func_80090BF0;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;
namespace os = brelk::game::kernel::os;
namespace cart = brelk::cartridge::audio;

constexpr uint32_t task_queue = 0x80700000, vblank_message = 0x80700100;
constexpr uint32_t rate = 22050;

RspUcodeFunc* audio_microcode(const OSTask*) { return aspMain; }

// The cartridge with its audio data, built once for every test.
const std::vector<uint8_t>& audio_cartridge() {
    static const std::vector<uint8_t> rom = [] {
        cartridge::Cartridge cartridge;
        cartridge::add_audio_data(cartridge);
        return cartridge.bytes();
    }();
    return rom;
}

class CartridgeAudio : public AudioTest {
protected:
    CartridgeAudio() : os_(fakes_) {
        const std::vector<uint8_t>& rom = audio_cartridge();
        // The runtime copies the game's image (code and data) from the ROM before the entry.
        const auto image = rom.begin() + cartridge::image_rom_offset;
        plant(cartridge::image_guest_address, std::vector<uint8_t>(image, image + cartridge::image_size));
        set_rom(rom);
        zirera::rsp::set_callbacks({audio_microcode});
        write_u16(rdram(), vblank_message, kernel::message_vblank);
        // The sound levels the front end's reset sets.
        set(rdram(), class20_level, uint8_t{7});
        set(rdram(), class10_level, uint8_t{8});
        set(rdram(), music_level, uint8_t{7});
        set(rdram(), other_level, uint8_t{5});
        plant_float(pitch_option_a, 1.0f);
        plant_float(pitch_option_b, 1.0f);

        // Cartridge DMA completes at once; its message goes to the request's queue.
        fakes_.fake(os::start_pi_dma, [this](uint8_t* r, zirera_context* c) {
            const uint32_t frame = static_cast<uint32_t>(c->r29);
            const uint32_t ram = read_u32(r, frame + 0x10), size = read_u32(r, frame + 0x14), queue = read_u32(r, frame + 0x18);
            const uint32_t from = arg_u32(c, 3) & 0x0FFFFFFF;
            for (uint32_t i = 0; i < size; ++i) write_u8(r, ram + i, from + i < rom_.size() ? rom_[from + i] : 0);
            if (queue != 0) os_.queues[queue].push_back(arg_u32(c, 0));
            set_result(c, 0u);
        });
        fakes_.fake(os::ai_set_frequency, [](uint8_t*, zirera_context* c) { set_result(c, arg_u32(c, 0)); });
        // The audio interface plays what it holds at the output rate, one video frame a wake.
        fakes_.fake(os::ai_get_length, [this](uint8_t*, zirera_context* c) { set_result(c, 4 * queued_frames_); });
        fakes_.fake(os::ai_set_next_buffer, [this](uint8_t* r, zirera_context* c) {
            const uint32_t buffer = arg_u32(c, 0), bytes = arg_u32(c, 1);
            for (uint32_t i = 0; i < bytes / 2; ++i) output_.push_back(read_s16(r, buffer + 2 * i));
            queued_frames_ += bytes / 4;
        });
        fakes_.fake(kernel::scheduler_add_client);
        fakes_.fake_returning(kernel::scheduler_task_queue, task_queue);
        // The scheduler runs each audio task it is sent and replies when it is done.
        os_.on_send = [this](const GuestOsFakes::Sent& sent) {
            if (sent.queue != task_queue) return;
            os_.queues[task_queue].clear();
            const uint32_t record = sent.message - frame_task::task;
            ++tasks_;
            const auto* task = reinterpret_cast<const OSTask*>(rdram() + (record + frame_task::os_task - 0x80000000u));
            tasks_ok_ += zirera::rsp::run_task(rdram(), task);
            os_.queues[get(rdram(), record, frame_task::reply_queue)].push_back(get(rdram(), record, frame_task::reply_message));
        };
        run(func_80073734);
    }

    // Runs the audio thread over `blocks` vertical blanks; before each, `game(i)` acts as the
    // game's threads would between two wakes of the audio thread.
    void play(uint32_t blocks, const std::function<void(uint32_t)>& game = {}) {
        for (uint32_t i = 0; i < blocks; ++i) {
            os_.on_block.push_back([this, i, game] {
                const zirera_context saved = *ctx();
                if (game) game(i);
                *ctx() = saved;
                fakes_.clear_calls();
                queued_frames_ -= std::min(queued_frames_, rate / 60);
                os_.queues[scheduler_messages].push_back(vblank_message);
            });
        }
        EXPECT_THROW(run(func_80072D0C), ThreadBlocked);
    }

    // Root mean square of both channels over output frames [from, to).
    double level(std::size_t from, std::size_t to) const {
        double sum = 0.0;
        std::size_t n = 0;
        for (std::size_t i = 2 * from; i < std::min(2 * to, output_.size()); ++i, ++n) sum += double(output_[i]) * output_[i];
        return n == 0 ? 0.0 : std::sqrt(sum / double(n));
    }
    std::size_t frames() const { return output_.size() / 2; }
    std::size_t seconds(double s) const { return static_cast<std::size_t>(s * rate); }

    // The period of the output's left channel around `from`, in samples: the lag of the highest
    // normalised autocorrelation between `shortest` and `longest`, refined between its neighbours.
    double period(std::size_t from, double shortest, double longest) const {
        const std::size_t window = 2048;
        const auto left = [&](std::size_t i) { return double(output_[2 * i]); };
        const auto correlation = [&](std::size_t lag) {
            double xy = 0.0, xx = 0.0, yy = 0.0;
            for (std::size_t i = from; i < from + window; ++i) {
                xy += left(i) * left(i + lag);
                xx += left(i) * left(i);
                yy += left(i + lag) * left(i + lag);
            }
            return xy / std::sqrt(xx * yy + 1e-9);
        };
        std::size_t best = static_cast<std::size_t>(shortest);
        for (std::size_t lag = best; lag <= static_cast<std::size_t>(longest); ++lag) {
            if (correlation(lag) > correlation(best)) best = lag;
        }
        const double a = correlation(best - 1), b = correlation(best), c = correlation(best + 1);
        return double(best) + 0.5 * (a - c) / (a - 2 * b + c);
    }
    // Plays a song of the test's own on the game's sequence player, as the audio thread's
    // music commands would.
    void play_song(const std::vector<uint8_t>& song) {
        constexpr uint32_t file = 0x80710000;
        plant(file, song);
        const uint32_t sequence = get(rdram(), midi_sequence_ptr), player = get(rdram(), sequence_player_ptr);
        run(func_80090A58, sequence, file, static_cast<uint32_t>(song.size()));
        run(func_80090BB0, player, sequence);
        run(func_80090BF0, player);
    }

    GuestOsFakes os_;
    std::vector<int16_t> output_;  // interleaved stereo, as the game hands it to the interface
    uint32_t queued_frames_ = 0;
    int tasks_ = 0, tasks_ok_ = 0;
};

TEST_F(CartridgeAudio, StartUpReadsTheBanksAndTheSequenceTable) {
    const uint32_t table = get(rdram(), sequence_table_ptr);
    EXPECT_EQ(get(rdram(), table, sequence_table::count), int16_t{cart::song_count});
    EXPECT_EQ(read_u32(rdram(), table + sequence_table::entries), cart::sequence_table_rom + 4 + 8 * cart::song_count);
    const uint32_t instrument = get(rdram(), effects_instrument_ptr);
    EXPECT_EQ(get(rdram(), instrument, instrument::sound_count), int16_t{cart::sound_id::count});
    EXPECT_EQ(get(rdram(), target_block_samples), 368);
    // What start-up left of the heap for nothing else to take.
    EXPECT_LE(get(rdram(), audio_heap, heap::cur), get(rdram(), audio_heap, heap::base) + audio_heap_bytes);
}

TEST_F(CartridgeAudio, TheTitleSongPlaysAndLoops) {
    play(600);
    EXPECT_EQ(tasks_, 600);
    EXPECT_EQ(tasks_ok_, tasks_);
    EXPECT_LT(level(0, frames()), 1.0) << "nothing plays before the game asks";
    output_.clear();
    // The title menu's command: song 6 for ever.
    play(1800, [this](uint32_t i) {
        if (i == 0) run(func_80073DCC, 6, static_cast<uint32_t>(-1));
    });
    const std::size_t second = rate;
    for (std::size_t s = 1; s + 1 < frames() / second; ++s) {
        EXPECT_GT(level(s * second, (s + 1) * second), 300.0) << "second " << s;
    }
}

TEST_F(CartridgeAudio, EveryTunedInstrumentSoundsTheKeysItPlays) {
    struct Case {
        uint8_t program, key;
    };
    // Organ, piano, bass, brass and strings, low and high in the ranges the songs give them.
    const Case cases[] = {{0, 60}, {0, 69}, {0, 81}, {1, 60}, {1, 76}, {2, 33}, {2, 45},
                          {3, 65}, {3, 79}, {4, 57}, {4, 72}};
    for (const Case& c : cases) {
        SCOPED_TRACE("program " + std::to_string(c.program) + " key " + std::to_string(c.key));
        cart::MidiTrack t(48);
        t.tempo(0, 500000);
        t.program(0, 0, c.program);
        t.note(0, 48, 0, c.key, 110);
        output_.clear();
        play(2);
        play_song(t.file(96));
        play(40);
        const double expected = rate / (440.0 * std::pow(2.0, (c.key - 69) / 12.0));
        const std::size_t from = 2048 + 1024;  // past the first block and the attack
        ASSERT_GT(level(from, from + 2048), 200.0);
        EXPECT_NEAR(period(from, expected * 0.8, expected * 1.25) / expected, 1.0, 0.002);
        play(60);  // let it end before the next
    }
}

TEST_F(CartridgeAudio, EverySoundIdSoundsAndEndsWithinItsLength) {
    const cart::EffectsBank effects = cart::effects_bank();
    for (uint32_t id = 0; id < cart::sound_id::count; ++id) {
        SCOPED_TRACE("sound id " + std::to_string(id));
        const double length = effects.seconds[id];
        const bool held = id == cart::sound_id::crowd_loop;
        output_.clear();
        play(2 + static_cast<uint32_t>(std::ceil((held ? 1.0 : length) * 60)), [this, id](uint32_t i) {
            if (i == 1) run(func_80073EC4, id);
        });
        if (held) play(2, [this, id](uint32_t i) { if (i == 0) run(func_80073F04, id); });
        // It sounds from the block after its start, and is over (with its release) soon after.
        EXPECT_GT(level(2 * 464, frames()), 100.0);
        const std::size_t heard = frames();
        play(30);
        EXPECT_LT(level(heard + seconds(0.35), frames()), 1.0);
    }
}

TEST_F(CartridgeAudio, EverySongPlaysUntilItIsStopped) {
    for (uint32_t n = 0; n < cart::song_count; ++n) {
        SCOPED_TRACE("song " + std::to_string(n));
        output_.clear();
        play(120, [this, n](uint32_t i) {
            if (i == 0) run(func_80073DF4, n);
            if (i == 119) run(func_80073D8C);
        });
        for (double s = 0.25; s < 1.5; s += 0.25) EXPECT_GT(level(seconds(s), seconds(s + 0.25)), 300.0) << s << " s";
        const std::size_t stopped = frames();
        play(90);
        EXPECT_LT(level(stopped + seconds(0.6), frames()), 10.0) << "its notes end and the reverb dies away";
    }
}

TEST_F(CartridgeAudio, TheCrowdLoopsEvenlyUntilItsStop) {
    play(330, [this](uint32_t i) {
        if (i == 0) run(func_80073EC4, uint32_t{cart::sound_id::crowd_loop});
        if (i == 300) run(func_80073F04, uint32_t{cart::sound_id::crowd_loop});
    });
    const double mean = level(seconds(0.5), seconds(4.5));
    EXPECT_GT(mean, 300.0);
    for (double s = 0.5; s < 4.5; s += 0.1) {
        const double l = level(seconds(s), seconds(s + 0.1));
        EXPECT_GT(l, 0.6 * mean) << s << " s";
        EXPECT_LT(l, 1.5 * mean) << s << " s";
    }
    EXPECT_LT(level(seconds(5.0) + seconds(0.45), frames()), 1.0);
}

} // namespace
} // namespace brelk::test
