// The frame pair on the guest-OS fakes: the frame render's steps by pause and game state, the
// frame sync's requests, waits and handshake bytes, the pause and replay-viewer passes, and the
// cut-scene stepping, mesh switch and camera-fixed model.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "guest_os_fakes.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "match_flow_fakes.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// The render tests compare the exact list of steps a frame takes, while the sync tests play the
// graphics thread's part, answering each request only once the game thread blocks on it. The sync
// loops inside itself while the game is paused or a replay is viewed, so the fakes there must
// clear the pause state for it to return. The cut-scene tests work on model tables planted
// directly in guest memory.
zirera_func_t func_80047A30, func_80047B00, func_80048048, func_80047F80, func_800381A0;
}

namespace brelk::test::frame_pair_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace menus = brelk::game::front_end;
namespace users = brelk::game::simulation;

// The guest address sent as the message; the request itself is read from there.
constexpr uint32_t frame_request = 0x800CA378;

// Every step of the render is faked, so the recorded call order is the whole outcome.
class FrameRenderTest : public GameTest {
protected:
    FrameRenderTest() {
        load_game_code();
        fake_quietly(fakes_, {graphics::update_camera, match_flow::players::draw_markers, place_camera_model,
                              graphics::update_sprites, graphics::draw_scene, record_replay_frame});
    }
};

// The expected lists are compared as a whole, so a missing, extra or misplaced step fails the
// case.
TEST_F(FrameRenderTest, StepsFollowThePauseTheMarkersAndTheGameState) {
    // The first six fields are inputs; calls lists the expected steps in order.
    struct Case {
        uint8_t pause, camera_flag, viewer, request;
        uint32_t markers;
        int32_t state;
        std::vector<uint32_t> calls;
    };
    using namespace graphics;
    // The markers value 0x10000 has a zero lower half and so draws none. A pause drops the camera
    // update unless camera_flag is set, and an active viewer keeps the camera but drops the
    // recording. A request brings the recording back in either situation.
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 1, state_play, {update_camera, match_flow::players::draw_markers, update_sprites, draw_scene, record_replay_frame}},
        {0, 0, 0, 0, 0x10000, state_five,  // the flag is a 16-bit value
         {update_camera, place_camera_model, update_sprites, draw_scene, record_replay_frame}},
        {1, 0, 0, 0, 0, state_play, {update_sprites, draw_scene}},
        {1, 1, 0, 1, 0, state_play, {update_camera, update_sprites, draw_scene, record_replay_frame}},
        {0, 0, 2, 0, 0, state_play, {update_camera, update_sprites, draw_scene}},
        {0, 0, 2, 1, 0, state_play, {update_camera, update_sprites, draw_scene, record_replay_frame}},
    };
    for (const Case& c : cases) {
        fakes_.clear_calls();
        set(rdram(), menus::pause_flag, c.pause);
        set(rdram(), menus::paused_camera_update, c.camera_flag);
        set(rdram(), menus::pausing_user, c.viewer);
        set(rdram(), replay_record_request, c.request);
        set_game_state(rdram(), c.state);
        set_arg(ctx(), 0, c.markers);
        func_80047A30(rdram(), ctx());
        EXPECT_EQ(fakes_.call_order(), c.calls) << int(c.pause) << int(c.viewer) << c.state;
        // A request lasts for one frame: it reads 0 afterwards, whether or not it was set.
        EXPECT_EQ(get(rdram(), replay_record_request), 0);
    }
}

// Models the handshake between the two threads on one host thread. on_send runs when the game
// thread posts a request, and the callback it queues runs when the game thread next has to wait.
class FrameSyncTest : public GameTest {
protected:
    FrameSyncTest() : os_(fakes_) {
        load_game_code();
        fake_quietly(fakes_, {graphics::select_font, kernel::input_frame_step, render_frame, menus::pause_driver,
                              menus::open_pause_menu, menus::close_pause_menu, step_clock, graphics::step_instances,
                              users::step_puck_colour, menus::slide_viewer_label, enter_replay_viewer,
                              leave_replay_viewer, replay_step_back, replay_step_forward, apply_replay_frame});
        fakes_.fake_returning(kernel::channel_event_in_frame, 0);
        fakes_.fake_returning(kernel::channel_held, 0);
        // The graphics thread answers each request once the main game thread waits for it.
        os_.on_send = [this](const GuestOsFakes::Sent& sent) {
            // Messages to other queues get no answer from here.
            if (sent.queue != kernel::gfx_request_queue) return;
            busy_at_send_.push_back(get(rdram(), kernel::game_thread_busy));
            // The answer is not queued at the send but only once the game thread blocks, so a sync
            // that did not wait would find none.
            os_.on_block.push_back([this] {
                waiting_bytes_.push_back(get(rdram(), kernel::game_thread_busy));
                // The answer's value, 7, differs from the stale 1 planted by the first test.
                os_.queues[kernel::frame_done_queue].push_back(7);
                set(rdram(), kernel::frame_go_pending, uint8_t{1});
            });
        };
    }
    size_t requests() const { return os_.sent_to(kernel::gfx_request_queue).size(); }
    GuestOsFakes os_;
    // The busy byte as seen at the moment of the send and again during the wait.
    std::vector<uint8_t> busy_at_send_, waiting_bytes_;
};

// Outside a pause the sync does one exchange with the graphics thread, one clock step and one
// instance step, and it leaves the rendering to its caller.
TEST_F(FrameSyncTest, OneRequestAndOneClockStepPerReturningSync) {
    set(rdram(), kernel::game_thread_busy, uint8_t{1});
    // Without first emptying the queue, the sync would take this for its answer and return without
    // waiting.
    os_.queues[kernel::frame_done_queue] = {1};  // a stale answer of an earlier frame
    func_80047B00(rdram(), ctx());
    const auto sent = os_.sent_to(kernel::gfx_request_queue);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].message, frame_request);
    EXPECT_TRUE(sent[0].block);
    EXPECT_EQ(read_s16(rdram(), frame_request), 2750);
    // The busy byte is 1 at the send, 0 while the game thread waits and 1 again on return. It
    // tells the other side when game memory is not being changed.
    EXPECT_EQ(busy_at_send_, (std::vector<uint8_t>{1}));
    EXPECT_EQ(waiting_bytes_, (std::vector<uint8_t>{0}));  // it waited for a new answer
    EXPECT_TRUE(os_.queues[kernel::frame_done_queue].empty());
    EXPECT_EQ(get(rdram(), kernel::game_thread_busy), 1);
    // The graphics thread's fake set this byte to 1 along with its answer, so the sync must have
    // cleared it.
    EXPECT_EQ(get(rdram(), kernel::frame_go_pending), 0);
    EXPECT_EQ(first_arguments(fakes_, graphics::select_font), (std::vector<uint32_t>{1}));
    EXPECT_EQ(fakes_.calls_to(step_clock).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(graphics::step_instances).size(), 1u);
    EXPECT_TRUE(fakes_.calls_to(render_frame).empty());
    EXPECT_TRUE(fakes_.calls_to(menus::close_pause_menu).empty());
}

// While paused, the sync stays in its own loop of request, menu and render, and returns only after
// a pass that finds the pause over.
TEST_F(FrameSyncTest, PausedFramesRunThePauseMenuWithoutTheClock) {
    set(rdram(), menus::pause_flag, uint8_t{2});
    set(rdram(), menus::pausing_user, uint8_t{1});  // the pause wins over the viewer
    int paused_frames = 0;
    // Ends the pause in its third pass; without this the sync would loop forever.
    fakes_.fake(menus::pause_driver, [&](uint8_t* rdram, zirera_context*) {
        if (++paused_frames == 3) {
            set(rdram, menus::pause_flag, uint8_t{0});
            set(rdram, menus::pausing_user, uint8_t{0});
        }
    });
    // Checks at the moment of the call that the clock has not moved during a paused pass.
    fakes_.fake(step_clock, [&](uint8_t*, zirera_context*) { EXPECT_EQ(paused_frames, 3); });
    func_80047B00(rdram(), ctx());
    // One request for each of the three paused passes and one for the final pass that steps the
    // clock.
    EXPECT_EQ(requests(), 4u);
    // A paused frame is rendered by the sync itself, with a markers argument of 0.
    EXPECT_EQ(first_arguments(fakes_, render_frame), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(first_arguments(fakes_, menus::open_pause_menu), (std::vector<uint32_t>{0}));
    EXPECT_TRUE(fakes_.calls_to(menus::slide_viewer_label).empty());
    const auto order = fakes_.call_order();
    EXPECT_EQ(order.front(), menus::open_pause_menu);  // before the first request
    EXPECT_EQ(order.back(), menus::close_pause_menu);  // after the clock step
    EXPECT_EQ(first_arguments(fakes_, menus::close_pause_menu), (std::vector<uint32_t>{0}));
}

// At most one step is taken in a pass. The channels rank as press back, press forward, held back,
// held forward, and the first that fires decides.
TEST_F(FrameSyncTest, TheReplayViewerStepsByItsChannelsFirstFiringWins) {
    constexpr uint32_t pad = 0x80380000;
    struct Case {
        // Entries are byte offsets into the pad record: 0x12 and 0x0A are read as presses, 0x10
        // and 0x08 as held channels.
        std::vector<uint32_t> pressed, held;  // pad record entries
        uint32_t step;                         // 0 none
    };
    const std::vector<Case> cases = {
        {{}, {}, 0},
        {{0x12}, {}, replay_step_back},
        {{0x0A}, {}, replay_step_forward},
        {{0x0A}, {0x10}, replay_step_forward},  // a press wins over a held channel
        {{}, {0x10, 0x08}, replay_step_back},
        {{}, {0x08}, replay_step_forward},
        {{0x12, 0x0A}, {}, replay_step_back},
    };
    // Gives each halfword of the record its own channel number, so a fake can tell which entry was
    // read. The entry at 0x12 is the tenth halfword and holds 109; the fakes turn it back with 2 *
    // (109 - 100) = 0x12.
    for (uint32_t e = 0; e < 14; ++e) plant_halfword(pad + 2 * e, static_cast<uint16_t>(100 + e));
    set(rdram(), users::user_table.at(1), users::user_record::pad_record, pad);
    set(rdram(), replay_cursor, 0x80390040u);
    // The viewing user is stored counted from 1, so the value 2 set in each case selects the
    // record at index 1, where the pad was planted.
    for (const Case& c : cases) {
        fakes_.clear_calls();
        set(rdram(), menus::pausing_user, uint8_t{2});
        fakes_.fake(kernel::channel_event_in_frame, [&](uint8_t*, zirera_context* ctx) {
            const uint32_t entry = 2 * (arg_u32(ctx, 0) - 100);
            set_result(ctx, std::count(c.pressed.begin(), c.pressed.end(), entry) > 0 ? 1u : 0u);
        });
        fakes_.fake(kernel::channel_held, [&](uint8_t*, zirera_context* ctx) {
            const uint32_t entry = 2 * (arg_u32(ctx, 0) - 100);
            set_result(ctx, std::count(c.held.begin(), c.held.end(), entry) > 0 ? 1u : 0u);
        });
        // Leaves the viewer during the first render, which limits each case to one viewer pass.
        fakes_.fake(render_frame, [](uint8_t* rdram, zirera_context*) { set(rdram, menus::pausing_user, uint8_t{0}); });
        func_80047B00(rdram(), ctx());
        EXPECT_EQ(requests() > 0, true);
        EXPECT_EQ(fakes_.calls_to(replay_step_back).size(), c.step == replay_step_back ? 1u : 0u);
        EXPECT_EQ(fakes_.calls_to(replay_step_forward).size(), c.step == replay_step_forward ? 1u : 0u);
        // The frame at the cursor is applied only after a step; without one the memory already
        // shows it.
        EXPECT_EQ(first_arguments(fakes_, apply_replay_frame),
                  c.step != 0 ? std::vector<uint32_t>{0x80390040u} : std::vector<uint32_t>{});
        EXPECT_EQ(fakes_.calls_to(render_frame).size(), 1u);
        EXPECT_EQ(fakes_.calls_to(users::step_puck_colour).size(), 1u);
        // The clock step belongs to the pass after the viewer has closed, not to the viewer's own
        // pass.
        EXPECT_EQ(fakes_.calls_to(step_clock).size(), 1u);
    }
}

// Once the viewer is left, the rest of that pass is skipped, so no frame is drawn from a state
// that is no longer being viewed.
TEST_F(FrameSyncTest, LeavingTheViewerRendersNothingThatPassAndClosesTheMenuTexts) {
    constexpr uint32_t pad = 0x80380000;
    // Only the entry at 0x0E has a channel of its own, 44, and only that channel fires, so the
    // exit cannot come from another button.
    plant_halfword(pad + 0x0E, 44);
    set(rdram(), users::user_table.at(0), users::user_record::pad_record, pad);
    set(rdram(), menus::pausing_user, uint8_t{1});
    fakes_.fake(kernel::channel_event_in_frame, [](uint8_t*, zirera_context* ctx) { set_result(ctx, arg_u32(ctx, 0) == 44 ? 1u : 0u); });
    fakes_.fake(leave_replay_viewer, [](uint8_t* rdram, zirera_context*) { set(rdram, menus::pausing_user, uint8_t{0}); });
    func_80047B00(rdram(), ctx());
    EXPECT_TRUE(fakes_.calls_to(render_frame).empty());
    // One request more than an ordinary sync: the viewer pass made its own before the returning
    // pass.
    EXPECT_EQ(requests(), 2u);
    EXPECT_TRUE(fakes_.calls_to(enter_replay_viewer).empty());
    EXPECT_EQ(fakes_.calls_to(menus::close_pause_menu).size(), 1u);
}

// Both callees are replaced by plain recording fakes, so the arguments are what is checked.
class CutSceneStepTest : public GameTest {
protected:
    CutSceneStepTest() {
        load_game_code();
        fakes_.fake(graphics::step_animation);
        fakes_.fake(kernel::place_display_object);
    }
};

// The result concerns the lead alone, but every model is stepped whatever the lead's state is.
TEST_F(CutSceneStepTest, StepsEveryModelAndReportsTheLeadStopped) {
    set(rdram(), cut_scene_model_count, 2);
    plant_word(cut_scene_models.at(0), 0x80370000);
    plant_word(cut_scene_models.at(1), 0x80370100);
    struct Case {
        uint32_t lead;
        uint16_t status;
        uint32_t result;
    };
    // Without a lead the result is 0. Status 0x01FF counts as stopped although its upper byte is
    // set, so only the lower byte is compared with 0xFF; 0x00FE does not match.
    for (const Case& c : std::vector<Case>{{0, 0xFF, 0}, {cut_scene_animations.at(1), 0x01FF, 1},
                                           {cut_scene_animations.at(1), 0x00FE, 0}}) {
        fakes_.clear_calls();
        set(rdram(), cut_scene_lead, c.lead);
        // A lead of 0 means there is none, so there is no record to write a status into.
        if (c.lead != 0) set(rdram(), c.lead, graphics::anim::status, c.status);
        func_80048048(rdram(), ctx());
        EXPECT_EQ(result_u32(ctx()), c.result);
        const auto steps = fakes_.calls_to(graphics::step_animation);
        ASSERT_EQ(steps.size(), 2u);
        // The second call shows the pairing: animation slot i is stepped with model i.
        EXPECT_EQ(steps[1].a0, cut_scene_animations.at(1));
        EXPECT_EQ(steps[1].a1, 0x80370100u);
        EXPECT_EQ(steps[1].a2, 0xFFFFFFFFu);
        EXPECT_EQ(steps[1].a3, 0u);
        // Arguments from the fifth on are passed on the stack, where a float appears as its raw
        // bits.
        EXPECT_EQ(steps[1].arg(4), 0u);  // 0.0 as bits
        EXPECT_EQ(steps[1].arg(5), 0u);
        EXPECT_EQ(steps[1].arg(6), 1u);
    }
}

// The mesh is asked for through the model's display handle, so the two tables needed are the
// models and their display fields.
TEST_F(CutSceneStepTest, MeshSwitchTouchesOnlyModelsOfTheOldMesh) {
    set(rdram(), cut_scene_model_count, 3);
    const int16_t displays[3] = {4, 9, 12};
    for (uint32_t i = 0; i < 3; ++i) {
        plant_word(cut_scene_models.at(i), 0x80370000 + 0x100 * i);
        set(rdram(), 0x80370000 + 0x100 * i, graphics::node::display, displays[i]);
    }
    // The old mesh comes back as 0xFFFF1005 with its upper half set. It must still equal 0x1005,
    // so only the lower 16 bits may be compared.
    fakes_.fake(kernel::display_object_mesh, [](uint8_t*, zirera_context* ctx) {
        set_result(ctx, arg_u32(ctx, 0) == 9 ? 0x2003u : 0xFFFF1005u);  // compared as 16-bit handles
    });
    fakes_.fake(graphics::set_display_mesh);
    set_arg(ctx(), 0, 0x1005);
    set_arg(ctx(), 1, 0x1007);
    func_80047F80(rdram(), ctx());
    const auto sets = fakes_.calls_to(graphics::set_display_mesh);
    // Handles 4 and 12 carry the old mesh and are switched; handle 9 has mesh 0x2003 and is left
    // alone.
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].a0, 4u);
    EXPECT_EQ(sets[1].a0, 12u);
    EXPECT_EQ(sets[1].a1, 0x1007u);
}

// The model takes the camera's position and its rotation turned half way round the vertical axis,
// so that it faces back along the view.
TEST_F(CutSceneStepTest, CameraFixedModelFacesTheCameraAtItsEye) {
    constexpr uint32_t instance = 0x80360000;
    set(rdram(), camera_fixed_instance, instance);
    set(rdram(), instance, graphics::object_instance::display, int16_t{17});
    // An unrotated camera, stored as three rows of three floats.
    const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (uint32_t i = 0; i < 9; ++i) write_f32(rdram(), graphics::main_camera + 4 * i, rows[i]);
    const float eye[3] = {3.0f, 4.0f, -5.0f};
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram(), graphics::main_camera + graphics::camera::eye + 4 * i, eye[i]);
    set(rdram(), cut_scene_model_count, 0);
    func_800381A0(rdram(), ctx());
    // The half turn negates the x and z rows and keeps y.
    const float expected[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    // The rotation is computed and so gets a tolerance, while the eye position is copied and must
    // match exactly.
    for (uint32_t i = 0; i < 9; ++i) EXPECT_NEAR(read_f32(rdram(), instance + 4 + 4 * i), expected[i], 1e-3) << i;
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(read_f32(rdram(), instance + 0x28 + 4 * i), eye[i]);
    const auto placed = fakes_.calls_to(kernel::place_display_object);
    // The planted model count is 0, so the one placement is that of the camera-fixed model.
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].a0, 17u);
    // The transform starts at instance + 4: nine rotation floats take 36 bytes, which puts the
    // position at +0x28.
    EXPECT_EQ(placed[0].a1, instance + 4);
}

} // namespace
} // namespace brelk::test::frame_pair_test
