// The audio microcode's machine: DMEM and guest-memory access, DMA, fixed-point helpers, commands.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "rsp/rsp.hpp"

namespace asp {

// DMEM fields shared by the commands (guest addresses).
constexpr uint32_t buffer_base = 0x5C0;
constexpr uint32_t segment_table = 0x320;
constexpr uint32_t field_input = 0x360;
constexpr uint32_t field_output = 0x362;
constexpr uint32_t field_count = 0x364;
constexpr uint32_t field_volume_left = 0x366;
constexpr uint32_t field_volume_right = 0x368;
constexpr uint32_t field_dry_right = 0x36A;
constexpr uint32_t field_wet_left = 0x36C;
constexpr uint32_t field_wet_right = 0x36E;
constexpr uint32_t field_envelope = 0x370;  // targets, rates and gains; also the loop-state address
constexpr uint32_t field_dry_gain = 0x37C;
constexpr uint32_t field_wet_gain = 0x37E;
constexpr uint32_t list_chunk = 0x380;
constexpr uint32_t list_chunk_bytes = 0x140;
constexpr uint32_t codebook = 0x4C0;
constexpr uint32_t staging = 0xF90;
constexpr uint32_t resample_state_address = 0xFD0;
constexpr uint32_t wet_discard = 0xFE0;
constexpr uint32_t task_data_ptr = 0xFF0;
constexpr uint32_t task_data_size = 0xFF4;

// DMEM access: byte a at index a ^ 3, halfword at index a ^ 2, word unchanged; 12-bit addresses.
// Halfwords and words are taken at the even (aligned) address at or below a.
inline uint8_t load_byte(uint32_t a) { return dmem[(a & 0xFFF) ^ 3]; }
inline void store_byte(uint32_t a, uint8_t value) { dmem[(a & 0xFFF) ^ 3] = value; }
inline int32_t load_half(uint32_t a) {
    int16_t value;
    std::memcpy(&value, dmem + ((a & 0xFFE) ^ 2), 2);
    return value;
}
inline uint32_t load_uhalf(uint32_t a) { return uint16_t(load_half(a)); }
inline void store_half(uint32_t a, int32_t value) {
    const int16_t half = int16_t(value);
    std::memcpy(dmem + ((a & 0xFFE) ^ 2), &half, 2);
}
inline uint32_t load_word(uint32_t a) {
    uint32_t value;
    std::memcpy(&value, dmem + (a & 0xFFC), 4);
    return value;
}
inline void store_word(uint32_t a, uint32_t value) { std::memcpy(dmem + (a & 0xFFC), &value, 4); }

// Eight halfword lanes at a (one quadword): four host words when a is 16-byte aligned (the
// buffers the game lays out), lane by lane otherwise.
inline void load_lanes(uint32_t a, int32_t lanes[8]) {
    if ((a & 0xF) == 0) {
        uint32_t words[4];
        std::memcpy(words, dmem + (a & 0xFF0), 16);
        for (int i = 0; i < 4; ++i) {
            lanes[2 * i] = int16_t(words[i] >> 16);
            lanes[2 * i + 1] = int16_t(words[i] & 0xFFFF);
        }
        return;
    }
    for (uint32_t i = 0; i < 8; ++i) lanes[i] = load_half(a + 2 * i);
}
inline void store_lanes(uint32_t a, const int32_t lanes[8]) {
    if ((a & 0xF) == 0) {
        uint32_t words[4];
        for (int i = 0; i < 4; ++i) words[i] = uint32_t(lanes[2 * i]) << 16 | (uint32_t(lanes[2 * i + 1]) & 0xFFFF);
        std::memcpy(dmem + (a & 0xFF0), words, 16);
        return;
    }
    for (uint32_t i = 0; i < 8; ++i) store_half(a + 2 * i, lanes[i]);
}

// Vector-unit clamps and products (one lane, 48-bit accumulator held in 64 bits).
inline int32_t clamp16(int64_t value) { return int32_t(std::clamp<int64_t>(value, -32768, 32767)); }
inline int32_t saturate_add(int32_t a, int32_t b) { return clamp16(int64_t(a) + b); }
// Fractional multiply with rounding: high result of a * b * 2 + 0x8000.
inline int32_t fraction_multiply(int32_t a, int32_t b) { return clamp16((int64_t(a) * b * 2 + 0x8000) >> 16); }
inline int32_t high_result(int64_t acc) { return clamp16(acc >> 16); }
inline uint32_t low_result(int64_t acc) {
    if (acc >= INT32_MIN && acc <= INT32_MAX) return uint32_t(acc) & 0xFFFF;
    return acc > 0 ? 0xFFFF : 0;
}

// The state of one aspMain call besides DMEM.
struct Machine {
    uint8_t* rdram;
    // Scalar registers, for the failure dump: the loop keeps its state in r24..r31.
    uint32_t registers[32];
    // The signal-processing commands run eight lanes at a time where their buffers allow it.
    zirera::rsp::AudioKernels kernels;

    // Segment table lookup of a command's guest address.
    uint32_t resolve(uint32_t w1) const { return load_word(segment_table + 4 * (w1 >> 24)) + (w1 & 0xFFFFFF); }

    // Guest memory to DMEM: length_field + 1 bytes from the 8-byte aligned physical address.
    void dma_read(uint32_t dmem_address, uint32_t guest_address, int32_t length_field) {
        const int32_t bytes = length_field + 1;
        if (bytes <= 0) return;
        const uint32_t source = guest_address & 0xFFFFF8;
        dmem_address &= 0xFFF;
        if ((dmem_address & 3) == 0 && (bytes & 3) == 0 && dmem_address + uint32_t(bytes) <= 0x1000) {
            std::memcpy(dmem + dmem_address, rdram + source, size_t(bytes));
            return;
        }
        for (int32_t i = 0; i < bytes; ++i) store_byte(dmem_address + i, rdram[(source + i) ^ 3]);
    }
    // DMEM to guest memory, with the same address rules.
    void dma_write(uint32_t dmem_address, uint32_t guest_address, int32_t length_field) {
        const int32_t bytes = length_field + 1;
        if (bytes <= 0) return;
        const uint32_t destination = guest_address & 0xFFFFF8;
        dmem_address &= 0xFFF;
        if ((dmem_address & 3) == 0 && (bytes & 3) == 0 && dmem_address + uint32_t(bytes) <= 0x1000) {
            std::memcpy(rdram + destination, dmem + dmem_address, size_t(bytes));
            return;
        }
        for (int32_t i = 0; i < bytes; ++i) rdram[(destination + i) ^ 3] = load_byte(dmem_address + i);
    }
};

// Runs a lane kernel in the chosen encoding; false when the lane-by-lane code is chosen or the
// kernel declines the command.
#define ASP_LANE_KERNEL_CHOICE(machine, kernel, ...)                                                          \
    ((machine).kernels == zirera::rsp::AudioKernels::Avx2   ? kernel##_avx2(__VA_ARGS__)                     \
     : (machine).kernels == zirera::rsp::AudioKernels::Sse2 ? kernel(__VA_ARGS__)                            \
                                                            : false)

// Each file below also holds the lane kernels of its commands (SSE2, and AVX2 chosen at run time),
// which give the same bits as the lane-by-lane code and hand back what they do not cover.
// asp_lanes.hpp: the lane arithmetic they share.

// asp_buffers.cpp: parameter, buffer and mixing commands.
void set_segment(Machine& m, uint32_t w0, uint32_t w1);
void set_buffer(Machine& m, uint32_t w0, uint32_t w1);
void set_volume(Machine& m, uint32_t w0, uint32_t w1);
void set_loop(Machine& m, uint32_t w0, uint32_t w1);
void load_buffer(Machine& m, uint32_t w0, uint32_t w1);
void save_buffer(Machine& m, uint32_t w0, uint32_t w1);
void load_adpcm_book(Machine& m, uint32_t w0, uint32_t w1);
void clear_buffer(Machine& m, uint32_t w0, uint32_t w1);
void move_dmem(Machine& m, uint32_t w0, uint32_t w1);
void interleave(Machine& m, uint32_t w0, uint32_t w1);
void mixer(Machine& m, uint32_t w0, uint32_t w1);

// Each signal-processing command is its state load followed by its body; the body is also the
// continuation after the state load.
// asp_adpcm.cpp
void adpcm(Machine& m, uint32_t w0, uint32_t w1);
void adpcm_body(Machine& m, uint32_t w0, uint32_t w1);
// asp_resample.cpp
void resample(Machine& m, uint32_t w0, uint32_t w1);
void resample_body(Machine& m, uint32_t w0, uint32_t w1);
// asp_env_mixer.cpp
void env_mixer(Machine& m, uint32_t w0, uint32_t w1);
void env_mixer_body(Machine& m, uint32_t w0, uint32_t w1);
// asp_pole_filter.cpp
void pole_filter(Machine& m, uint32_t w0, uint32_t w1);
void pole_filter_body(Machine& m, uint32_t w0, uint32_t w1);

} // namespace asp
