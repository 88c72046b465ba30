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
#include "audio_test.hpp"
#include "cartridge/game_cartridge.hpp"
#include "game_music.hpp"
#include "guest_os_fakes.hpp"
#include "rsp/rsp.hpp"
#include "sound_ids.hpp"

extern "C" {
zirera_func_t func_80073734, func_80072D0C, func_80073EC4, func_80073DCC, func_80073DF4, func_80073D8C;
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

class CartridgeAudio : public AudioTest {
protected:
    CartridgeAudio() : os_(fakes_) {
        cartridge::Cartridge cartridge;
        cartridge::add_audio_data(cartridge);
        const std::vector<uint8_t>& rom = cartridge.bytes();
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
            tasks_ok_ += zirera::rsp::run_task(rdram(), reinterpret_cast<const OSTask*>(rdram() + (record + frame_task::os_task - 0x80000000u)));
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

} // namespace
} // namespace brelk::test
