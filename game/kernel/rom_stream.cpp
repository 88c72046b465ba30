// The game's ROM streams: LZSS data read through two cartridge-DMA buffers, one block ahead of
// the decoder, and decompressed into guest memory.
#include <cstdint>
#include <cstdio>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"

using namespace brelk::game;
using namespace brelk::game::kernel;

namespace {

// Stream state, rewritten by every stream.
constexpr uint32_t ring_address = 0x800C5FD0;
constexpr uint32_t read_pointer = 0x800C5FD4;
constexpr uint32_t bytes_left = 0x800C5FD8;
constexpr uint32_t buffer_toggle = 0x800C5FDC;
constexpr uint32_t io_request = 0x800C5FE0;
constexpr uint32_t next_block = 0x800C5FF4;
constexpr uint32_t completion_queue = rom_stream_queue;

constexpr uint32_t first_buffer = rom_stream_buffers;
constexpr uint32_t block_size = 0xA00;
constexpr uint32_t second_buffer = first_buffer + block_size;
constexpr uint32_t ring_start = lzss_ring;
constexpr uint32_t ring_mask = 0xFFF;

// Regions a stream may fill: the asset heap's main area up to its top (blocks taken from the
// top lie above it), its secondary area up to the input buffers, and the game's 8 MiB of RAM.
constexpr uint32_t asset_heap_top = asset_heap::top;
constexpr uint32_t main_area_start = asset_heap::main_start;
constexpr uint32_t main_area_end = asset_heap::main_end;
constexpr uint32_t secondary_area_start = asset_heap::secondary_start;

// Address one past the last byte a stream decompressed at `dst` may write.
uint32_t output_end(const uint8_t* rdram, uint32_t dst) {
    if (!is_guest_range(dst, 1)) return dst;
    if (dst >= main_area_start && dst < main_area_end) {
        uint32_t top = read_u32(rdram, asset_heap_top);
        return top > dst && top <= main_area_end ? top : main_area_end;
    }
    if (dst >= secondary_area_start && dst < first_buffer) return first_buffer;
    if (dst < game_ram_end) return game_ram_end;
    return guest_base + guest_window_size;
}

// Starts the transfer of one block into `buffer` with the stream's request record.
void start_block(uint8_t* rdram, zirera_context* ctx, uint32_t rom, uint32_t buffer) {
    GuestFrame frame(rdram, ctx, 0x20);
    call_with(rdram, ctx, os::invalidate_data_cache, buffer, block_size);
    frame.set_outgoing_arg(4, buffer);
    frame.set_outgoing_arg(5, block_size);
    frame.set_outgoing_arg(6, completion_queue);
    call_with(rdram, ctx, os::start_pi_dma, io_request, 0u, 0u, rom);
}

// Polls the completion queue until the transfer in flight has reported.
void await_block(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x20);
    uint32_t message = frame.local(0x18);
    while (static_cast<int32_t>(call_with(rdram, ctx, os::receive_message, completion_queue, message, 0u)) == -1) {
    }
}

} // namespace

extern "C" {

// Next byte of the stream: switches to the block fetched ahead when the current one is used up
// and starts fetching the one after it.
void func_800079F0(uint8_t* rdram, zirera_context* ctx) {
    if (read_s32(rdram, bytes_left) < 0) {
        await_block(rdram, ctx);
        bool first = read_s32(rdram, buffer_toggle) == 1;
        write_u32(rdram, read_pointer, first ? first_buffer : second_buffer);
        uint32_t rom = read_u32(rdram, next_block);
        start_block(rdram, ctx, rom, first ? second_buffer : first_buffer);
        write_u32(rdram, next_block, rom + block_size);
        write_u32(rdram, bytes_left, block_size - 1);
        write_u32(rdram, buffer_toggle, first ? 0u : 1u);
    }
    write_u32(rdram, bytes_left, read_u32(rdram, bytes_left) - 1);
    uint32_t at = read_u32(rdram, read_pointer);
    write_u32(rdram, read_pointer, at + 1);
    set_result(ctx, static_cast<uint32_t>(read_u8(rdram, at)));
}

// Decompresses the LZSS stream at a ROM offset to a guest address; returns the bytes written.
// Output that would pass the end of the destination's region ends the stream there.
void func_80007B40(uint8_t* rdram, zirera_context* ctx) {
    uint32_t rom = arg_u32(ctx, 0), dst = arg_u32(ctx, 1);
    uint32_t end = output_end(rdram, dst);
    auto next_byte = [&] {
        func_800079F0(rdram, ctx);
        return static_cast<uint32_t>(result_u32(ctx) & 0xFF);
    };

    write_u32(rdram, buffer_toggle, 1);
    write_u32(rdram, bytes_left, 0xFFFFFFFFu);
    write_u32(rdram, read_pointer, first_buffer);
    start_block(rdram, ctx, rom, first_buffer);
    write_u32(rdram, next_block, rom + block_size);
    write_u32(rdram, ring_address, ring_start);
    write_u8(rdram, read_u32(rdram, ring_address), 0);

    uint32_t w = 1, flags = 0, flag_bits = 0, count = 0;
    bool overrun = false;
    auto emit = [&](uint8_t byte) {
        if (dst + count >= end) {
            overrun = true;
            return;
        }
        write_u8(rdram, dst + count, byte);
        write_u8(rdram, read_u32(rdram, ring_address) + w, byte);
        w = (w + 1) & ring_mask;
        ++count;
    };
    while (!overrun) {
        if (flag_bits == 0) {
            flags = next_byte();
            flag_bits = 8;
        }
        --flag_bits;
        uint32_t b = next_byte();
        if (flags & 1) {
            emit(static_cast<uint8_t>(b));
        } else {
            uint32_t length = b & 0x0F;
            uint32_t p = (((b & 0xF0) << 4) + next_byte()) & ring_mask;
            if (p == 0 && length == 0) break;
            for (uint32_t i = 0; i < length + 2 && !overrun; ++i) {
                emit(read_u8(rdram, read_u32(rdram, ring_address) + p));
                p = (p + 1) & ring_mask;
            }
        }
        flags >>= 1;
    }
    if (overrun) {
        std::fprintf(stderr, "LZSS stream at ROM offset 0x%X overruns its destination at 0x%08X; cut after %u bytes\n",
                     rom, dst, count);
    }
    await_block(rdram, ctx);
    set_result(ctx, count);
}

} // extern "C"
