// The event threads: VI pacing and messages, the video state, task routing and configuration.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/clock.hpp"
#include "test_support.hpp"
#include "zirera/zirera.hpp"

namespace {

using vesper::renderer::GraphicsConfig;

// Shared between the test and the renderer running on the event threads, hence the atomics and
// semaphores; the mutex guards config_updates.
struct RendererLog {
    std::atomic<int> screen_updates{0};
    std::atomic<bool> hold_display_list{false};
    moodycamel::LightweightSemaphore in_display_list;
    moodycamel::LightweightSemaphore release_display_list;
    std::mutex mutex;
    std::vector<bool> config_updates; // what update_config answered, in order
};
// Global because the renderer is created through a callback, which leaves the tests no object of
// their own to ask.
RendererLog renderer_log;

// Draws nothing. It counts screen updates, records configuration answers and can stop inside a
// display list when a test asks for it.
class RecordingRenderer : public vesper::renderer::RendererContext {
public:
    bool is_valid() override { return true; }
    // Only the resolution and the manual refresh rate are compared, so a change to another setting
    // is recorded as false.
    bool update_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) override {
        const bool changed = old_config.resolution != new_config.resolution ||
                             old_config.refresh_rate_manual != new_config.refresh_rate_manual;
        std::lock_guard lock(renderer_log.mutex);
        renderer_log.config_updates.push_back(changed);
        return changed;
    }
    void enable_immediate_present() override {}
    // The flag is read once on entry. Clearing it later does not free a call that is already
    // waiting; that takes a signal on release_display_list.
    void submit_display_list(const OSTask*) override {
        if (renderer_log.hold_display_list.load()) {
            renderer_log.in_display_list.signal();
            renderer_log.release_display_list.wait();
        }
    }
    void submit_dummy_workload(uint32_t) override {}
    // Lets the tests see that VIs go on even when no messages are posted.
    void update_screen() override { renderer_log.screen_updates.fetch_add(1); }
    void shutdown() override {}
    uint32_t display_refresh_rate() override { return 60; }
    float resolution_scale() override { return 1.0f; }
};

std::unique_ptr<vesper::renderer::RendererContext> make_renderer(uint8_t*, vesper::WindowHandle, bool) {
    return std::make_unique<RecordingRenderer>();
}

// A plain pointer, so that teardown can choose the moment of deletion: after the threads that use
// its memory have ended.
vesper_test::GuestMachine* machine = nullptr;

class EventThreads : public ::testing::Test {
protected:
    // Runs once for the whole suite, so all the tests share one set of threads and must undo their
    // registrations. The callbacks, flags and game status are set before init_events, and the test
    // thread is marked as the game thread.
    static void SetUpTestSuite() {
        machine = new vesper_test::GuestMachine();
        vesper::renderer::Callbacks renderer;
        renderer.create_render_context = make_renderer;
        vesper::renderer::set_callbacks(renderer);
        const bool flags[7] = {true, true, true, false, false, false, true};
        vesper::set_requeue_flags(flags);
        vesper::set_speed_multiplier(1);
        zirera::game_status.store(zirera::game_status_running);
        vesper::mark_game_thread();
        vesper::init_events(machine->rdram(), vesper::WindowHandle{});
    }
    // The exit flag is set before the semaphore is signalled, so a woken thread finds it true. The
    // join must come before the delete, because the threads were given the machine's memory.
    static void TearDownTestSuite() {
        zirera::exited.store(true);
        zirera::exit_semaphore.signal();
        vesper::join_event_threads();
        delete machine;
        machine = nullptr;
    }

    uint8_t* rdram() { return machine->rdram(); }
    // Counts the messages delivered into each queue over `milliseconds`.
    std::vector<int> count_messages(const std::vector<uint32_t>& queues, uint32_t milliseconds) {
        std::vector<int> counts(queues.size(), 0);
        // Widened to 64 bits before multiplying: in 32 bits the nanoseconds would wrap from 4295
        // ms upwards.
        const uint64_t end = platform::monotonic_ns() + uint64_t{milliseconds} * 1000000;
        while (platform::monotonic_ns() < end) {
            // Waits at most 5 ms a turn, so the deadline is checked often and the queues are
            // emptied long before they fill.
            vesper::wait_for_external_message_timeout(rdram(), 5);
            for (std::size_t i = 0; i < queues.size(); ++i) counts[i] += drain(queues[i]);
        }
        return counts;
    }
    // Address 0 discards the message, and flag 0 makes the call return at once, with -1 on an
    // empty queue, which ends the loop.
    int drain(uint32_t queue) {
        int taken = 0;
        while (vesper::receive_message(rdram(), static_cast<int32_t>(queue), 0, 0) == 0) ++taken;
        return taken;
    }
    // The registers once `field` shows `expected`: a snapshot reaches the screen on a later VI,
    // and a loaded machine may take many VIs to get there. Gives the last value on a time-out.
    vesper::ViRegisters registers_showing(uint32_t vesper::ViRegisters::*field, uint32_t expected) {
        // Up to 500 waits of 10 ms, about 5 seconds in all. On a time-out the caller's own
        // expectation fails and shows the value that was there.
        vesper::ViRegisters registers = vesper::copy_vi_registers();
        for (int i = 0; i < 500 && registers.*field != expected; ++i) {
            platform::sleep_ms(10);
            registers = vesper::copy_vi_registers();
        }
        return registers;
    }
};

TEST_F(EventThreads, ViMessageEveryNthViWhileAiMessageEveryVi) {
    const uint32_t vi_queue = machine->create_queue(64);
    const uint32_t ai_queue = machine->create_queue(64);
    vesper::set_event_message(vesper::event_ai, ai_queue, 1);
    // Message 2 on every second VI, against one AI message on every VI.
    vesper::vi_set_event(vi_queue, 2, 2);
    // The counts are thrown away, so messages from before the change do not upset the ratio.
    count_messages({vi_queue, ai_queue}, 50); // let the new registration take effect
    // At least 400 ms, then until 15 AI messages came: a loaded machine drops VIs.
    std::vector<int> counts = count_messages({vi_queue, ai_queue}, 400);
    // At most 100 more rounds of 100 ms, about 10 seconds. Both counts grow together, so the ratio
    // stays comparable.
    for (int i = 0; i < 100 && counts[1] < 15; ++i) {
        const std::vector<int> more = count_messages({vi_queue, ai_queue}, 100);
        counts[0] += more[0];
        counts[1] += more[1];
    }
    // Queue 0 ends the registration; the threads live on into the next test and would otherwise
    // keep posting here.
    vesper::set_event_message(vesper::event_ai, 0, 0);
    vesper::vi_set_event(0, 0, 1);
    EXPECT_GE(counts[1], 15);
    // The window can open or close between two VI messages. With 15 AI messages, 7 VI messages
    // give 14 and 8 give 16, both within the margin of 2.
    EXPECT_NEAR(counts[0] * 2, counts[1], 2);
}

TEST_F(EventThreads, PausedPostsNoMessagesButKeepsUpdatingTheScreen) {
    const uint32_t vi_queue = machine->create_queue(64);
    vesper::vi_set_event(vi_queue, 2, 1);
    vesper::set_paused(true);
    // Clears out messages that were posted before the pause took hold.
    count_messages({vi_queue}, 50);
    // Generous deadlines: a loaded machine drops VIs, so counts are waited for, not timed.
    const int updates_before = renderer_log.screen_updates.load();
    int paused_messages = count_messages({vi_queue}, 200)[0];
    // Waits until more than 5 further screen updates have been seen, and goes on counting messages
    // meanwhile, so the pause is tested across VIs that really happened.
    for (int i = 0; i < 100 && renderer_log.screen_updates.load() <= updates_before + 5; ++i) {
        paused_messages += count_messages({vi_queue}, 100)[0];
    }
    EXPECT_EQ(paused_messages, 0);
    EXPECT_GT(renderer_log.screen_updates.load(), updates_before + 5);
    vesper::set_paused(false);
    int messages = 0;
    // Messages must start again after the pause without a new registration.
    for (int i = 0; i < 100 && messages <= 5; ++i) messages += count_messages({vi_queue}, 100)[0];
    EXPECT_GT(messages, 5);
    vesper::vi_set_event(0, 0, 1);
}

TEST_F(EventThreads, BlackoutAndFeatureBitsReachTheViRegisters) {
    // A video mode record in guest memory, with the control, start and width fields that the
    // checks below look for in the registers.
    const uint32_t mode = machine->allocate(vesper::VideoModeLayout::record_size);
    vesper::write_u32(rdram(), mode + vesper::VideoModeLayout::control, 0x311E);
    vesper::write_u32(rdram(), mode + vesper::VideoModeLayout::h_start, 0x006C02EC);
    vesper::write_u32(rdram(), mode + vesper::VideoModeLayout::width, 320);
    vesper::vi_set_mode(rdram(), static_cast<int32_t>(mode));
    vesper::vi_swap_buffer(0x80400000u);
    // Waiting on the origin, which is set last, gives a snapshot in which the mode's fields can be
    // checked too. The register holds 0x00400000 for the address 0x80400000, while
    // vi_get_current_framebuffer gives the address as it was passed in.
    vesper::ViRegisters registers = registers_showing(&vesper::ViRegisters::origin, 0x00400000u);
    EXPECT_EQ(registers.h_start, 0x006C02ECu);
    EXPECT_EQ(registers.origin, 0x00400000u);
    EXPECT_EQ(registers.width, 320u);
    EXPECT_EQ(vesper::vi_get_current_framebuffer(), 0x80400000u);

    // Blackout shows as a horizontal start of 0; ending it has to bring back the value of the
    // mode.
    vesper::vi_black(1);
    EXPECT_EQ(registers_showing(&vesper::ViRegisters::h_start, 0u).h_start, 0u);
    vesper::vi_black(0);
    EXPECT_EQ(registers_showing(&vesper::ViRegisters::h_start, 0x006C02ECu).h_start, 0x006C02ECu);

    // Feature 0x40 clears the status bits 0x300 and sets 0x10000, so 0x311E becomes 0x1301E.
    // Feature 0x80 below restores 0x311E.
    vesper::vi_set_special_features(0x40);
    EXPECT_EQ(registers_showing(&vesper::ViRegisters::status, (0x311Eu & ~0x300u) | 0x10000u).status,
              (0x311Eu & ~0x300u) | 0x10000u);
    vesper::vi_set_special_features(0x80);
    EXPECT_EQ(registers_showing(&vesper::ViRegisters::status, 0x311Eu).status, 0x311Eu);
}

TEST_F(EventThreads, GraphicsTaskPostsSpBeforeItsDisplayListAndDpAfter) {
    const uint32_t queue = machine->create_queue(8);
    // Both events go to one queue with different values, so the order of arrival can be read from
    // the messages.
    vesper::set_event_message(vesper::event_sp, queue, 0x44);
    vesper::set_event_message(vesper::event_dp, queue, 0x55);
    const uint32_t task = machine->allocate(sizeof(OSTask));
    vesper::write_u32(rdram(), task, vesper::task_type_graphics);
    // Set before the task is submitted, so the renderer is certain to stop inside this display
    // list.
    renderer_log.hold_display_list.store(true);
    vesper::submit_rsp_task(rdram(), static_cast<int32_t>(task));
    // From here the renderer is known to be inside the display list, and stays there until it is
    // released.
    renderer_log.in_display_list.wait();
    EXPECT_EQ(vesper::graphics_tasks_in_flight(), 1);
    const uint32_t out = machine->allocate(4);
    // Polls the message count in guest memory, for up to 1000 waits of 5 ms, instead of expecting
    // the SP message at once.
    for (int i = 0; i < 1000 && vesper::read_s32(rdram(), queue + vesper::MessageQueueLayout::valid_count) == 0; ++i) {
        vesper::wait_for_external_message_timeout(rdram(), 5);
    }
    ASSERT_EQ(vesper::receive_message(rdram(), static_cast<int32_t>(queue), static_cast<int32_t>(out), 0), 0);
    EXPECT_EQ(vesper::read_u32(rdram(), out), 0x44u);
    // The queue must be empty while the display list is held: DP comes only after it returns.
    EXPECT_EQ(vesper::receive_message(rdram(), static_cast<int32_t>(queue), 0, 0), -1) << "no DP message yet";

    // Two configuration changes while the Gfx Thread is busy: the first hands over the
    // latest configuration, the second finds nothing changed.
    GraphicsConfig config = vesper::renderer::get_graphics_config();
    // Both calls happen while the renderer is held. The first update then sees resolution 1 and
    // rate 120 together and answers true; the second compares equal settings and answers false.
    config.resolution = 1;
    vesper::renderer::set_graphics_config(config);
    config.refresh_rate_manual = 120;
    vesper::renderer::set_graphics_config(config);

    // The flag is cleared before the signal, so a later display list does not stop as well.
    renderer_log.hold_display_list.store(false);
    renderer_log.release_display_list.signal();
    vesper::wait_for_external_message_timeout(rdram(), 100);
    ASSERT_EQ(vesper::receive_message(rdram(), static_cast<int32_t>(queue), static_cast<int32_t>(out), 1), 0);
    EXPECT_EQ(vesper::read_u32(rdram(), out), 0x55u);
    // Generous deadlines: these check what the Gfx Thread does, not how fast on a loaded machine.
    for (int i = 0; i < 2500 && vesper::graphics_tasks_in_flight() != 0; ++i) platform::sleep_ms(2);
    EXPECT_EQ(vesper::graphics_tasks_in_flight(), 0);
    // Waits up to 5 seconds for both answers. The inner block gives up the lock before each sleep,
    // since update_config needs it to add its answer.
    for (int i = 0; i < 2500; ++i) {
        {
            std::lock_guard lock(renderer_log.mutex);
            if (renderer_log.config_updates.size() >= 2) break;
        }
        platform::sleep_ms(2);
    }
    std::lock_guard lock(renderer_log.mutex);
    EXPECT_EQ(renderer_log.config_updates, (std::vector<bool>{true, false}));
    // Ends both registrations, so no later test gets messages in this queue.
    vesper::set_event_message(vesper::event_sp, 0, 0);
    vesper::set_event_message(vesper::event_dp, 0, 0);
}

// No frontend callback for names is set here, so the built-in ones answer. The cast makes a value
// without a name, which must give the fallback text.
TEST(GraphicsApiNames, BuiltInNamesWithoutAFrontendMember) {
    EXPECT_EQ(vesper::renderer::get_graphics_api_name(vesper::renderer::GraphicsApi::Vulkan), "Vulkan");
    EXPECT_EQ(vesper::renderer::get_graphics_api_name(static_cast<vesper::renderer::GraphicsApi>(4)),
              "[Unknown graphics API]");
}

} // namespace
