// The audio microcode's command loop: list chunks, command fetch and the indirect-jump dispatch.
#include <cstdio>

#include "asp_machine.hpp"

namespace asp {
namespace {

// Instruction-memory addresses that an indirect jump may reach.
enum Target : uint32_t {
    task_start = 0x10C0,
    next_command = 0x1118,
    chunk_start = 0x1130,
    list_load_return = 0x1178,
    handler_clear_buffer = 0x11DC,
    handler_load_buffer = 0x1214,
    load_buffer_return = 0x1240,
    handler_save_buffer = 0x1254,
    save_buffer_return = 0x1280,
    handler_load_adpcm_book = 0x1294,
    book_load_return = 0x12BC,
    handler_set_segment = 0x12D0,
    handler_set_buffer = 0x12EC,
    handler_set_volume = 0x1328,
    handler_interleave = 0x138C,
    handler_move_dmem = 0x140C,
    handler_set_loop = 0x144C,
    handler_adpcm = 0x1470,
    adpcm_state_loaded = 0x14FC,
    adpcm_state_saved = 0x16F8,
    handler_pole_filter = 0x170C,
    pole_filter_state_loaded = 0x1790,
    pole_filter_state_saved = 0x1868,
    handler_resample = 0x187C,
    resample_state_loaded = 0x18C8,
    resample_state_saved = 0x1B24,
    handler_env_mixer = 0x1B38,
    env_mixer_state_loaded = 0x1B8C,
    env_mixer_state_saved = 0x1E10,
    handler_mixer = 0x1E24,
};

// Serves only as the position printed in the failure message.
constexpr int site_command_dispatch = 112;

// Registers of the loop, kept where the failure dump shows them.
enum Register : uint32_t {
    // Indices into Machine::registers; the loop works on locals and fills these in only for a
    // failure.
    reg_w0 = 24,
    reg_w1 = 25,
    reg_list_address = 26,
    reg_remaining = 27,
    reg_chunk_left = 28,
    reg_position = 29,
    reg_continuation = 30,
    reg_target = 31,
};

// Prints the raw jump value and all 32 registers, then returns the exit reason that aspMain hands
// to its caller.
RspExitReason unhandled_jump(const Machine& m, uint32_t value, int site) {
    std::printf("Unhandled jump target 0x%04X in microcode aspMain, coming from [%s:%d]\n", value, "rsp/aspMain",
                site);
    const uint32_t* r = m.registers;
    std::printf("Register dump: r0  = %08X r1  = %08X r2  = %08X r3  = %08X r4  = %08X r5  = %08X r6  = %08X r7  = %08X\n"
                "               r8  = %08X r9  = %08X r10 = %08X r11 = %08X r12 = %08X r13 = %08X r14 = %08X r15 = %08X\n"
                "               r16 = %08X r17 = %08X r18 = %08X r19 = %08X r20 = %08X r21 = %08X r22 = %08X r23 = %08X\n"
                "               r24 = %08X r25 = %08X r26 = %08X r27 = %08X r28 = %08X r29 = %08X r30 = %08X r31 = %08X\n",
                r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], r[15],
                r[16], r[17], r[18], r[19], r[20], r[21], r[22], r[23], r[24], r[25], r[26], r[27], r[28], r[29],
                r[30], r[31]);
    // Pushes the dump out at once, so it is not lost in the buffer if the process ends soon after.
    std::fflush(stdout);
    return RspExitReason::UnhandledJumpTarget;
}

} // namespace
} // namespace asp

// Runs the command list whose address and size stand in DMEM, so the task data must be in place
// before the call. The microcode address is not used. It returns when the list is used up or a
// jump leads to an address without a case.
RspExitReason aspMain(uint8_t* rdram, uint32_t) {
    using namespace asp;
    Machine m{rdram, {}};
    uint32_t list_address = load_word(task_data_ptr);
    // Signed, because a size that is not a multiple of 8 takes the count below zero, and the end
    // test relies on seeing that.
    int32_t remaining = int32_t(load_word(task_data_size));
    int32_t chunk_length = 0;
    int32_t chunk_left = 0;
    uint32_t position = 0;
    uint32_t continuation = task_start;

    auto load_chunk = [&](uint32_t resume) {
        // The last chunk may be shorter than the others, so the transfer stops at the end of the
        // list.
        chunk_length = std::min<int32_t>(remaining, int32_t(list_chunk_bytes));
        // The DMA length is given as the byte count minus one. The address needs no update here,
        // since each command already moved it by 8 and it stands at the next chunk.
        m.dma_read(list_chunk, list_address, chunk_length - 1);
        chunk_left = chunk_length;
        position = 0;
        // Remembers where a jump to list_load_return has to go on.
        continuation = resume;
    };

    load_chunk(task_start);
    // DMEM keeps what the previous task left, so this word is reset before the first command can
    // use it.
    store_word(segment_table, 0);
    for (;;) {
        const uint32_t w0 = load_word(list_chunk + position);
        const uint32_t w1 = load_word(list_chunk + position + 4);
        // The counters move before the dispatch, so a failure dump shows the position after the
        // failing command.
        list_address += 8;
        remaining -= 8;
        chunk_left -= 8;
        position += 8;
        // The top byte of the first word, without its highest bit, selects a 2-byte entry of the
        // jump table at DMEM 0x010. Command 0x05 reads address 0x01A, and so does 0x85.
        const uint32_t value = load_uhalf(0x010 + 2 * ((w0 >> 24) & 0x7F));
        // Only the low 12 bits count, and the result lies in 0x1000 to 0x1FFF like the Target
        // values: both 0x0214 and 0x1214 reach handler_load_buffer.
        uint32_t target = (value & 0xFFF) | 0x1000;
        bool refetch = false;
        // Goes round a second time only for list_load_return. The continuation is either
        // task_start or chunk_start, and neither asks for another round.
        for (bool dispatching = true; dispatching;) {
            dispatching = false;
            switch (target) {
            case handler_clear_buffer: clear_buffer(m, w0, w1); break;
            case handler_load_buffer: load_buffer(m, w0, w1); break;
            case handler_save_buffer: save_buffer(m, w0, w1); break;
            case handler_load_adpcm_book: load_adpcm_book(m, w0, w1); break;
            case handler_set_segment: set_segment(m, w0, w1); break;
            case handler_set_buffer: set_buffer(m, w0, w1); break;
            case handler_set_volume: set_volume(m, w0, w1); break;
            case handler_interleave: interleave(m, w0, w1); break;
            case handler_move_dmem: move_dmem(m, w0, w1); break;
            case handler_set_loop: set_loop(m, w0, w1); break;
            case handler_adpcm: adpcm(m, w0, w1); break;
            // A table entry may lead past the start of a handler, so the body has a case of its
            // own and runs without the handler's first part.
            case adpcm_state_loaded: adpcm_body(m, w0, w1); break;
            case handler_pole_filter: pole_filter(m, w0, w1); break;
            case pole_filter_state_loaded: pole_filter_body(m, w0, w1); break;
            case handler_resample: resample(m, w0, w1); break;
            case resample_state_loaded: resample_body(m, w0, w1); break;
            case handler_env_mixer: env_mixer(m, w0, w1); break;
            case env_mixer_state_loaded: env_mixer_body(m, w0, w1); break;
            case handler_mixer: mixer(m, w0, w1); break;
            // These addresses lie behind a handler's work, so a jump to one of them acts as a
            // command that does nothing.
            case next_command:
            case load_buffer_return:
            case save_buffer_return:
            case book_load_return:
            case adpcm_state_saved:
            case pole_filter_state_saved:
            case resample_state_saved:
            case env_mixer_state_saved: break;
            // The chunk position belongs to the list load, so these fetch where the list stands.
            case task_start:
                store_word(segment_table, 0);
                [[fallthrough]];
            case chunk_start:
                // Goes straight to the next fetch, without the end-of-chunk and end-of-list tests
                // below.
                refetch = true;
                break;
            case list_load_return:
                target = continuation;
                dispatching = true;
                break;
            default:
                m.registers[reg_w0] = w0;
                m.registers[reg_w1] = w1;
                m.registers[reg_list_address] = list_address;
                m.registers[reg_remaining] = uint32_t(remaining);
                m.registers[reg_chunk_left] = uint32_t(chunk_left);
                m.registers[reg_position] = list_chunk + position;
                m.registers[reg_continuation] = continuation;
                // Keeps the table entry as it was read, before the masking, so the dump shows what
                // DMEM really held.
                m.registers[reg_target] = value;
                return unhandled_jump(m, value, site_command_dispatch);
            }
        }
        if (refetch || chunk_left > 0) continue;
        // Checked only once the chunk is used up. A list of 24 bytes that fits one chunk ends
        // after its third command, with both counts at zero.
        if (remaining <= 0) return RspExitReason::Finished;
        // Resuming at chunk_start rather than task_start keeps a later jump to list_load_return
        // from clearing the segment word in the middle of a list.
        load_chunk(chunk_start);
    }
}
