// Controller status, pad readings and the stick's octagon, through fake frontend callbacks.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "guest_fixture.hpp"
#include "vesper/messages.hpp"
#include "vesper/controller.hpp"
#include "vesper/replacements.hpp"

namespace vesper::test::controller_test {
namespace {

// What the fake frontend reports for each port.
struct FakePort {
    // Low word names the device, high word the pak in it. 0 stands for nothing plugged in.
    uint64_t device_info = 0;
    bool answers = true;
    uint16_t buttons = 0;
    float x = 0.0f;
    float y = 0.0f;
};
std::array<FakePort, 4> ports;
// Counts calls of fake_poll, so a test can tell how often the frontend was asked to poll.
int polls = 0;

bool fake_get_input(int port, uint16_t* buttons, float* x, float* y) {
    if (!ports[port].answers) {
        // The outputs stay unwritten here, so a caller that ignored the false result would pick up
        // whatever it had put there.
        return false;
    }
    *buttons = ports[port].buttons;
    *x = ports[port].x;
    *y = ports[port].y;
    return true;
}
uint64_t fake_device_info(int port) { return ports[port].device_info; }
void fake_poll() { polls++; }

constexpr uint64_t controller = 1;
// Device 1 in the low 32 bits and pak 2 in the high 32 bits, that is 0x0000000200000001.
constexpr uint64_t controller_with_pak = 1 | (uint64_t{2} << 32);
constexpr uint32_t status_array = 0x80004000;
constexpr uint32_t pad_array = 0x80004100;
constexpr uint32_t bit_pattern = 0x80004200;
// This differs from 0x80005000, the queue passed as a0 in the calls below: the message arrives
// here through the event registration, not through that argument.
constexpr uint32_t si_queue = 0x80006000;
constexpr uint32_t si_queue_messages = 0x80006100;
constexpr uint32_t si_message = 0x80006200;

class Controllers : public ::testing::Test {
protected:
    void SetUp() override {
        // The ports and the poll count are globals, so a test would otherwise see what the one
        // before it left.
        ports = {};
        polls = 0;
        input::set_callbacks({fake_poll, fake_get_input, nullptr, fake_device_info});
        create_message_queue(guest.rdram(), static_cast<int32_t>(si_queue), static_cast<int32_t>(si_queue_messages), 8);
        // Registration needs the queue to exist already. From here on a serial-interface event
        // puts si_message into si_queue.
        set_event_message(event_si, si_queue, si_message);
    }
    // Serial-interface messages that reached the game's queue.
    int32_t si_messages_delivered() {
        // Posted messages wait outside guest memory until this call moves them into the queue.
        // Nothing here receives them, so the count adds up over a whole test.
        deliver_external_messages(guest.rdram());
        return read_s32(guest.rdram(), si_queue + MessageQueueLayout::valid_count);
    }
    void TearDown() override {
        // Posted messages are process-wide: deliver what is left while this queue is valid.
        deliver_external_messages(guest.rdram());
        input::set_callbacks({});
        // Callbacks and event registration outlive the fixture, while the queue goes away with
        // this guest's memory, so both are cleared for the next test.
        set_event_message(event_si, 0, 0);
    }

    void init() {
        guest.set_args({0x80005000, bit_pattern, status_array});
        os_controller_init(guest.rdram(), &guest.ctx);
    }
    // Starts a read and fetches its result at once, without waiting for the serial message.
    void read_pads() {
        guest.set_args({0x80005000});
        os_controller_start_read(guest.rdram(), &guest.ctx);
        guest.set_args({pad_array});
        os_controller_get_read_data(guest.rdram(), &guest.ctx);
    }
    // A status record takes 4 bytes: the type in two, then status, then errno. Port 2 therefore
    // starts at 0x80004008.
    uint16_t status_type(int port) { return read_u16(guest.rdram(), status_array + 4 * port); }
    uint8_t status_byte(int port) { return read_u8(guest.rdram(), status_array + 4 * port + 2); }
    uint8_t status_errno(int port) { return read_u8(guest.rdram(), status_array + 4 * port + 3); }
    // A pad record takes 6 bytes: buttons in two, stick x, stick y, errno and one of padding. Port
    // 3 starts at 0x80004112.
    uint16_t pad_buttons(int port) { return read_u16(guest.rdram(), pad_array + 6 * port); }
    int8_t pad_x(int port) { return static_cast<int8_t>(read_u8(guest.rdram(), pad_array + 6 * port + 2)); }
    // The cast restores the sign: a deflection of -73 is stored as 0xB7, which would otherwise
    // read as 183.
    int8_t pad_y(int port) { return static_cast<int8_t>(read_u8(guest.rdram(), pad_array + 6 * port + 3)); }

    GuestMachine guest;
};

// A frontend stick position, with full deflection at 1, and the guest stick values expected for
// it.
struct StickCase {
    float x, y;
    int stick_x, stick_y;
};

class StickOctagon : public ::testing::TestWithParam<StickCase> {};

TEST_P(StickOctagon, DeflectionMapsOntoTheN64Octagon) {
    const StickCase& c = GetParam();
    int8_t x = 0;
    int8_t y = 0;
    map_stick_to_octagon(c.x, c.y, x, y);
    EXPECT_EQ(x, c.stick_x) << c.x << "," << c.y;
    EXPECT_EQ(y, c.stick_y) << c.x << "," << c.y;
}

// On an axis full deflection gives 82 and fractions are cut toward zero: 0.9 * 82 = 73.8 gives 73,
// and -0.9 gives -73. Positions past the unit circle are pulled back to it, so (1, 1) gives the
// same 69, 69 as (0.7071, 0.7071). Off the axes the reach is longer but the direction stays: (0.3,
// 0.4) gives 27, 36, still 3 to 4.
INSTANTIATE_TEST_SUITE_P(Cases, StickOctagon,
                         ::testing::Values(StickCase{0, 0, 0, 0}, StickCase{0.9f, 0, 73, 0}, StickCase{0, -0.9f, 0, -73},
                                           StickCase{0.6f, 0, 49, 0}, StickCase{0.3f, 0.4f, 27, 36},
                                           StickCase{0.8f, -0.6f, 72, -54}, StickCase{0.7071f, 0.7071f, 69, 69},
                                           StickCase{1, 1, 69, 69}, StickCase{0.25f, 0.25f, 24, 24},
                                           StickCase{1, 0, 82, 0}, StickCase{2, 0, 82, 0}, StickCase{-1, 0, -82, 0}),
                         [](const ::testing::TestParamInfo<StickCase>& info) { return std::to_string(info.index); });

TEST_F(Controllers, InitReportsEachConnectedDeviceInStatusAndBitPattern) {
    ports[0].device_info = controller_with_pak;
    ports[2].device_info = 3; // some other device
    init();
    EXPECT_EQ(guest.result(), 0);
    // Bits 0 and 2 stand for ports 0 and 2, so a device that is not a controller still sets its
    // bit.
    EXPECT_EQ(read_u8(guest.rdram(), bit_pattern), 0b0101);
    EXPECT_EQ(status_type(0), 5);
    EXPECT_EQ(status_byte(0), 1);
    EXPECT_EQ(status_errno(0), 0);
    // The unknown device answers without an error but gets type 0, whereas a controller gets 5.
    EXPECT_EQ(status_type(2), 0);
    EXPECT_EQ(status_errno(2), 0);
    // Errno 8 is the library's "no response" error, given to ports with nothing plugged in.
    EXPECT_EQ(status_errno(1), 8);
    EXPECT_EQ(status_errno(3), 8);
}

TEST_F(Controllers, QueryOfADisconnectedPortOnlySetsItsErrno) {
    ports[0].device_info = controller;
    ports[1].device_info = controller_with_pak;
    init();
    // Unplugged after init, so the status array still holds the type and pak status that init
    // wrote for port 1.
    ports[1].device_info = 0;
    guest.set_args({0x80005000});
    os_controller_start_query(guest.rdram(), &guest.ctx);
    // Exactly one message, which also shows that init posted none.
    EXPECT_EQ(si_messages_delivered(), 1);
    EXPECT_EQ(read_u32(guest.rdram(), si_queue_messages), si_message);
    guest.set_args({status_array});
    os_controller_get_query(guest.rdram(), &guest.ctx);
    EXPECT_EQ(status_errno(1), 8);
    // Type and pak status are left from init. Game code has to look at errno before it trusts
    // them.
    EXPECT_EQ(status_type(1), 5);
    EXPECT_EQ(status_byte(1), 1);
    EXPECT_EQ(status_errno(0), 0);
}

TEST_F(Controllers, WithoutDeviceInformationEveryPortGivesNoResponse) {
    // Replaces the callbacks from SetUp, so there is no device lookup to call at all.
    input::set_callbacks({});
    init();
    EXPECT_EQ(read_u8(guest.rdram(), bit_pattern), 0);
    for (int port = 0; port < 4; port++) {
        EXPECT_EQ(status_errno(port), 8);
    }
}

TEST_F(Controllers, ReadCopiesButtonsAndMappedStickOfAnsweringPorts) {
    ports[0] = {controller, true, 0x8000 | 0x0010, 0.9f, 0.0f};
    ports[3] = {controller, true, 0x1000, 0.3f, 0.4f};
    init();
    read_pads();
    // One poll for init and read together.
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(si_messages_delivered(), 1);
    EXPECT_EQ(pad_buttons(0), 0x8010);
    EXPECT_EQ(pad_x(0), 73);
    EXPECT_EQ(pad_y(0), 0);
    EXPECT_EQ(pad_buttons(3), 0x1000);
    EXPECT_EQ(pad_x(3), 27);
    EXPECT_EQ(pad_y(3), 36);
    // Byte 4 of port 3's record is its errno, 0 for a port that answered.
    EXPECT_EQ(read_u8(guest.rdram(), pad_array + 6 * 3 + 4), 0);
}

TEST_F(Controllers, PortThatStopsAnsweringKeepsItsLastReading) {
    ports[1] = {controller, true, 0x4000, 0.0f, -0.9f};
    init();
    read_pads();
    ports[1].answers = false;
    // A changed button value makes it visible if a reading got through in spite of the refusal.
    ports[1].buttons = 0x2000;
    read_pads();
    EXPECT_EQ(pad_buttons(1), 0x4000);
    EXPECT_EQ(pad_y(1), -73);
    // The reverse case: the input callback would answer with 0x2000, but no device is reported, so
    // the old reading stays.
    ports[1].device_info = 0;
    ports[1].answers = true;
    read_pads();
    EXPECT_EQ(pad_buttons(1), 0x4000);
}

} // namespace
} // namespace vesper::test::controller_test
