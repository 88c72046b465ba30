// The sample loader of every physical voice: fetches a sample's bytes from the cartridge through
// the sample DMA cache and emits the commands that load them and decode ADPCM frames, following
// the sample's loop and padding with silence past its end.
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/kit.hpp"

using namespace brelk::game;
using namespace brelk::game::audio;

extern "C" {
void func_80098FC0(uint8_t* rdram, zirera_context* ctx);
}

namespace {

// A frame of 9 bytes decodes to 16 samples, which is 32 bytes of output. Byte counts are worked
// out from whole frames: 40 samples need (40 + 15) >> 4 = 3 frames, so 27 bytes.
constexpr int32_t frame_samples = 16;
constexpr int32_t frame_bytes = 9;
constexpr uint32_t decode_input = dmem::input;
// These are bits of the decode command's flag field. The loader's first field goes into that field
// unchanged as bit 0, so it must hold 0 or 1 and nothing else.
constexpr uint32_t first_flag = 1, loop_flag = 2;

// Asks the DMA cache for the physical address of `bytes` bytes at the read position.
uint32_t request(uint8_t* rdram, zirera_context* ctx, uint32_t l, uint32_t rom, int32_t bytes) {
    // The routine's address is read from the loader record, where func_80098244 stored what the
    // DMA set-up returned. The third argument is the state word that the same set-up call was
    // given the address of.
    return call_table_word(rdram, ctx, l + loader::request, rom, static_cast<uint32_t>(bytes),
                           get(rdram, l, loader::dma_state));
}

uint32_t emit_load(uint8_t* rdram, uint32_t list, uint32_t address) {
    // The command carries no length or destination of its own; both come from the emit_setbuf
    // issued just before it, so the two must stay paired and in that order.
    return emit(rdram, list, op_24(cmd::load, 0), address);
}

// One chunk decode through its routine; its arguments from the fifth on lie at sp + 0x10.
uint32_t chunk(uint8_t* rdram, zirera_context* ctx, uint32_t list, uint32_t l, int32_t samples, int32_t bytes,
               uint32_t out, uint32_t in, uint32_t flags) {
    // The routine returns the list position after its commands. It does not move the loader's read
    // position, so each caller advances that itself.
    return call_local(func_80098FC0, rdram, ctx, list, l, static_cast<uint32_t>(samples),
                      static_cast<uint32_t>(bytes), out, in, flags);
}

// After a decode the samples start 32 bytes in, or where the frame was left.
void advance_past_frame_start(uint8_t* rdram, uint32_t position, int32_t consumed) {
    // The decoder first writes the 16 samples it kept from the last decode, then the new ones.
    // With 5 samples of the old frame consumed, the 11 still wanted start 10 bytes in. With none
    // pending, the whole 32-byte block is skipped.
    const uint32_t step = consumed != 0 ? 2u * static_cast<uint32_t>(consumed) : 32u;
    write_u16(rdram, position, static_cast<uint16_t>(read_u16(rdram, position) + step));
}

// The subtraction is done unsigned so that it cannot overflow as a signed one could. The signed
// result is negative when a lies before b: 0x100 against 0x109 gives -9.
int32_t wrapping_difference(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

// A raw fetch at the caller's output position: load from the aligned address below, and move the
// output position on by the misalignment.
uint32_t raw_fetch(uint8_t* rdram, zirera_context* ctx, uint32_t l, uint32_t list, uint32_t position, int32_t bytes) {
    const uint32_t address = request(rdram, ctx, l, get(rdram, l, loader::read_position), bytes);
    const uint32_t a = address & 7u;
    const uint32_t at = read_u16(rdram, position);
    // The size is a multiple of 8 that is larger than bytes + a, so the misaligned head and the
    // tail are both covered. For 20 bytes at misalignment 6, 26 rounds down to 24 and becomes 32.
    list = emit_setbuf(rdram, list, at, 0, ((static_cast<uint32_t>(bytes) + a) & ~7u) + 8u);
    list = emit_load(rdram, list, address & ~7u);
    write_u16(rdram, position, static_cast<uint16_t>(at + a));
    return list;
}

} // namespace

extern "C" {

// Builds a loader: two decoder states from the heap and the DMA cache's request routine.
void func_80098244(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t l = arg_u32(ctx, 0);
    const uint32_t dma_setup = arg_u32(ctx, 1);
    const uint32_t h = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x20);
    // The ADPCM pull is only the initial routine; func_80098A40 replaces it with the one that
    // suits each ADPCM or raw sample. Of the two 32-byte records allocated next, one carries
    // decoder history between decodes and the other holds a copy of the sample's loop state.
    call_with(rdram, ctx, init_filter_header, l, adpcm_loader_pull, loader_param,
              static_cast<uint32_t>(filter_type::loader));
    set(rdram, l, loader::state, allocate_records(rdram, ctx, h, 1, 32, "sample loader decoder state"));
    set(rdram, l, loader::loop_state, allocate_records(rdram, ctx, h, 1, 32, "sample loader loop state"));
    set(rdram, l, loader::request, call_with(rdram, ctx, dma_setup, l + loader::dma_state));
    set(rdram, l, loader::consumed, 0);
    set(rdram, l, loader::first, 1);
    set(rdram, l, loader::read_position, 0u);
}

// The loader's set-param: reset to the sample's start, or take a new sample.
void func_80098A40(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t l = arg_u32(ctx, 0);
    const uint32_t code = arg_u32(ctx, 1);
    const uint32_t value = arg_u32(ctx, 2);
    // A reset keeps the sample and its loop bounds but rewinds the read position. Setting first
    // makes the next decode start afresh instead of continuing from the saved history.
    if (code == param::reset) {
        set(rdram, l, loader::consumed, 0);
        set(rdram, l, loader::first, 1);
        set(rdram, l, loader::position, 0);
        const uint32_t d = get(rdram, l, loader::sample);
        // Without a sample there is nothing to point the read position at, so only the counters
        // above are reset.
        if (d != 0) {
            set(rdram, l, loader::read_position, get(rdram, d, sample_descriptor::data));
            const uint8_t kind = get(rdram, d, sample_descriptor::type);
            const uint32_t loop = get(rdram, d, sample_descriptor::loop);
            // The pulls count loop_count down as they go, so a reset has to fetch it again from
            // the sample, or a replay would have fewer passes.
            if ((kind == adpcm_sample || kind == raw_sample) && loop != 0) {
                set(rdram, l, loader::loop_count, get(rdram, loop, sample_loop::count));
            }
        }
    } else if (code == param::sample) {
        const uint32_t d = value;
        set(rdram, l, loader::sample, d);
        set(rdram, l, loader::position, 0);
        set(rdram, l, loader::read_position, get(rdram, d, sample_descriptor::data));
        const uint8_t kind = get(rdram, d, sample_descriptor::type);
        // For another type the sample and positions are already stored, but the pull routine and
        // the loop fields keep their earlier values.
        if (kind != adpcm_sample && kind != raw_sample) return;
        const uint32_t loop = get(rdram, d, sample_descriptor::loop);
        if (kind == adpcm_sample) {
            set(rdram, l, filter::pull, adpcm_loader_pull);
            // The length is rounded down to whole frames and written back into the descriptor
            // itself, so 100 becomes 99. Giving the same sample again changes nothing more. The
            // ADPCM pull relies on this when it divides the bytes past the end by 9.
            const int32_t length = get(rdram, d, sample_descriptor::length);
            set(rdram, d, sample_descriptor::length, length / frame_bytes * frame_bytes);
            // The product of order, 16 and predictor count is kept so that each ADPCM pull can
            // hand it to the loadbook command. Order 2 with 4 predictors gives 128.
            const uint32_t book = get(rdram, d, sample_descriptor::codebook);
            set(rdram, l, loader::book_size,
                get(rdram, book, codebook::order) * 16 * get(rdram, book, codebook::predictors));
        } else {
            set(rdram, l, filter::pull, raw_loader_pull);
        }
        // A sample without a loop must get a loop_count of 0. That zero is what keeps the pulls
        // out of their loop path, because a loop_end of 0 passes their position test for any
        // ordinary request.
        if (loop != 0) {
            set(rdram, l, loader::loop_start, get(rdram, loop, sample_loop::start));
            set(rdram, l, loader::loop_end, get(rdram, loop, sample_loop::end));
            set(rdram, l, loader::loop_count, get(rdram, loop, sample_loop::count));
            // Only ADPCM needs decoder history to restart in mid-sample. It is copied into the
            // loader's own record, whose address the setloop command later gets.
            if (kind == adpcm_sample) copy_bytes(rdram, get(rdram, l, loader::loop_state), loop + sample_loop::state, 32);
        } else {
            set(rdram, l, loader::loop_start, 0u);
            set(rdram, l, loader::loop_end, 0u);
            set(rdram, l, loader::loop_count, 0);
        }
    }
}

// The raw 16-bit pull: loads n samples at the output position, through the loop and up to the
// sample's end, and clears what lies past it.
void func_80098C14(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t l = arg_u32(ctx, 0);
    // This is the address of a halfword holding the output position, not the position itself. The
    // pull moves it on when alignment puts the first sample later in the buffer.
    const uint32_t position = arg_u32(ctx, 1);
    int32_t n = arg_s32(ctx, 2);
    uint32_t list = stack_arg(rdram, ctx, 4);
    GuestFrame frame(rdram, ctx, 0x38);
    if (n == 0) {
        set_result(ctx, list);
        return;
    }
    const uint32_t d = get(rdram, l, loader::sample);
    const uint32_t data = get(rdram, d, sample_descriptor::data);
    const uint32_t loop_start = get(rdram, l, loader::loop_start);
    const uint32_t loop_end = get(rdram, l, loader::loop_end);
    const uint32_t sample_position = static_cast<uint32_t>(get(rdram, l, loader::position));
    // The comparison is strict: a request ending exactly at loop_end takes the straight path below
    // and leaves the position there. With loop_end 1000, position 900 and n 100 there is no wrap
    // until the next request.
    if (loop_end < static_cast<uint32_t>(n) + sample_position && get(rdram, l, loader::loop_count) != 0) {
        // p is the number of samples left before the loop end. It is 0 when the previous request
        // stopped exactly on the end, and then there is nothing to load before the jump back.
        int32_t p = static_cast<int32_t>(loop_end - sample_position);
        if (p >= 1) {
            const uint32_t address = request(rdram, ctx, l, get(rdram, l, loader::read_position), 2 * p);
            const uint32_t a = address & 7u;
            const uint32_t at = read_u16(rdram, position);
            list = emit_setbuf(rdram, list, at, 0, (((2u * static_cast<uint32_t>(p) + a) & ~7u) + 8u) & 0xFFF8u);
            list = emit_load(rdram, list, address & ~7u);
            write_u16(rdram, position, static_cast<uint16_t>(at + a));
        }
        set(rdram, l, loader::position, static_cast<int32_t>(loop_start));
        set(rdram, l, loader::read_position, data + 2u * loop_start);
        // The position is read after the first load has moved it past its misalignment, so o is
        // where the first wanted sample lies. From here o marks the start of the latest run.
        uint32_t o = read_u16(rdram, position);
        // Each pass drops the p samples already placed and fetches the next run from the loop
        // start. With position 970, loop 400..1000 and n 100, p is 30, then n and p become 70 and
        // the loop ends. At that point n is the length of the last run, so the final position is
        // 400 + 70.
        while (p < n) {
            o += 2u * static_cast<uint32_t>(p);
            n -= p;
            const int32_t count = get(rdram, l, loader::loop_count);
            // A count of -1 loops endlessly and is left alone. The count stops at 0, since one
            // step further would turn it into the endless value.
            if (count != -1 && count != 0) set(rdram, l, loader::loop_count, count - 1);
            const uint32_t span = loop_end - loop_start;
            p = static_cast<int32_t>(static_cast<uint32_t>(n) < span ? static_cast<uint32_t>(n) : span);
            const uint32_t address = request(rdram, ctx, l, get(rdram, l, loader::read_position), 2 * p);
            const uint32_t a = address & 7u;
            // The load needs an output address that is a multiple of 8, so a run ending elsewhere
            // leaves a gap: o ending in 4 gives dd 4.
            const uint32_t dd = (o & 7u) != 0 ? 8u - (o & 7u) : 0u;
            list = emit_setbuf(rdram, list, o + dd, 0, (((2u * static_cast<uint32_t>(p) + a) & ~7u) + 8u) & 0xFFF8u);
            list = emit_load(rdram, list, address - a);
            // The run lands dd + a bytes too far on and is moved down to join the samples before
            // it. When both are 0 it is already in place.
            if (a != 0 || dd != 0) list = emit_move(rdram, list, o + dd + a, o, 2u * static_cast<uint32_t>(p));
        }
        set(rdram, l, loader::position, wrapping_add(get(rdram, l, loader::position), n));
        set(rdram, l, loader::read_position, get(rdram, l, loader::read_position) + 2u * static_cast<uint32_t>(n));
        set_result(ctx, list);
        return;
    }
    const int32_t b = 2 * n;
    const uint32_t read = get(rdram, l, loader::read_position);
    // v is the number of requested bytes past the sample's end, kept within 0..b. With 40 bytes
    // wanted and 30 left, v is 10, so 30 bytes are loaded and 10 cleared.
    int32_t v = wrapping_difference(read + static_cast<uint32_t>(b),
                                    data + static_cast<uint32_t>(get(rdram, d, sample_descriptor::length)));
    if (v < 0) v = 0;
    if (v > b) v = b;
    // When v equals b the whole request lies past the end: nothing is loaded and the position
    // stays, though the read position still moves on.
    if (v < b) {
        list = raw_fetch(rdram, ctx, l, list, position, b - v);
        set(rdram, l, loader::read_position, read + static_cast<uint32_t>(b));
        set(rdram, l, loader::position, wrapping_add(get(rdram, l, loader::position), n));
    } else {
        set(rdram, l, loader::read_position, read + static_cast<uint32_t>(b));
    }
    if (v != 0) {
        // The silence starts right after the loaded bytes. The output position is read again here
        // because raw_fetch may have moved it.
        const int32_t kept = b - v > 0 ? b - v : 0;
        list = emit_clear(rdram, list, read_u16(rdram, position) + static_cast<uint32_t>(kept), static_cast<uint32_t>(v));
    }
    set_result(ctx, list);
}

// One ADPCM decode: fetch the bytes (from the aligned address below), set the loop state when
// restarting at the loop, and decode s samples to the output address.
void func_80098FC0(uint8_t* rdram, zirera_context* ctx) {
    uint32_t list = arg_u32(ctx, 0);
    const uint32_t l = arg_u32(ctx, 1);
    const int32_t samples = arg_s32(ctx, 2);
    const int32_t bytes = arg_s32(ctx, 3);
    const uint32_t out = stack_arg(rdram, ctx, 4);
    const uint32_t in = stack_arg(rdram, ctx, 5);
    const uint32_t flags = stack_arg(rdram, ctx, 6);
    GuestFrame frame(rdram, ctx, 0x28);
    uint32_t a = 0;
    // With no bytes to fetch, the decode command below is still issued with a count of 0, which
    // writes out the samples kept from the previous frame.
    if (bytes > 0) {
        const uint32_t address = request(rdram, ctx, l, get(rdram, l, loader::read_position), bytes);
        a = address & 7u;
        list = emit_setbuf(rdram, list, in, 0, ((static_cast<uint32_t>(bytes) + a) & ~7u) + 8u);
        list = emit_load(rdram, list, address - a);
    }
    // The loop state's address must be set before the decode command that carries the loop flag,
    // because that command restarts from it.
    if ((flags & loop_flag) != 0) {
        list = emit(rdram, list, op_24(cmd::setloop, 0), physical_address(get(rdram, l, loader::loop_state)));
    }
    // The input starts a bytes in, past the bytes loaded only for alignment. The count is in
    // output bytes, so 48 samples give 96.
    list = emit_setbuf(rdram, list, in + a, out, 2u * static_cast<uint32_t>(samples));
    list = emit(rdram, list, op_flags(cmd::adpcm, flags, 0), physical_address(get(rdram, l, loader::state)));
    set(rdram, l, loader::first, 0);
    set_result(ctx, list);
}

// The ADPCM pull: decodes the frames that hold n samples from the read position, restarting at
// the loop point as often as the count asks, and clears what lies past the sample's end.
void func_800990EC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t l = arg_u32(ctx, 0);
    const uint32_t position = arg_u32(ctx, 1);
    int32_t n = arg_s32(ctx, 2);
    uint32_t list = stack_arg(rdram, ctx, 4);
    GuestFrame frame(rdram, ctx, 0x48);
    if (n == 0) {
        set_result(ctx, list);
        return;
    }
    const uint32_t d = get(rdram, l, loader::sample);
    const uint32_t data = get(rdram, d, sample_descriptor::data);
    const uint32_t book = get(rdram, d, sample_descriptor::codebook);
    // The codebook is loaded on each non-empty pull, so a decode does not depend on which codebook
    // was loaded before it.
    list = emit(rdram, list, op_24(cmd::loadbook, static_cast<uint32_t>(get(rdram, l, loader::book_size))),
                physical_address(book + codebook::coefficients));

    const uint32_t loop_start = get(rdram, l, loader::loop_start);
    const uint32_t loop_end = get(rdram, l, loader::loop_end);
    const uint32_t sample_position = static_cast<uint32_t>(get(rdram, l, loader::position));
    const bool loops = loop_end < static_cast<uint32_t>(n) + sample_position && get(rdram, l, loader::loop_count) != 0;
    const int32_t big_n = loops ? static_cast<int32_t>(loop_end - sample_position) : n;
    const int32_t consumed = get(rdram, l, loader::consumed);
    // Samples left over from the last decoded frame are used first, and only the rest needs new
    // frames. With 5 consumed and 100 wanted, 11 are left over, 89 are to decode, and that takes 6
    // frames or 54 bytes.
    const int32_t left_in_frame = consumed != 0 ? frame_samples - consumed : 0;
    const int32_t to_decode = big_n - left_in_frame > 0 ? big_n - left_in_frame : 0;
    const int32_t frames = (to_decode + 15) >> 4;
    const int32_t bytes = frame_bytes * frames;

    if (!loops) {
        const uint32_t read = get(rdram, l, loader::read_position);
        int32_t over_bytes = wrapping_difference(read + static_cast<uint32_t>(bytes),
                                                 data + static_cast<uint32_t>(get(rdram, d, sample_descriptor::length)));
        if (over_bytes < 0) over_bytes = 0;
        int32_t over_samples = over_bytes / frame_bytes * frame_samples;
        // The cap is the number of samples this pull could produce, counting leftovers, in case
        // the read position is already well past the end.
        if (over_samples > left_in_frame + frame_samples * frames) over_samples = left_in_frame + frame_samples * frames;
        bool decoded = false;
        // A decode is needed if any wanted sample is still real, even if only leftovers are. With
        // 11 left over, n 100 and all 6 new frames past the end, 96 < 100 holds, so a decode of no
        // new samples brings out the 11.
        if ((over_samples & ~15) < n) {
            list = chunk(rdram, ctx, list, l, frame_samples * frames - over_samples, bytes - over_bytes,
                         read_u16(rdram, position), decode_input, static_cast<uint32_t>(get(rdram, l, loader::first)));
            advance_past_frame_start(rdram, position, consumed);
            set(rdram, l, loader::consumed, (consumed + n) & 15);
            set(rdram, l, loader::position, wrapping_add(get(rdram, l, loader::position), n));
            set(rdram, l, loader::read_position, read + static_cast<uint32_t>(bytes));
            decoded = true;
        } else {
            set(rdram, l, loader::consumed, 0);
            set(rdram, l, loader::read_position, read + static_cast<uint32_t>(bytes));
        }
        if (over_samples != 0) {
            set(rdram, l, loader::consumed, 0);
            // After a decode the silence follows the leftovers and the real new samples, here 2 *
            // 11 = 22 bytes in. Without one it starts at the unmoved output position.
            const int32_t at = decoded ? 2 * (left_in_frame + frame_samples * frames - over_samples) : 0;
            list = emit_clear(rdram, list, read_u16(rdram, position) + static_cast<uint32_t>(at),
                              2u * static_cast<uint32_t>(over_samples));
        }
        set_result(ctx, list);
        return;
    }

    list = chunk(rdram, ctx, list, l, to_decode, bytes, read_u16(rdram, position), decode_input,
                 static_cast<uint32_t>(get(rdram, l, loader::first)));
    // This uses the old consumed value, before it is replaced for the loop. The loop state
    // supplies the 16 samples of the frame holding loop_start, so reading resumes one frame later:
    // loop_start 40 gives consumed 8 and a read position of data + 27.
    advance_past_frame_start(rdram, position, consumed);
    set(rdram, l, loader::consumed, static_cast<int32_t>(loop_start & 15u));
    set(rdram, l, loader::read_position, data + static_cast<uint32_t>(frame_bytes) * ((loop_start >> 4) + 1u));
    set(rdram, l, loader::position, static_cast<int32_t>(loop_start));

    uint32_t e = read_u16(rdram, position);
    int32_t p = big_n;
    int32_t last_frames = frames;
    // As in the raw pull, n ends as the length of the last run, and the fields stored after the
    // loop are worked out from it.
    while (p < n) {
        n -= p;
        // This is where the next decode writes, rounded down to a 32-byte boundary. It must be
        // worked out before e moves on: e 0x2A with 2 frames gives 0x8A, then 0x80.
        const uint32_t o = (e + 32u * static_cast<uint32_t>(last_frames + 1)) & ~31u;
        e += 2u * static_cast<uint32_t>(p);
        const int32_t count = get(rdram, l, loader::loop_count);
        if (count != -1 && count != 0) set(rdram, l, loader::loop_count, count - 1);
        const uint32_t span = loop_end - loop_start;
        p = static_cast<int32_t>(static_cast<uint32_t>(n) < span ? static_cast<uint32_t>(n) : span);
        // The consumed field is not changed inside this loop, so each pass starts at the same
        // offset of loop_start within its frame.
        const int32_t in_frame = get(rdram, l, loader::consumed);
        // past counts the samples needed beyond the frame the loop state supplies. With in_frame 8
        // and p 70 it is 62, and (8 + 70 - 1) >> 4 gives the 4 frames to fetch.
        const int32_t past = in_frame + p - frame_samples;
        const int32_t samples = past > 0 ? past : 0;
        last_frames = past < 0 ? 0 : (in_frame + p - 1) >> 4;
        list = chunk(rdram, ctx, list, l, samples, frame_bytes * last_frames, o, decode_input,
                     static_cast<uint32_t>(get(rdram, l, loader::first)) | loop_flag);
        // The decode goes to a separate place because its output begins with the samples before
        // loop_start. Skipping in_frame of them and moving the rest to e joins the run to what
        // came before.
        list = emit_move(rdram, list, o + 2u * static_cast<uint32_t>(in_frame), e, 2u * static_cast<uint32_t>(p));
    }
    set(rdram, l, loader::consumed, (get(rdram, l, loader::consumed) + n) & 15);
    set(rdram, l, loader::position, wrapping_add(get(rdram, l, loader::position), n));
    set(rdram, l, loader::read_position,
        get(rdram, l, loader::read_position) + static_cast<uint32_t>(frame_bytes * last_frames));
    set_result(ctx, list);
}

// Copies count bytes: the first count mod 4 one at a time, then four at a time.
void func_8009AF30(uint8_t* rdram, zirera_context* ctx) {
    uint32_t source = arg_u32(ctx, 0);
    uint32_t destination = arg_u32(ctx, 1);
    // A count of 7 copies 3 single bytes and then one group of 4; a count of 0 copies nothing.
    // Bytes go in ascending order, so a destination that overlaps the source from above would read
    // bytes already overwritten.
    const uint32_t count = arg_u32(ctx, 2);
    for (uint32_t i = 0; i < count % 4; ++i) write_u8(rdram, destination++, read_u8(rdram, source++));
    for (uint32_t i = 0; i < count / 4; ++i) {
        for (uint32_t k = 0; k < 4; ++k) write_u8(rdram, destination++, read_u8(rdram, source++));
    }
}

} // extern "C"
