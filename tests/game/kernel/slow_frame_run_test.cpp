// A first frame that takes longer than a second to draw, at the speed a player uses: the game
// boots on real guest threads with the frontend's busy-wait hook, and its main game thread frees
// its assets, waiting for that frame, while vertical blanks keep coming in real time. The frame
// loop's queue fills with them meanwhile; the game must still go on, and its sound with it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "boot_harness.hpp"
#include "brelk/hooks.hpp"
#include "graphics/services.hpp"

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::test::boot;

constexpr const char* game_id = "brelk.slowframetest";
constexpr const char* internal_name = "BRELK BOOT TEST";
constexpr uint32_t frames_to_run = 8;
// Longer than the frame loop's 60-message queue lasts at 60 vertical blanks a second.
constexpr auto slow_frame = std::chrono::milliseconds(1500);

struct Seen {
    std::vector<uint32_t> frame_vi_counts;
    std::atomic<int> audio_tasks_before_slow_frame{-1};
    std::atomic<int> audio_tasks_after_slow_frame{-1};
};
Seen& seen() {
    static Seen value;
    return value;
}

// Frees everything for a new screen after the first frame was submitted, as a screen's set-up
// does: the free-all waits in its busy-wait loop until no graphics task is queued.
void fake_main_game_thread(uint8_t* rdram, zirera_context* ctx) {
    run_frames(rdram, ctx, frames_to_run, [&](uint32_t i) {
        seen().frame_vi_counts.push_back(read_u32(rdram, kernel::frame_vi_count.address));
        if (i == 1) call_with(rdram, ctx, kernel::free_assets, 0u, 0u);
    });
}

void install_fakes() {
    FakeRegistry& f = fakes();
    f.fake(kernel::main_game_thread_entry, fake_main_game_thread);
    f.fake(graphics::reset_scene);
    HostHooks hooks;
    hooks.idle_yield = brelk::hooks::idle_yield;
    set_host_hooks(hooks);
}

// The renderer takes its time over the first display list, as a first shader compile does.
class SlowFirstFrameRenderer : public FakeRenderer {
public:
    void submit_display_list(const OSTask* task) override {
        if (watch().display_lists.load() == 0) {
            seen().audio_tasks_before_slow_frame.store(watch().audio_tasks.load());
            std::this_thread::sleep_for(slow_frame);
            seen().audio_tasks_after_slow_frame.store(watch().audio_tasks.load());
        }
        FakeRenderer::submit_display_list(task);
    }
};

void configure(zirera::Configuration& config) {
    config.renderer_callbacks.create_render_context = [](uint8_t*, vesper::WindowHandle, bool) {
        return std::unique_ptr<vesper::renderer::RendererContext>(std::make_unique<SlowFirstFrameRenderer>());
    };
}

std::vector<uint8_t> synthetic_rom() {
    Rom rom(0x520000, internal_name);
    rom.put_audio_data();
    return std::move(rom.bytes);
}

TEST(GameBoot, AFirstFrameSlowerThanASecondAtRealTimeStopsNeitherTheFramesNorTheSound) {
    Game game{game_id, internal_name, "Brelk slow frame test", "brelk_slow_frame_", synthetic_rom(), install_fakes, configure};
    game.speed = 1;
    run(game);

    const Seen& s = seen();
    ASSERT_TRUE(watch().finished.load()) << "the game stopped after " << s.frame_vi_counts.size() << " frames";
    EXPECT_EQ(s.frame_vi_counts.size(), frames_to_run);
    EXPECT_GE(watch().display_lists.load(), static_cast<int>(frames_to_run) - 2);
    // Vertical blanks went on in real time while the frame was drawn: the frame after it was
    // given the whole wait.
    ASSERT_GE(s.frame_vi_counts.size(), 3u);
    EXPECT_GE(s.frame_vi_counts[2], 30u) << ::testing::PrintToString(s.frame_vi_counts);
    // The RSP was free while the RDP drew: audio tasks ran meanwhile, one per vertical blank.
    EXPECT_GE(s.audio_tasks_after_slow_frame.load() - s.audio_tasks_before_slow_frame.load(), 30);
    EXPECT_EQ(vesper::live_guest_threads(), 0u);
}

} // namespace
} // namespace brelk::test
