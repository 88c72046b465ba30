// Audio buffers and the remaining-length answer, through a fake audio callback set.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "guest_fixture.hpp"
#include "vesper/audio_interface.hpp"
#include "vesper/replacements.hpp"

namespace vesper::test::audio_interface_test {
namespace {

// Calls the audio replacements with guest arguments and checks what reaches three fake callbacks.
// The fakes append buffers and rates to shared vectors and answer length queries from
// frames_remaining, so a test sets that number before it asks. The fixture empties the vectors and
// installs the fakes before each test and clears the callbacks after it.
struct QueuedBuffer {
    int16_t* samples;
    std::size_t count;
};
std::vector<QueuedBuffer> queued;
std::vector<uint32_t> frequencies;
uint32_t frames_remaining = 0;

void fake_queue(int16_t* samples, std::size_t count) { queued.push_back({samples, count}); }
uint32_t fake_frames_remaining() { return frames_remaining; }
void fake_set_frequency(uint32_t rate) { frequencies.push_back(rate); }

class AudioInterface : public ::testing::Test {
protected:
    void SetUp() override {
        queued.clear();
        frequencies.clear();
        audio::set_callbacks({fake_queue, fake_frames_remaining, fake_set_frequency});
        // Must follow set_callbacks, so that the start-up rate of 48000 reaches the fake ahead of
        // the game's 22050.
        init_audio();
    }
    void TearDown() override { audio::set_callbacks({}); }

    uint32_t length_answer() {
        os_ai_get_length(guest.rdram(), &guest.ctx);
        return static_cast<uint32_t>(guest.ctx.r2);
    }

    GuestMachine guest;
};

TEST_F(AudioInterface, StartUpAndTheGamesRateReachTheFrontend) {
    guest.set_args({22050});
    os_ai_set_frequency(guest.rdram(), &guest.ctx);
    EXPECT_EQ(frequencies, (std::vector<uint32_t>{48000, 22050}));
    EXPECT_EQ(get_audio_frequency(), 22050u);
}

TEST_F(AudioInterface, BufferIsHandedOverInPlaceAsSixteenBitSamples) {
    guest.set_args({0x80010000, 1024});
    guest.ctx.r2 = 0x55;
    os_ai_set_next_buffer(guest.rdram(), &guest.ctx);
    EXPECT_EQ(guest.result(), 0);
    ASSERT_EQ(queued.size(), 1u);
    // Guest address 0x80010000 lies 0x10000 bytes into guest memory, and 1024 bytes make 512
    // two-byte samples.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(queued[0].samples), guest.rdram() + 0x10000);
    EXPECT_EQ(queued[0].count, 512u);
}

TEST_F(AudioInterface, BufferShorterThanOneSampleIsDropped) {
    for (uint32_t length : {0u, 1u}) {
        guest.set_args({0x80010000, length});
        os_ai_set_next_buffer(guest.rdram(), &guest.ctx);
    }
    EXPECT_TRUE(queued.empty());
}

TEST_F(AudioInterface, RemainingLengthIsQueuedBytesLessOneVideoFrame) {
    set_audio_frequency(22050);
    frames_remaining = 2000;
    // 2000 frames of 4 bytes are 8000 bytes, and 22050 / 60 rounds down to 367. With 50 frames
    // only 200 bytes are queued, less than 367, so the answer is 0.
    EXPECT_EQ(length_answer(), 8000u - 367u);
    frames_remaining = 50;
    EXPECT_EQ(length_answer(), 0u);
}

TEST_F(AudioInterface, WithoutTheFramesMemberTheQueueCountsAsOneHundredBytes) {
    audio::set_callbacks({});
    set_audio_frequency(3000);
    // 100 - 3000 / 60 leaves 50, while 48000 / 60 is 800 and would go below zero.
    EXPECT_EQ(length_answer(), 50u);
    set_audio_frequency(48000);
    EXPECT_EQ(length_answer(), 0u);
}

} // namespace
} // namespace vesper::test::audio_interface_test
