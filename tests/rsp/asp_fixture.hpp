// Guest memory, a synthetic microcode-data image and command-list builders for audio task tests.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace asp_fixture {

constexpr uint32_t guest_bytes = 16u << 20;
constexpr uint32_t task_address = 0x000100;
constexpr uint32_t ucode_data_address = 0x010000;
constexpr uint32_t list_address = 0x020000;
constexpr uint32_t audio_ucode = 0x8009E530;

// Opcodes that the game's audio library writes.
enum Opcode : uint32_t {
    op_adpcm = 1,
    op_clear_buffer = 2,
    op_env_mixer = 3,
    op_load_buffer = 4,
    op_resample = 5,
    op_save_buffer = 6,
    op_set_segment = 7,
    op_set_buffer = 8,
    op_set_volume = 9,
    op_move_dmem = 10,
    op_load_adpcm_book = 11,
    op_mixer = 12,
    op_interleave = 13,
    op_pole_filter = 14,
    op_set_loop = 15,
};

// Handler targets of opcodes 0..15 in the jump table (opcode 0 has none).
inline constexpr uint16_t handlers[16] = {0x0000, 0x1470, 0x11DC, 0x1B38, 0x1214, 0x187C, 0x1254, 0x12D0,
                                          0x12EC, 0x1328, 0x140C, 0x1294, 0x1E24, 0x138C, 0x170C, 0x144C};

// Guest memory with the rules of the real one: byte p at p ^ 3, halfword at p ^ 2, host words.
struct Guest {
    std::unique_ptr<uint8_t[]> memory{new uint8_t[guest_bytes]()};
    uint8_t* rdram() { return memory.get(); }
    void byte(uint32_t p, uint8_t v) { memory[p ^ 3] = v; }
    uint8_t byte(uint32_t p) const { return memory[p ^ 3]; }
    void half(uint32_t p, uint16_t v) { std::memcpy(&memory[p ^ 2], &v, 2); }
    int16_t half(uint32_t p) const {
        int16_t v;
        std::memcpy(&v, &memory[p ^ 2], 2);
        return v;
    }
    void word(uint32_t p, uint32_t v) { std::memcpy(&memory[p], &v, 4); }
    uint32_t word(uint32_t p) const {
        uint32_t v;
        std::memcpy(&v, &memory[p], 4);
        return v;
    }
};

// Microcode data whose constants play the roles the commands give them: ADPCM output scale 1/2048
// with residual weight 2048 and nibble masks; resampler lanes one pitch step apart with a
// four-tap filter table and position-order output selectors; envelope lane spread; output weight
// close to 1.
inline void write_ucode_data(Guest& g, uint32_t base = ucode_data_address) {
    auto h = [&](uint32_t a, int32_t v) { g.half(base + a, uint16_t(v)); };
    const int32_t c[8] = {0, 1, 2, 0x7FFF, 0x0020, 0x0800, 0x7FFF, -1};
    for (int i = 0; i < 8; ++i) h(2 * i, c[i]);
    for (int i = 0; i < 16; ++i) h(0x010 + 2 * i, handlers[i]);
    const int32_t masks[4] = {0xF000, 0x0F00, 0x00F0, 0x000F};
    const int32_t multipliers[4] = {1, 16, 256, 4096};
    for (int i = 0; i < 4; ++i) {
        h(0x030 + 2 * i, masks[i]);
        h(0x038 + 2 * i, multipliers[i]);
    }
    for (int i = 0; i < 8; ++i) {
        h(0x040 + 2 * i, 2 * i + 4);  // with C50 = 1: lane i is (i + 1) pitch steps ahead
        h(0x050 + 2 * i, 1);
        const int32_t c60[8] = {0, 0, 2, 0, 8, 0, 0, 0};  // bias, sample stride, filter entry stride
        h(0x060 + 2 * i, c60[i]);
        for (int v = 0; v < 4; ++v) h(0x070 + 16 * v + 2 * i, (i & 3) == v ? 1 : 0);
        h(0x0B0 + 2 * i, i == 7 ? 0xFFFF : 8192 * (i + 1));
    }
    // Catmull-Rom weights around the two middle taps, 1.0 = 0x7FFF.
    for (int t = 0; t < 64; ++t) {
        const double f = t / 64.0;
        const double w[4] = {(-0.5 * f * f * f + f * f - 0.5 * f), (1.5 * f * f * f - 2.5 * f * f + 1.0),
                             (-1.5 * f * f * f + 2.0 * f * f + 0.5 * f), (0.5 * f * f * f - 0.5 * f * f)};
        for (int k = 0; k < 4; ++k) h(0x0C0 + 8 * t + 2 * k, int32_t(std::lround(w[k] * 32767.0)));
    }
}

// The audio task record: microcode, microcode data and the command list.
inline void write_task(Guest& g, uint32_t list_bytes, uint32_t list = list_address) {
    for (uint32_t i = 0; i < 16; ++i) g.word(task_address + 4 * i, 0);
    g.word(task_address + 0x00, 2);
    g.word(task_address + 0x10, audio_ucode);
    g.word(task_address + 0x18, 0x80000000 | ucode_data_address);
    g.word(task_address + 0x1C, 0xF80);
    g.word(task_address + 0x30, list);
    g.word(task_address + 0x34, list_bytes);
}

// A command list under construction.
struct CommandList {
    std::vector<uint32_t> words;
    void add(uint32_t opcode, uint32_t w0_low, uint32_t w1) {
        words.push_back(opcode << 24 | (w0_low & 0xFFFFFF));
        words.push_back(w1);
    }
    void flags_half(uint32_t opcode, uint32_t flags, uint32_t half, uint32_t w1) {
        add(opcode, (flags & 0xFF) << 16 | (half & 0xFFFF), w1);
    }
    static uint32_t pair(uint32_t high, uint32_t low) { return (high & 0xFFFF) << 16 | (low & 0xFFFF); }
    uint32_t bytes() const { return uint32_t(words.size() * 4); }
    void write(Guest& g, uint32_t at = list_address) const {
        for (size_t i = 0; i < words.size(); ++i) g.word(at + uint32_t(4 * i), words[i]);
    }
};

// Where one synthetic audio frame keeps its data in guest memory and DMEM (offsets from 0x5C0).
struct FrameLayout {
    static constexpr uint32_t samples_guest = 0x030000;   // segment 1: compressed sound data
    static constexpr uint32_t books_guest = 0x080000;
    static constexpr uint32_t states_guest = 0x050000;    // segment 2: per-voice state records
    static constexpr uint32_t output_guest = 0x060000;
    static constexpr uint32_t compressed = 0x000;
    static constexpr uint32_t decoded = 0x0C0;            // 32-byte history, then the samples
    static constexpr uint32_t resampled = 0x320;
    static constexpr uint32_t dry_left = 0x490;
    static constexpr uint32_t dry_right = 0x5D0;
    static constexpr uint32_t wet_left = 0x710;
    static constexpr uint32_t wet_right = 0x850;
    static constexpr uint32_t mix_bytes = 0x140;         // 160 samples per frame and channel
    static constexpr uint32_t frames_per_voice = 16;      // 256 decoded samples
    static constexpr uint32_t voice_stride = 0x1000;
};

// Random compressed sound data and codebooks for `voices` voices.
inline void write_voice_data(Guest& g, uint32_t voices, uint32_t seed) {
    std::mt19937 random(seed);
    for (uint32_t v = 0; v < voices; ++v) {
        for (uint32_t i = 0; i < FrameLayout::voice_stride; ++i)
            g.byte(FrameLayout::samples_guest + v * FrameLayout::voice_stride + i, uint8_t(random()));
        for (uint32_t i = 0; i < 0x100; ++i) {
            // Predictor coefficients of moderate size, so decoded sound stays mostly unclipped.
            const int32_t c = int32_t(random() % 2049) - 1024;
            g.half(FrameLayout::books_guest + v * 0x100 + 2 * i, uint16_t(c));
        }
    }
    // Pole filter coefficients.
    for (uint32_t i = 0; i < 16; ++i)
        g.half(FrameLayout::books_guest + 0xF000 + 2 * i, uint16_t(int32_t(random() % 8193) - 4096));
}

struct VoiceFlags {
    uint32_t adpcm = 0;
    uint32_t resample = 0;
    uint32_t env = 0;
};

// One audio frame of `voices` voices: decode, resample, envelope-mix with reverb sends, filter
// the wet bus, mix it back, interleave and save.
inline CommandList build_frame(uint32_t voices, uint32_t task_index, uint32_t seed, bool random_flags) {
    using L = FrameLayout;
    std::mt19937 random(seed * 7919 + task_index);
    CommandList list;
    const bool first = task_index == 0;
    list.add(op_set_segment, 0, 1u << 24 | L::samples_guest);
    list.add(op_set_segment, 0, 2u << 24 | L::states_guest);
    list.flags_half(op_clear_buffer, 0, L::dry_left, 4 * L::mix_bytes);
    for (uint32_t v = 0; v < voices; ++v) {
        const uint32_t state = 2u << 24 | (v * 0x100);
        VoiceFlags flags;
        if (first) {
            flags = {1, 1, 1};
        } else if (random_flags) {
            flags.adpcm = (random() % 4 == 0) ? 2 : 0;
            flags.resample = (random() % 4 == 0) ? 2 : 0;
            flags.env = (random() % 6 == 0) ? 1 : 0;
        }
        const uint32_t compressed_bytes = 9 * L::frames_per_voice;
        list.flags_half(op_set_buffer, 0, L::compressed, CommandList::pair(0, compressed_bytes));
        list.add(op_load_buffer, 0,
                 1u << 24 | (v * L::voice_stride + (task_index * compressed_bytes) % (L::voice_stride - 0x100)));
        list.flags_half(op_load_adpcm_book, 0, 0x100, L::books_guest + v * 0x100);
        if (flags.adpcm & 2) list.add(op_set_loop, 0, state + 0xC0);
        list.flags_half(op_set_buffer, 0, L::compressed, CommandList::pair(L::decoded, 32 * L::frames_per_voice));
        list.flags_half(op_adpcm, flags.adpcm, 0, state);
        const uint32_t pitch = 0x4000 + random() % 0x8000;
        list.flags_half(op_set_buffer, 0, L::decoded + 32, CommandList::pair(L::resampled, L::mix_bytes));
        list.flags_half(op_resample, flags.resample, pitch, state + 0x20);
        list.flags_half(op_set_buffer, 0, L::resampled, CommandList::pair(L::dry_left, L::mix_bytes));
        list.flags_half(op_set_buffer, 0x08, L::dry_right, CommandList::pair(L::wet_left, L::wet_right));
        list.flags_half(op_set_volume, 0x06, random() % 0x8000, 0);
        list.flags_half(op_set_volume, 0x04, random() % 0x8000, 0);
        const uint32_t rising_rate = 0x00010000 + random() % 0x8000;
        const uint32_t falling_rate = 0x0000C000 + random() % 0x4000;
        list.flags_half(op_set_volume, 0x02, random() % 0x8000, (random() & 1) ? rising_rate : falling_rate);
        list.flags_half(op_set_volume, 0x00, random() % 0x8000, (random() & 1) ? rising_rate : falling_rate);
        list.flags_half(op_set_volume, 0x08, random() % 0x8000, random() % 0x8000);
        list.flags_half(op_env_mixer, flags.env | 0x08, 0, state + 0x60);
    }
    // Reverb: a pole filter on the wet bus, mixed back into the dry bus.
    list.flags_half(op_load_adpcm_book, 0, 0x20, L::books_guest + 0xF000);
    list.flags_half(op_set_buffer, 0, L::wet_left, CommandList::pair(L::wet_left, L::mix_bytes));
    list.flags_half(op_pole_filter, first ? 1 : 0, 0x3000, 2u << 24 | 0xF000);
    list.flags_half(op_set_buffer, 0, L::wet_right, CommandList::pair(L::wet_right, L::mix_bytes));
    list.flags_half(op_pole_filter, first ? 1 : 0, 0x3000, 2u << 24 | 0xF008);
    list.flags_half(op_mixer, 0, 0x5000, CommandList::pair(L::wet_left, L::dry_left));
    list.flags_half(op_mixer, 0, 0x5000, CommandList::pair(L::wet_right, L::dry_right));
    list.flags_half(op_move_dmem, 0, L::wet_left, CommandList::pair(L::resampled, L::mix_bytes));
    list.flags_half(op_set_buffer, 0, 0, CommandList::pair(L::compressed, L::mix_bytes));
    list.flags_half(op_interleave, 0, 0, CommandList::pair(L::dry_left, L::dry_right));
    list.flags_half(op_set_buffer, 0, 0, CommandList::pair(L::compressed, 2 * L::mix_bytes));
    list.add(op_save_buffer, 0, L::output_guest + (task_index % 8) * 2 * L::mix_bytes);
    return list;
}

} // namespace asp_fixture
