// Controllers on the four ports: placement by name pattern, unplugging, the poll's stick and
// button rules, the keyboard, and what the game sees while a menu is open or just closed.
#include <cmath>

#include "input_test_support.hpp"

namespace ports_test {
namespace {

using input_test::InputTest;
using input_test::VirtualPad;
using nlohmann::json;
using testing::HasSubstr;

constexpr uint16_t sony = 0x054C;
constexpr uint16_t nintendo = 0x057E;

// Polls first, so pad and key changes made just before the call are in the returned copy. `port`
// counts from 0 and isn't range-checked, while the keyboard_port setting and the log messages
// count from 1.
brelk::input::PortState port_state(int port) {
    brelk::input::poll();
    return brelk::input::published_states()[port];
}

class PortsTest : public InputTest {
protected:
    // The test's settings come after load_controls() so that they are the ones in force. The poll
    // comes last, with the menu closed: after a menu closes, input is withheld until a poll finds
    // every port idle, and this poll gets that over with before a test presses anything.
    void SetUp() override {
        InputTest::SetUp();
        brelk::input::load_controls();
        // 0 gives the keyboard to no port, so port 1 reads as absent until a pad takes it.
        brelk::input::set_controls(json::parse(R"({"keyboard_port": 0})"));
        brelk::input::set_menu_open(0);
        brelk::input::poll();
    }
    // Attaches a pad and lets the input layer open it, as the main loop would.
    std::unique_ptr<VirtualPad> plug(uint16_t vendor, uint16_t product, const char* name) {
        auto pad = std::make_unique<VirtualPad>(vendor, product, name);
        // EXPECT rather than ASSERT, as gtest's fatal checks can't be used in a function that
        // returns a value.
        EXPECT_TRUE(pad->attached()) << SDL_GetError();
        input_test::drain_events();
        // The caller owns the pad, and destroying it unplugs the controller, so it has to outlive
        // the reads that expect it.
        return pad;
    }
};

TEST_F(PortsTest, StickGoesThroughARadialDeadzoneStretchedBackToTheFullRange) {
    auto pad = plug(0x1234, 0x0001, "Stick Pad");
    struct Case {
        int deadzone;
        double x;
        double y;  // SDL's y: positive down
        float expect_x;
        float expect_y;
    };
    const Case cases[] = {
        {15, 0.10, 0.0, 0.0f, 0.0f},      {15, 0.575, 0.0, 0.5f, 0.0f},   {15, 1.0, 0.0, 1.0f, 0.0f},
        {15, -0.575, 0.0, -0.5f, 0.0f},   {15, 0.0, -1.0, 0.0f, 1.0f},    {15, 0.15, 0.0, 0.0f, 0.0f},
        {0, 0.3, 0.0, 0.3f, 0.0f},        {0, 0.01, 0.0, 0.01f, 0.0f},    {0, 1.0, 1.0, 0.7071f, -0.7071f},
        {50, 0.75, 0.0, 0.5f, 0.0f},      {50, 0.5, 0.0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.deadzone << "% at " << c.x << ", " << c.y);
        brelk::input::set_controls(json{{"keyboard_port", 0}, {"deadzone", c.deadzone}});
        pad->axis(SDL_CONTROLLER_AXIS_LEFTX, c.x);
        pad->axis(SDL_CONTROLLER_AXIS_LEFTY, c.y);
        const brelk::input::PortState state = port_state(0);
        EXPECT_EQ(state.connected, 1);
        // SDL axes are 16-bit integers, so 0.575 can't be set exactly. One step is about 3e-5, and
        // the stretching, a factor of up to 2 in these cases, enlarges the error.
        EXPECT_NEAR(state.x, c.expect_x, 2e-4);
        EXPECT_NEAR(state.y, c.expect_y, 2e-4);
        EXPECT_LE(std::hypot(state.x, state.y), 1.0f + 1e-6f);
    }
}

TEST_F(PortsTest, AxesPressButtonInputsOnlyPastTheirThresholds) {
    auto pad = plug(0x1234, 0x0002, "Threshold Pad");
    struct Case {
        const char* controls;
        SDL_GameControllerAxis axis;
        double value;
        uint16_t buttons;
    };
    const Case cases[] = {
        {"{}", SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0.20, 0x0000},  // Z = lefttrigger: 25% of travel
        {"{}", SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0.30, 0x2000},
        {"{}", SDL_CONTROLLER_AXIS_RIGHTY, -0.45, 0x0000},      // C-Up = righty-: half of the stick
        {"{}", SDL_CONTROLLER_AXIS_RIGHTY, -0.55, 0x0008},
        {"{}", SDL_CONTROLLER_AXIS_RIGHTY, 0.55, 0x0004},       // C-Down = righty+
        {"{}", SDL_CONTROLLER_AXIS_RIGHTX, 0.9, 0x0001},
        {"{}", SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0.3, 0x0010},  // R = rightshoulder or righttrigger
        // A trigger written with "-" still reads in its own direction at once.
        {R"({"gamepad": {"Z": ["lefttrigger-"]}})", SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0.30, 0x2000},
        {R"({"gamepad": {"A": ["lefty-"]}})", SDL_CONTROLLER_AXIS_LEFTY, -0.6, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.controls << " axis " << c.axis << " at " << c.value);
        json controls = json::parse(c.controls);
        controls["keyboard_port"] = 0;
        brelk::input::set_controls(controls);
        pad->axis(c.axis, c.value);
        EXPECT_EQ(port_state(0).buttons, c.buttons);
        // The pad stays plugged in for all cases, so its axis must return to rest. Otherwise the
        // left trigger at 0.30 would still add 0x2000 to the next case, which expects 0x0000.
        pad->axis(c.axis, 0.0);
    }
}

TEST_F(PortsTest, ButtonsOfTheControllerAndTheKeyboardOnOnePortCombine) {
    auto pad = plug(0x1234, 0x0003, "Combined Pad");
    brelk::input::set_controls(json{{"keyboard_port", 1}});
    pad->button(SDL_CONTROLLER_BUTTON_A, true);
    input_test::keys()[SDL_SCANCODE_C] = 1;
    // 0x8000 comes from the pad's A and 0x4000 from the C key. Keyboard port 1 is index 0 here,
    // the port the pad took.
    EXPECT_EQ(port_state(0).buttons, 0x8000 | 0x4000);
    // Any keyboard direction overrides the controller's stick; keys that cancel out do not.
    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, 1.0);
    input_test::keys()[SDL_SCANCODE_LEFT] = 1;
    EXPECT_FLOAT_EQ(port_state(0).x, -1.0f);
    // Left and Right now cancel out, so the +1.0 read next can only be the pad's stick, still held
    // at full right.
    input_test::keys()[SDL_SCANCODE_RIGHT] = 1;
    EXPECT_FLOAT_EQ(port_state(0).x, 1.0f);
    EXPECT_FLOAT_EQ(port_state(0).y, 0.0f);
    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, 0.0);
    pad->button(SDL_CONTROLLER_BUTTON_A, false);
}

// Port 2 in the settings is index 1 for get_input(). It counts as connected even in the first
// case, with no key down; the other three ports have no device and must report false.
TEST_F(PortsTest, KeyboardDrivesItsPortAtFullDeflection) {
    brelk::input::set_controls(json{{"keyboard_port", 2}});
    struct Case {
        std::vector<SDL_Scancode> down;
        uint16_t buttons;
        float x;
        float y;
    };
    // Opposite keys sum to zero, and a diagonal is scaled to length 1, so each axis gives 1/√2 =
    // 0.7071. Alt suppresses only Return: Left Shift with Right Alt still presses 0x2000.
    const Case cases[] = {
        {{}, 0x0000, 0.0f, 0.0f},
        {{SDL_SCANCODE_UP, SDL_SCANCODE_RIGHT}, 0x0000, 0.70710677f, 0.70710677f},
        {{SDL_SCANCODE_W, SDL_SCANCODE_S}, 0x0000, 0.0f, 0.0f},
        {{SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}, 0x0000, 0.0f, 0.0f},
        {{SDL_SCANCODE_A}, 0x0000, -1.0f, 0.0f},
        {{SDL_SCANCODE_RETURN}, 0x1000, 0.0f, 0.0f},
        {{SDL_SCANCODE_RETURN, SDL_SCANCODE_LALT}, 0x0000, 0.0f, 0.0f},  // Alt+Return toggles full screen
        {{SDL_SCANCODE_RETURN, SDL_SCANCODE_RALT}, 0x0000, 0.0f, 0.0f},
        {{SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RALT}, 0x2000, 0.0f, 0.0f},
        {{SDL_SCANCODE_T, SDL_SCANCODE_L, SDL_SCANCODE_E}, 0x0800 | 0x0001 | 0x0010, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // The key array keeps its state between cases, so it is cleared in full before the next
        // set of keys goes down.
        std::fill(input_test::keys(), input_test::keys() + SDL_NUM_SCANCODES, 0);
        for (SDL_Scancode key : c.down) input_test::keys()[key] = 1;
        brelk::input::poll();
        for (int port = 0; port < 4; ++port) {
            // Values the keyboard can't produce, so that a connected read which leaves an output
            // unwritten fails the comparison.
            uint16_t buttons = 0xFFFF;
            float x = 9.0f;
            float y = 9.0f;
            const bool connected = brelk::input::get_input(port, &buttons, &x, &y);
            EXPECT_EQ(connected, port == 1);
            if (port != 1) continue;
            EXPECT_EQ(buttons, c.buttons);
            EXPECT_FLOAT_EQ(x, c.x);
            EXPECT_FLOAT_EQ(y, c.y);
        }
    }
    uint16_t buttons = 0x1234;
    float x = 5.0f;
    float y = 6.0f;
    // One past the last port and one before the first: both must return false and leave the
    // caller's variables as they were.
    EXPECT_FALSE(brelk::input::get_input(4, &buttons, &x, &y));
    EXPECT_FALSE(brelk::input::get_input(-1, &buttons, &x, &y));
    EXPECT_EQ(buttons, 0x1234);
    EXPECT_EQ(x, 5.0f);
    EXPECT_EQ(y, 6.0f);
}

TEST_F(PortsTest, GameSeesNothingWhileAMenuIsOpenAndUntilEveryPortIsIdleAfterwards) {
    auto pad = plug(0x1234, 0x0004, "Menu Pad");
    pad->button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(brelk::input::set_menu_open(1), 1);
    // The held Start is hidden, but the port still reads as connected, so the game doesn't take an
    // open menu for an unplugged controller.
    EXPECT_EQ(port_state(0).buttons, 0);
    EXPECT_EQ(port_state(0).connected, 1);
    // The menu closes with Start still held: nothing until it is released and the stick rests.
    EXPECT_EQ(brelk::input::set_menu_open(0), 0);
    EXPECT_EQ(brelk::input::set_menu_open(0), 1);
    EXPECT_EQ(port_state(0).buttons, 0);
    pad->button(SDL_CONTROLLER_BUTTON_START, false);
    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, 0.5);
    // Start is up, but the stick at 0.5 is well past the deadzone, so the port isn't idle yet and
    // the stick must stay hidden too.
    EXPECT_FLOAT_EQ(port_state(0).x, 0.0f);
    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, 0.0);
    // This poll is the first to find everything at rest, and it ends the waiting. Without it the
    // next Start press would arrive while input is still withheld.
    EXPECT_EQ(port_state(0).buttons, 0);
    pad->button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(port_state(0).buttons, 0x1000);
    pad->button(SDL_CONTROLLER_BUTTON_START, false);
}

TEST_F(PortsTest, ControllersTakeThePortOfTheirPatternThenFreePortsInOrder) {
    // The list goes by port, so "PRO" belongs to port 3, and it matches "Pro Controller"
    // regardless of case. The first Pro takes port 3; the second finds it occupied and falls back
    // to the first free port, 2. The DualSense matches nothing and gets port 4, which leaves none
    // for the fifth pad.
    brelk::input::set_controls(json{{"keyboard_port", 0}, {"pads", {"", "", "PRO", ""}}});
    testing::internal::CaptureStderr();
    auto generic = plug(0x1234, 0x0005, "Generic Pad");
    auto pro = plug(nintendo, 0x2009, "Pro Controller");
    auto second_pro = plug(nintendo, 0x2009, "Pro Controller");
    auto sense = plug(sony, 0x0CE6, "DualSense Wireless Controller");
    auto extra = plug(0x1234, 0x0006, "Fifth Pad");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("[brelk] input: \"Generic Pad\" -> port 1\n"));
    EXPECT_THAT(err, HasSubstr("[brelk] input: \"Pro Controller\" -> port 3\n"));
    EXPECT_THAT(err, HasSubstr("[brelk] input: \"Pro Controller\" -> port 2\n"));
    EXPECT_THAT(err, HasSubstr("[brelk] input: \"DualSense Wireless Controller\" -> port 4\n"));
    EXPECT_THAT(err, HasSubstr("[brelk] input: \"Fifth Pad\" ignored (all 4 ports in use)\n"));
    // Both Pro Controllers have the same name, so this array can't tell which came first; the port
    // numbers in the messages above do.
    const std::array<std::string, 4> expected = {"Generic Pad", "Pro Controller", "Pro Controller",
                                                 "DualSense Wireless Controller"};
    EXPECT_EQ(brelk::input::port_controller_names(), expected);

    // Unplugging port 1 leaves the others where they are; the next pad may take port 1.
    testing::internal::CaptureStderr();
    generic.reset();
    err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("[brelk] input: port 1 disconnected\n"));
    EXPECT_EQ(brelk::input::port_controller_names()[0], "");
    EXPECT_EQ(brelk::input::port_controller_names()[1], "Pro Controller");
    EXPECT_EQ(port_state(0).connected, 0);
    EXPECT_EQ(brelk::input::get_connected_device_info(0), 0u);
    testing::internal::CaptureStderr();
    // "Fifth Pad" is still attached but was turned away earlier. The freed port stayed empty
    // rather than going to it, and goes to the next pad that is plugged in.
    auto late = plug(0x1234, 0x0007, "Late Pad");
    err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("[brelk] input: \"Late Pad\" -> port 1\n"));

    // New patterns move the connected controllers at once.
    testing::internal::CaptureStderr();
    // The DualSense moves from port 4 to port 1 although "Late Pad" holds that port and nothing
    // was plugged in or out: a pattern outranks the current holder.
    brelk::input::set_controls(json{{"keyboard_port", 0}, {"pads", {"dualsense", "", "", ""}}});
    err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("\"DualSense Wireless Controller\" -> port 1\n"));
    EXPECT_EQ(brelk::input::port_controller_names()[0], "DualSense Wireless Controller");
}

TEST_F(PortsTest, OpeningTheSameControllerTwiceKeepsOneSlot) {
    auto pad = plug(0x1234, 0x0008, "Twice Pad");
    int index = -1;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        // open_controller() takes a device index, which shifts as devices come and go, so the pad
        // is looked up by its instance ID, which stays the same while it is attached.
        if (SDL_JoystickGetDeviceInstanceID(i) == pad->instance()) index = i;
    }
    // Fatal, since going on with -1 would open no device and the count below would pass without
    // testing anything.
    ASSERT_GE(index, 0);
    brelk::input::open_controller(index);
    const std::array<std::string, 4> names = brelk::input::port_controller_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Twice Pad"), 1);
}

} // namespace
} // namespace ports_test
