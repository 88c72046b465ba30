// The mix buses and the save filter: a chain of save filter, main bus, auxiliary bus and two
// stand-in voices pulled for one sub-frame, word by word.
#include <cstdint>
#include <vector>

#include "audio_test.hpp"

extern "C" {
// Builds the stages of the mix as records in guest memory, pulls from one end and compares the
// command words that come out. A pull runs from the save filter through the main and auxiliary
// buses to the voices; each stage takes the list's write address as its fifth argument and returns
// the address after its last word. The fixture constructs the stages but leaves them unlinked, so
// a test must add inputs and set sources before it pulls.
zirera_func_t func_800980D0, func_80098114, func_80098168, func_800988F0, func_8009A4F0, func_8009A600,
    func_8009A634, func_80098920, func_8009A6F0, func_8009A720;
}

namespace brelk::test::buses_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;

constexpr uint32_t save = 0x80250000, main_bus = 0x80250040, aux = 0x80250080, inputs = 0x80250100;
constexpr uint32_t main_inputs = 0x80250140, voice = 0x80250200, voice_pull = 0x80700100;
constexpr uint32_t list = 0x80260000, position = 0x80250300, output = 0x80123400;

// The range is half open, so the address a pull returns can be passed as `to` unchanged.
std::vector<uint32_t> words(const uint8_t* rdram, uint32_t from, uint32_t to) {
    std::vector<uint32_t> out;
    for (uint32_t a = from; a < to; a += 4) out.push_back(read_u32(rdram, a));
    return out;
}

class BusTest : public AudioTest {
protected:
    BusTest() {
        // A stand-in voice mixer: one command naming the voice and the sample count.
        fakes_.fake(voice_pull, [](uint8_t* r, zirera_context* c) {
            // The returned address must lie just past the emitted words, because the next voice or
            // the bus's own mix commands continue from it.
            set_result(c, emit(r, stack_arg(r, c, 4), arg_u32(c, 0), arg_u32(c, 2)));
        });
        run(func_800980D0, save);
        run(func_80098114, main_bus, main_inputs, 1);
        run(func_80098168, aux, inputs, 2);
        // The voices are bare records: the pull pointer is the one field they need, since the bus
        // reaches them through it.
        for (uint32_t v = 0; v < 2; ++v) set(rdram(), voice + 0x20 * v, filter::pull, voice_pull);
    }
    uint32_t pull(uint32_t f, uint32_t n) {
        // The list address is the fifth argument and travels on the stack, so the call needs a
        // frame with room for it.
        GuestFrame frame(rdram(), ctx(), 0x20);
        return pull_from(rdram(), ctx(), f, position, n, 0, list);
    }
};

TEST_F(BusTest, ConstructorsSetHeadersAndEmptyInputs) {
    EXPECT_EQ(words(rdram(), save, save + 28),
              (std::vector<uint32_t>{0, save_filter_pull, save_filter_param, 0, 3, 0, 1}));
    EXPECT_EQ(words(rdram(), main_bus, main_bus + 32),
              (std::vector<uint32_t>{0, main_bus_pull, main_bus_param, 0, 7, 0, 1, main_inputs}));
    EXPECT_EQ(words(rdram(), aux, aux + 32), (std::vector<uint32_t>{0, aux_bus_pull, aux_bus_param, 0, 6, 0, 2, inputs}));
}

TEST_F(BusTest, WholeChainAtOneHundredSixtySamples) {
    EXPECT_EQ(run(func_8009A4F0, aux, param::add_input, voice), 0u);
    run(func_8009A4F0, aux, param::add_input, voice + 0x20);
    run(func_800988F0, main_bus, param::add_input, aux);
    run(func_8009A600, save, param::source, main_bus);
    run(func_8009A600, save, param::output_address, output);
    const uint32_t end = pull(save, 160);
    // Lengths are in bytes: 160 samples of 2 bytes give 0x140, and the final store covers two
    // channels, 0x280. Each bus clears its buffers before pulling its inputs, so the clears run
    // from the outside in and the mixing follows the voices.
    EXPECT_EQ(words(rdram(), list, end),
              (std::vector<uint32_t>{
                  0x02000440, 0x140, 0x02000580, 0x140,                  // main bus clears
                  0x020006C0, 0x140, 0x02000800, 0x140,                  // auxiliary bus clears
                  voice, 160, voice + 0x20, 160,                         // the voices, in the order added
                  0x08000000, 0x140, 0x0C007FFF, 0x06C00440, 0x0C007FFF, 0x08000580,  // mixed into the dry mix
                  0x08000000, 0x140, 0x0D000000, 0x04400580, 0x08000000, 0x280, 0x06000000, output}));
}

TEST_F(BusTest, BusWithoutInputsOnlyClears) {
    EXPECT_EQ(words(rdram(), list, pull(main_bus, 16)), (std::vector<uint32_t>{0x02000440, 32, 0x02000580, 32}));
    // A pull of 0 samples still emits both clears, with length 0.
    EXPECT_EQ(words(rdram(), list, pull(aux, 0)), (std::vector<uint32_t>{0x020006C0, 0, 0x02000800, 0}));
}

TEST_F(BusTest, InputBeyondTheMaximumIsRefused) {
    run(func_800988F0, main_bus, param::add_input, aux);
    // The main bus was constructed with room for one input, so the second must neither raise the
    // count nor write past the one-word array.
    run(func_800988F0, main_bus, param::add_input, voice);
    run(func_800988F0, main_bus, param::source, voice);
    EXPECT_EQ(get(rdram(), main_bus, bus::inputs), 1);
    EXPECT_EQ(read_u32(rdram(), main_inputs), aux);
    EXPECT_EQ(read_u32(rdram(), main_inputs + 4), 0u);
}

TEST_F(BusTest, SaveFilterStoresFourBytesPerSampleAndIgnoresOtherCodes) {
    run(func_8009A600, save, param::source, aux);
    run(func_8009A600, save, param::output_address, output);
    run(func_8009A600, save, param::pitch, 0x1234);
    EXPECT_EQ(get(rdram(), save, filter::source), aux);
    const uint32_t end = pull(save, 7);
    // The last 16 bytes are the save filter's closing two commands; 7 samples times 4 bytes give
    // 28.
    const auto w = words(rdram(), end - 16, end);
    EXPECT_EQ(w, (std::vector<uint32_t>{0x08000000, 28, 0x06000000, output}));
}

TEST_F(AudioTest, WordBytesGoMostSignificantFirst) {
    constexpr uint32_t at = 0x80250401;  // any alignment
    // The odd address makes a plain aligned word store unusable, so the bytes are checked singly.
    run(func_8009A6F0, 0x11223344, at);
    EXPECT_EQ(read_u8(rdram(), at), 0x11);
    EXPECT_EQ(read_u8(rdram(), at + 3), 0x44);
    EXPECT_EQ(run(func_8009A720, at), 0x11223344u);
}

} // namespace
} // namespace brelk::test::buses_test
