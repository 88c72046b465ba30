// The lane kernels of the audio microcode against its lane-by-lane code, over random DMEM and
// parameters that reach the clamps, the wraps and the cases the kernels hand back.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "asp_fixture.hpp"
#include "rsp/rsp.hpp"

namespace asp_kernels_test {
using namespace asp_fixture;
using zirera::rsp::AudioKernels;

namespace {

constexpr uint32_t states = 0x004000;      // state records, read and written
constexpr uint32_t books = 0x006000;       // codebooks
constexpr uint32_t compared_bytes = 0x10000;  // the guest memory the commands can write
constexpr uint32_t scenario_bytes = 0x30000;  // all a scenario writes: that, microcode data, list, task

// A 16-bit value that is an extreme, a small value or any value.
uint16_t extreme(std::mt19937& random) {
    switch (random() % 6) {
    case 0: return 0x8000;
    case 1: return 0x7FFF;
    case 2: return uint16_t(random() % 64 - 32);
    default: return uint16_t(random());
    }
}

// A buffer offset from 0x5C0: mostly 16-byte aligned, now and then not.
uint32_t offset(std::mt19937& random) {
    const uint32_t o = random() % 0x900;
    return random() % 8 == 0 ? o & ~1u : o & ~0xFu;
}

// A count in bytes: a usual one, a small one, 0 or a negative one.
uint32_t count(std::mt19937& random) {
    switch (random() % 8) {
    case 0: return 0;
    case 1: return 0x8000 | random() % 0x8000;
    case 2: return random() % 40;
    default: return random() % 0x180;
    }
}

// Microcode data with random values in the roles the kernels read, now the usual ones, now not.
void write_random_constants(std::mt19937& random, Guest& g) {
    auto h = [&](uint32_t a, uint16_t v) { g.half(ucode_data_address + a, v); };
    const uint16_t scales[] = {0x0020, 0x0001, 0x4000, 0x8000, 0xFFE0, extreme(random)};
    h(0x008, scales[random() % 6]);
    h(0x00A, extreme(random));
    const uint16_t weights[] = {0x7FFF, 0x8000, extreme(random)};
    h(0x00C, weights[random() % 3]);
    for (uint32_t i = 0; i < 4; ++i) {
        if (random() % 3 == 0) h(0x030 + 2 * i, extreme(random));
        if (random() % 3 == 0) h(0x038 + 2 * i, extreme(random));
    }
    const bool usual_positions = random() % 3 != 0;
    for (uint32_t i = 0; i < 8; ++i) {
        h(0x040 + 2 * i, usual_positions ? uint16_t(2 * i + 2 + random() % 8) : extreme(random));
        if (!usual_positions && random() % 2) h(0x050 + 2 * i, extreme(random));
        h(0x0B0 + 2 * i, extreme(random));
    }
    h(0x060, random() % 2 ? 0 : extreme(random));
    if (random() % 8 == 0) h(0x064, extreme(random));
    if (random() % 8 == 0) h(0x068, extreme(random));
    const uint32_t selectors = random() % 3;  // in position order, other 0-or-1 choices, any values
    for (uint32_t v = 0; v < 4; ++v)
        for (uint32_t k = 0; k < 8; ++k) {
            const uint16_t in_order = (k & 3) == v ? 1 : 0;
            h(0x070 + 16 * v + 2 * k, selectors == 0 ? in_order : selectors == 1 ? uint16_t(random() % 2) : extreme(random));
        }
    for (uint32_t a = 0x0C0; a < 0x2C0; a += 2) h(a, extreme(random));
}

void add_buffers(std::mt19937& random, CommandList& l) {
    l.flags_half(op_set_buffer, 0, offset(random), CommandList::pair(offset(random), count(random)));
    l.flags_half(op_set_buffer, 0x08, offset(random), CommandList::pair(offset(random), offset(random)));
}

uint32_t rate(std::mt19937& random) {
    const uint32_t rates[] = {0x00010000, 0x00010000 + uint32_t(random() % 0x8000), 0x0000C000 + uint32_t(random() % 0x4000),
                              0x0001FFFF, 0x0000FFFF, uint32_t(random() & 0x1FFFF),
                              0x7FFFFFFF, 0x80000000, 0xFFFF8000, uint32_t(random())};
    return rates[random() % 10];
}

struct Command {
    const char* name;
    void (*build)(std::mt19937&, CommandList&);
};

const Command commands[] = {
    {"envelope mixer",
     [](std::mt19937& random, CommandList& l) {
         add_buffers(random, l);
         l.flags_half(op_set_volume, 0x06, extreme(random), 0);
         l.flags_half(op_set_volume, 0x04, extreme(random), 0);
         l.flags_half(op_set_volume, 0x02, extreme(random), rate(random));
         l.flags_half(op_set_volume, 0x00, extreme(random), rate(random));
         l.flags_half(op_set_volume, 0x08, extreme(random), extreme(random));
         const uint32_t flags[] = {0, 1, 8, 9};
         l.flags_half(op_env_mixer, flags[random() % 4], 0, states);
     }},
    {"resampler",
     [](std::mt19937& random, CommandList& l) {
         add_buffers(random, l);
         const uint16_t pitches[] = {0x8000, 0x4000, 0xFFFF, 0, uint16_t(random())};
         l.flags_half(op_resample, random() % 4, pitches[random() % 5], states);
     }},
    {"ADPCM decoder",
     [](std::mt19937& random, CommandList& l) {
         l.flags_half(op_load_adpcm_book, 0, 0x100, books);
         if (random() % 3 == 0) l.add(op_set_loop, 0, states + 0x40);
         add_buffers(random, l);
         l.flags_half(op_adpcm, random() % 4, 0, states);
     }},
    {"pole filter",
     [](std::mt19937& random, CommandList& l) {
         l.flags_half(op_load_adpcm_book, 0, 0x20, books + 0x20 * (random() % 8));
         add_buffers(random, l);
         l.flags_half(op_pole_filter, random() % 2, extreme(random), states);
     }},
    {"mixer",
     [](std::mt19937& random, CommandList& l) {
         add_buffers(random, l);
         l.flags_half(op_mixer, 0, extreme(random), CommandList::pair(offset(random), offset(random)));
     }},
};

// One random scenario: microcode data, DMEM buffers, guest state and the command list.
// The guest memory is made once and shared: a fresh 16 MiB per scenario costs more than the
// commands themselves (minutes under wine). Each scenario clears what it sets up and what the
// commands can write, so a seed always gives the same scenario.
Guest& shared_guest() {
    static Guest guest;
    return guest;
}

struct Scenario {
    Guest& guest = shared_guest();
    std::array<uint8_t, 4096> start_dmem{};
    std::vector<uint8_t> start_guest;

    Scenario(const Command& command, uint32_t seed) {
        std::mt19937 random(seed);
        std::memset(guest.rdram(), 0, scenario_bytes);
        write_ucode_data(guest);
        write_random_constants(random, guest);
        for (uint32_t a = 0x4C0; a < 0xF80; a += 2) guest.half(ucode_data_address + a, extreme(random));
        for (uint32_t a = 0; a < 0x200; a += 2) guest.half(states + a, extreme(random));
        guest.half(states + 0x0A, uint16_t(random() % 8 ? 2 * (random() % 8) : random() % 16));  // carry-over offset
        for (uint32_t a = 0; a < 0x100; a += 2) guest.half(books + a, extreme(random));
        for (uint8_t& b : start_dmem) b = uint8_t(random());
        CommandList list;
        command.build(random, list);
        list.write(guest);
        EXPECT_LE(list_address + list.bytes(), scenario_bytes);
        write_task(guest, list.bytes());
        start_guest.assign(guest.rdram(), guest.rdram() + compared_bytes);
    }

    // DMEM and the written guest memory after the task, run with the given kernels.
    std::vector<uint8_t> run(AudioKernels kernels) {
        std::memcpy(dmem, start_dmem.data(), sizeof dmem);
        std::memcpy(guest.rdram(), start_guest.data(), compared_bytes);
        EXPECT_TRUE(zirera::rsp::set_audio_kernels(kernels));
        EXPECT_TRUE(zirera::rsp::run_task(guest.rdram(), reinterpret_cast<const OSTask*>(guest.rdram() + task_address)));
        std::vector<uint8_t> result(sizeof dmem + compared_bytes);
        std::memcpy(result.data(), dmem, sizeof dmem);
        std::memcpy(result.data() + sizeof dmem, guest.rdram(), compared_bytes);
        return result;
    }
};

class LaneKernels : public testing::TestWithParam<AudioKernels> {
protected:
    void SetUp() override {
        if (!zirera::rsp::audio_kernels_supported(GetParam())) GTEST_SKIP() << "the CPU lacks these kernels";
        zirera::rsp::set_callbacks({[](const OSTask*) -> RspUcodeFunc* { return aspMain; }});
        kept = zirera::rsp::audio_kernels();
    }
    void TearDown() override { zirera::rsp::set_audio_kernels(kept); }
    AudioKernels kept = AudioKernels::Scalar;
};

TEST_P(LaneKernels, GiveTheLaneByLaneBitsAtTheExtremes) {
    for (const Command& command : commands) {
        for (uint32_t seed = 0; seed < 400; ++seed) {
            Scenario scenario(command, seed);
            const std::vector<uint8_t> expected = scenario.run(AudioKernels::Scalar);
            const std::vector<uint8_t> actual = scenario.run(GetParam());
            if (expected == actual) continue;
            size_t at = 0;
            while (expected[at] == actual[at]) ++at;
            FAIL() << command.name << ", seed " << seed << ": first difference at "
                   << (at < 4096 ? "DMEM index 0x" : "guest byte 0x") << std::hex << (at < 4096 ? at : at - 4096);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Choices, LaneKernels, testing::Values(AudioKernels::Sse2, AudioKernels::Avx2),
                         [](const testing::TestParamInfo<AudioKernels>& info) {
                             return std::string(info.param == AudioKernels::Sse2 ? "Sse2" : "Avx2");
                         });

} // namespace
} // namespace asp_kernels_test
