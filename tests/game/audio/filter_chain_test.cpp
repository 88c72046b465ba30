// The filter chain's header, the command words the filters share, and pulls through the
// header's routine word with the list on the caller's stack.
#include <cstdint>
#include <vector>

#include "audio_test.hpp"

extern "C" {
zirera_func_t func_8009AFB0;
}

namespace brelk::test::filter_chain_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;

// outer and inner lie 0x40 bytes apart, so the 24 bytes that the header test fills from outer stop
// short of inner.
constexpr uint32_t outer = 0x80250000, inner = 0x80250040, list = 0x80260000, position = 0x80250100;
// Routine addresses that only the fakes answer: a filter's pull or set_param word holds one of
// these numbers, and the handler registered under it runs.
constexpr uint32_t outer_pull = 0x80700000, inner_pull = 0x80700010, inner_set = 0x80700020;

// Reads whole words from `from` up to but not including `to`. Passing the end returned by the last
// emit makes the length of the result a check on how much was emitted.
std::vector<uint32_t> words(const uint8_t* rdram, uint32_t from, uint32_t to) {
    std::vector<uint32_t> out;
    for (uint32_t a = from; a < to; a += 4) out.push_back(read_u32(rdram, a));
    return out;
}

TEST_F(AudioTest, HeaderInitSetsRoutinesAndTypeAndClearsTheRest) {
    // The 0xAB pattern tells a word cleared to 0 from one never written; the sixth word must still
    // show it afterwards.
    fill_bytes(rdram(), outer, 0xAB, 24);
    const auto before = snapshot();
    run(func_8009AFB0, outer, outer_pull, inner_set, filter_type::reverb);
    EXPECT_EQ(words(rdram(), outer, outer + 24),
              (std::vector<uint32_t>{0, outer_pull, inner_set, 0, 5, 0xABABABAB}));
    EXPECT_EQ(written_since(before), (std::vector<ByteRange>{{outer, 20}}));
}

TEST_F(AudioTest, SharedCommandsAtOneHundredSixtySamples) {
    uint32_t end = list;
    // Each emit returns the address just past its command, so end has to be threaded through the
    // calls. Lengths are in bytes, two per sample: 160 samples give 320, or 0x140.
    end = emit_clear(rdram(), end, dmem::main_left, 2 * 160);
    end = emit_clear(rdram(), end, dmem::main_right, 2 * 160);
    end = emit_setbuf(rdram(), end, 0, 0, 2 * 160);
    end = emit_mix(rdram(), end, 0x7FFF, dmem::aux_left, dmem::main_left);
    end = emit_move(rdram(), end, dmem::aux_right, dmem::aux_left, 2 * 160);
    end = emit(rdram(), end, op_24(cmd::interleave, 0), pair16(dmem::main_left, dmem::main_right));
    EXPECT_EQ(words(rdram(), list, end),
              (std::vector<uint32_t>{0x02000440, 0x00000140, 0x02000580, 0x00000140, 0x08000000, 0x00000140,
                                     0x0C007FFF, 0x06C00440, 0x0A000800, 0x06C00140, 0x0D000000, 0x04400580}));
}

TEST_F(AudioTest, CommandFieldsAreMaskedToTheirWidths) {
    // Only the low 24 bits survive, so 0x12345678 becomes 0x345678 below the opcode 0x02.
    EXPECT_EQ(op_24(cmd::clear, 0x12345678), 0x02345678u);
    // The flags keep 8 bits (0x101 becomes 0x01) and the last field 16 bits (0x18000 becomes
    // 0x8000).
    EXPECT_EQ(op_flags(cmd::resample, 0x101, 0x18000), 0x05018000u);
    EXPECT_EQ(pair16(0x10440, 0x20140), 0x04400140u);
    EXPECT_EQ(physical_address(0x80123450), 0x00123450u);
    EXPECT_EQ(physical_address(0xA0123450), 0x00123450u);
}

// An outer filter pulls from its source, which pulls from nothing and appends one command; each
// pull finds its own list argument at its caller's sp + 0x10.
TEST_F(AudioTest, NestedPullsKeepTheirOwnListArguments) {
    set(rdram(), outer, filter::source, inner);
    set(rdram(), outer, filter::pull, outer_pull);
    set(rdram(), inner, filter::pull, inner_pull);
    set(rdram(), inner, filter::set_param, inner_set);
    std::vector<uint32_t> seen;
    fakes_.fake(inner_pull, [&](uint8_t* r, zirera_context* c) {
        const uint32_t at = stack_arg(r, c, 4);
        seen.push_back(at);
        // Emits one command with the sample count as its second word, and returns the new end for
        // the outer pull to continue from.
        set_result(c, emit(r, at, op_24(cmd::segment, 0), arg_u32(c, 2)));
    });
    fakes_.fake(outer_pull, [&](uint8_t* r, zirera_context* c) {
        const uint32_t at = stack_arg(r, c, 4);
        const uint32_t f = arg_u32(c, 0);
        // The list and filter arguments are taken before this frame opens; from here on the
        // caller's stack argument is read through frame.incoming_arg.
        GuestFrame frame(r, c, 0x28);
        uint32_t end = pull_from(r, c, get(r, f, filter::source), arg_u32(c, 1), arg_u32(c, 2), arg_u32(c, 3), at);
        seen.push_back(frame.incoming_arg(4));  // the caller's argument, untouched by the inner pull
        // The clear goes at the end that the inner pull returned, which puts the source's command
        // first in the list.
        end = emit_clear(r, end, dmem::main_left, 2 * arg_u32(c, 2));
        set_result(c, end);
    });
    fakes_.fake(inner_set, [](uint8_t*, zirera_context*) {});
    // Gives the outermost pull a caller's frame, with room for the list argument at sp + 0x10.
    GuestFrame frame(rdram(), ctx(), 0x20);
    const uint32_t end = pull_from(rdram(), ctx(), outer, position, 160, 0, list);
    // Two commands of two words each: 16 bytes.
    EXPECT_EQ(end, list + 16);
    EXPECT_EQ(seen, (std::vector<uint32_t>{list, list}));
    EXPECT_EQ(words(rdram(), list, end), (std::vector<uint32_t>{0x07000000, 160, 0x02000440, 320}));
    // The float travels as its raw bits in an integer argument, so a2 is compared with the same
    // bits.
    set_filter_param(rdram(), ctx(), inner, param::pitch, float_to_bits(1.5f));
    const auto call = fakes_.calls_to(inner_set).at(0);
    EXPECT_EQ(call.a0, inner);
    EXPECT_EQ(call.a1, param::pitch);
    EXPECT_EQ(call.a2, float_to_bits(1.5f));
}

} // namespace
} // namespace brelk::test::filter_chain_test
