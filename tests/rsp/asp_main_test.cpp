// The audio microcode against the scalar model, and its command edge cases.
#include <gtest/gtest.h>

#include <string>

#include "asp_dual_run.hpp"

namespace asp_main_test {
using namespace asp_fixture;

// Runs the same 18 frames (three seeds of six tasks) for each kernel choice. One DualRun serves a
// whole choice, so DMEM and the state records saved by a task carry into the next one, and an
// error in a saved state can also show up in a later frame.
TEST(AudioMicrocode, ConsecutiveFramesMatchTheModelWithEveryKernelChoice) {
    using zirera::rsp::AudioKernels;
    const AudioKernels kept = zirera::rsp::audio_kernels();
    for (AudioKernels kernels : {AudioKernels::Scalar, AudioKernels::Sse2, AudioKernels::Avx2}) {
        // A refused choice is skipped, not failed, so the test still passes on a CPU that lacks
        // the wider kernels.
        if (!zirera::rsp::set_audio_kernels(kernels)) continue;
        const std::string choice = "kernels " + std::to_string(uint32_t(kernels));
        DualRun run;
        write_ucode_data(run.guest);
        for (uint32_t seed : {1u, 2u, 3u}) {
            write_voice_data(run.guest, 6, seed);
            for (uint32_t task = 0; task < 6; ++task) {
                const CommandList list = build_frame(6, task, seed, true);
                list.write(run.guest);
                write_task(run.guest, list.bytes());
                run.run_and_compare((choice + " seed " + std::to_string(seed) + " task " + std::to_string(task)).c_str());
            }
        }
    }
    // The kernel choice outlives this test, so it is put back for the tests that run after it in
    // the same process.
    zirera::rsp::set_audio_kernels(kept);
}

// Runs the tasks without comparing them with the model. It guards against the case in which both
// sides agree only because they both produce silence.
TEST(AudioMicrocode, FrameProducesSound) {
    DualRun run;
    write_ucode_data(run.guest);
    write_voice_data(run.guest, 4, 9);
    for (uint32_t task = 0; task < 3; ++task) {
        const CommandList list = build_frame(4, task, 9, false);
        list.write(run.guest);
        write_task(run.guest, list.bytes());
        ASSERT_TRUE(zirera::rsp::run_task(run.guest.rdram(), task_in(run.guest)));
    }
    int nonzero = 0;
    // The offset 2 * 2 * mix_bytes skips two blocks of 2 * mix_bytes bytes, so the count covers
    // the third block, when the voices have had two tasks to ramp up. The step of 2 visits each
    // 16-bit sample once.
    for (uint32_t i = 0; i < 2 * FrameLayout::mix_bytes; i += 2)
        nonzero += run.guest.half(FrameLayout::output_guest + 2 * 2 * FrameLayout::mix_bytes + i) != 0;
    EXPECT_GT(nonzero, 200);
}

// Edge cases of single commands, each run against the model and checked on its own terms.
TEST(AudioMicrocode, CommandEdgeCases) {
    // build fills the list and the guest memory before the run, check looks at the results after
    // it. Both are plain function pointers, so the lambdas can't capture anything and have to
    // repeat their addresses.
    struct Case {
        const char* name;
        void (*build)(CommandList&, Guest&);
        void (*check)(Guest&);
    };
    const Case cases[] = {
        {"DMA reads from the 8-byte aligned guest address",
         [](CommandList& l, Guest& g) {
             // The bytes start at 0x1230, below the address the command names. The DMA drops the
             // low three bits of 0x1234, so the first byte to arrive must be 0xA0 and not 0xA4.
             for (uint32_t i = 0; i < 16; ++i) g.byte(0x001230 + i, uint8_t(0xA0 + i));
             l.flags_half(op_set_buffer, 0, 0x100, CommandList::pair(0, 8));
             l.add(op_load_buffer, 0, 0x001234);
         },
         [](Guest&) {
             // Buffer offset 0x100 lands at 0x5C0 + 0x100 = 0x6C0. The index is xored with 3
             // because dmem holds each 32-bit word in host byte order.
             for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(dmem[(0x6C0 + i) ^ 3], 0xA0 + i);
         }},
        {"DMA past the end of DMEM wraps to its start",
         [](CommandList& l, Guest& g) {
             for (uint32_t i = 0; i < 16; ++i) g.byte(0x002000 + i, uint8_t(0x50 + i));
             // Subtracting 0x5C0 cancels the base that the command adds, so the input field
             // becomes 0xFF8. Of the 16 bytes, eight fill 0xFF8 to 0xFFF and eight go to 0x000 to
             // 0x007, which stops short of the jump table at 0x010.
             l.flags_half(op_set_buffer, 0, 0xFF8 - 0x5C0, CommandList::pair(0, 16));
             l.add(op_load_buffer, 0, 0x002000);
             l.flags_half(op_set_buffer, 0, 0, CommandList::pair(0xFF8 - 0x5C0, 16));
             l.add(op_save_buffer, 0, 0x003000);
         },
         [](Guest& g) {
             EXPECT_EQ(dmem[0xFFF ^ 3], 0x57);
             EXPECT_EQ(dmem[0x000 ^ 3], 0x58);
             for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(g.byte(0x003000 + i), 0x50 + i);
         }},
        {"clear of 17 bytes clears 32, move of 20 moves 32",
         [](CommandList& l, Guest& g) {
             for (uint32_t i = 0; i < 64; ++i) g.byte(0x004000 + i, 0xEE);
             // Loads 0xEE into 0x7C0 to 0x7FF. The clear then zeroes 0x7C0 to 0x7DF, and the move
             // takes 0x7E0 to 0x7FF, which still holds 0xEE, to 0x8C0.
             l.flags_half(op_set_buffer, 0, 0x200, CommandList::pair(0, 64));
             l.add(op_load_buffer, 0, 0x004000);
             l.flags_half(op_clear_buffer, 0, 0x200, 17);
             l.flags_half(op_move_dmem, 0, 0x220, CommandList::pair(0x300, 20));
         },
         [](Guest&) {
             EXPECT_EQ(dmem[(0x7C0 + 31) ^ 3], 0);
             EXPECT_EQ(dmem[(0x7C0 + 32) ^ 3], 0xEE);
             EXPECT_EQ(dmem[(0x8C0 + 31) ^ 3], 0xEE);
             // No command writes 0x8E0, so this zero comes from the microcode data copied at task
             // start. It shows that the move stopped after 32 bytes.
             EXPECT_EQ(dmem[(0x8C0 + 32) ^ 3], 0);
         }},
        {"segment 0 is reset at task start and the list spans two chunks",
         [](CommandList& l, Guest& g) {
             // Plants a nonzero segment 0 in the data that is copied to DMEM, so the final zero
             // can only come from the reset at task start.
             g.word(ucode_data_address + 0x320, 0xDEAD0000);
             // Forty commands of 8 bytes fill one chunk of 0x140 bytes exactly, so the command
             // after the loop has to come from a second chunk. Its value differs from the loop's
             // last one, 39, which makes a lost chunk visible.
             for (uint32_t i = 0; i < 40; ++i) l.add(op_set_segment, 0, 3u << 24 | i);
             l.add(op_set_segment, 0, 3u << 24 | 0x123456);
         },
         [](Guest&) {
             uint32_t segment3;
             std::memcpy(&segment3, dmem + 0x32C, 4);
             EXPECT_EQ(segment3, 0x123456u);
             uint32_t segment0;
             std::memcpy(&segment0, dmem + 0x320, 4);
             EXPECT_EQ(segment0, 0u);
         }},
        {"aux buffers leave the input, output and count alone; aux wins over volume",
         [](CommandList& l, Guest&) {
             l.flags_half(op_set_buffer, 0, 0x10, CommandList::pair(0x20, 0x30));
             l.flags_half(op_set_buffer, 0x08, 0x40, CommandList::pair(0x50, 0x60));
             // Flags 0x0C set both the aux and the volume bit. The values must land in the gains
             // at 0x37C and 0x37E, while the volume at 0x366 stays 0.
             l.flags_half(op_set_volume, 0x0C, 0x1111, 0x2222);
             // The loop address and the left target share 0x370, so the next command overwrites
             // it: 0x3333 goes to 0x370 and the rate word to 0x372.
             l.flags_half(op_set_loop, 0, 0, 0x00654320);
             l.flags_half(op_set_volume, 0x02, 0x3333, 0x44445555);
         },
         [](Guest&) {
             auto half = [](uint32_t a) { return uint16_t(dmem[a ^ 3] << 8 | dmem[(a + 1) ^ 3]); };
             EXPECT_EQ(half(0x360), 0x5D0);
             EXPECT_EQ(half(0x364), 0x30);
             EXPECT_EQ(half(0x36A), 0x600);
             EXPECT_EQ(half(0x37C), 0x1111);
             EXPECT_EQ(half(0x366), 0);
             EXPECT_EQ(half(0x370), 0x3333);  // the loop address is lost
             EXPECT_EQ(half(0x372), 0x4444);
         }},
        {"pole filter with zero coefficients and gain 0x4000 passes the input; count 20 filters 16",
         [](CommandList& l, Guest& g) {
             // The samples run from -9000 to 22000, so the filter sees both signs. Only the first
             // 16 are filtered: a count of 20 bytes rounds up to two rounds of 8 samples.
             for (uint32_t i = 0; i < 32; ++i) g.half(0x005000 + 2 * i, uint16_t(int16_t(i * 1000 - 9000)));
             for (uint32_t i = 0; i < 16; ++i) g.half(0x006000 + 2 * i, 0);
             l.flags_half(op_load_adpcm_book, 0, 0x20, 0x006000);
             l.flags_half(op_set_buffer, 0, 0x100, CommandList::pair(0x200, 64));
             l.add(op_load_buffer, 0, 0x005000);
             l.flags_half(op_set_buffer, 0, 0x100, CommandList::pair(0x200, 20));
             l.flags_half(op_pole_filter, 1, 0x4000, 0x007000);
         },
         [](Guest& g) {
             for (uint32_t i = 0; i < 16; ++i) {
                 const uint32_t a = 0x7C0 + 2 * i;
                 EXPECT_EQ(int16_t(dmem[a ^ 3] << 8 | dmem[(a + 1) ^ 3]), int16_t(i * 1000 - 9000));
             }
             // The saved state is the last four outputs, samples 12 to 15, which are 3000, 4000,
             // 5000 and 6000.
             for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g.half(0x007000 + 2 * i), int16_t((12 + i) * 1000 - 9000));
         }},
        {"an ADPCM frame of zeros after an init decodes to silence; count 40 decodes two frames",
         [](CommandList& l, Guest& g) {
             for (uint32_t i = 0; i < 32; ++i) g.byte(0x008000 + i, 0);
             // Fills the state record and the memory behind it with a marker. The first 16
             // halfwords must become 0 through the state save, and the next one must keep 0x7777,
             // which pins the save to 32 bytes.
             for (uint32_t i = 0; i < 64; ++i) g.half(0x009000 + 2 * i, 0x7777);
             l.flags_half(op_set_buffer, 0, 0x000, CommandList::pair(0, 18));
             l.add(op_load_buffer, 0, 0x008000);
             // Each frame takes 32 off the count, so 40 goes to 8 and then to -24: two frames,
             // which use up the 18 bytes loaded above.
             l.flags_half(op_set_buffer, 0, 0x000, CommandList::pair(0x100, 40));
             l.flags_half(op_adpcm, 1, 0, 0x009000);
         },
         [](Guest& g) {
             for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(g.half(0x009000 + 2 * i), 0);
             EXPECT_EQ(g.half(0x009000 + 32), 0x7777);
         }},
        {"resample with a count of 20 writes two rounds",
         [](CommandList& l, Guest& g) {
             for (uint32_t i = 0; i < 64; ++i) g.half(0x00A000 + 2 * i, 0x1000);
             l.flags_half(op_set_buffer, 0, 0x100, CommandList::pair(0, 128));
             l.add(op_load_buffer, 0, 0x00A000);
             // Zeroes 64 bytes of the output so that the check can tell the 32 written bytes from
             // the rest. Count 20 rounds up to two rounds of 16 bytes.
             l.flags_half(op_clear_buffer, 0, 0x300, 64);
             l.flags_half(op_set_buffer, 0, 0x100, CommandList::pair(0x300, 20));
             l.flags_half(op_resample, 1, 0x8000, 0x00B000);
         },
         [](Guest&) {
             auto half = [](uint32_t a) { return int16_t(dmem[a ^ 3] << 8 | dmem[(a + 1) ^ 3]); };
             EXPECT_NE(half(0x8C0 + 30), 0);
             EXPECT_EQ(half(0x8C0 + 32), 0);
             EXPECT_LT(half(0x8C0), half(0x8C0 + 8));  // ramps in from the zero history
         }},
        {"envelope mixer without aux writes its wet results to the discard area only",
         [](CommandList& l, Guest& g) {
             for (uint32_t i = 0; i < 64; ++i) g.half(0x00C000 + 2 * i, 0x2000);
             l.flags_half(op_set_buffer, 0, 0x100, CommandList::pair(0, 128));
             l.add(op_load_buffer, 0, 0x00C000);
             // Clears 0x7C0 to 0x9BF, which covers the dry left, dry right, wet left and wet right
             // buffers at 0x7C0, 0x840, 0x8C0 and 0x940. A nonzero sample there can then only come
             // from the mixer.
             l.flags_half(op_clear_buffer, 0, 0x200, 0x200);
             l.flags_half(op_set_buffer, 0, 0x100, CommandList::pair(0x200, 40));
             l.flags_half(op_set_buffer, 0x08, 0x280, CommandList::pair(0x300, 0x380));
             l.flags_half(op_set_volume, 0x06, 0x4000, 0);
             l.flags_half(op_set_volume, 0x04, 0x2000, 0);
             // A rate of 1.0 with the target equal to the start volume of 0x4000 keeps the volume
             // constant, so equal inputs must give equal outputs in every round.
             l.flags_half(op_set_volume, 0x02, 0x4000, 0x00010000);
             l.flags_half(op_set_volume, 0x00, 0x2000, 0x00010000);
             l.flags_half(op_set_volume, 0x08, 0x7FFF, 0x7FFF);
             l.flags_half(op_env_mixer, 1, 0, 0x00D000);
         },
         [](Guest&) {
             auto half = [](uint32_t a) { return int16_t(dmem[a ^ 3] << 8 | dmem[(a + 1) ^ 3]); };
             for (uint32_t i = 0; i < 0x80; i += 2) EXPECT_EQ(half(0x8C0 + i), 0) << i;
             // With the aux flag off, the wet sum goes to the 16 bytes at 0xFE0. A nonzero value
             // proves that the wet path was computed and only redirected.
             EXPECT_NE(half(0xFE0), 0);
             // Three rounds of 8 samples with the init round: 24 samples mixed, constant volume.
             EXPECT_EQ(half(0x7C0 + 46), half(0x7C0));
             EXPECT_EQ(half(0x7C0 + 48), 0);
             EXPECT_GT(half(0x7C0), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new DualRun for each case keeps its DMEM and guest data from reaching the next. The
        // microcode data is written before build, since a case may overwrite parts of it.
        DualRun run;
        write_ucode_data(run.guest);
        CommandList list;
        c.build(list, run.guest);
        run.run_list(list);
        c.check(run.guest);
    }
}

TEST(AudioMicrocode, ListOfOddSizeRunsOneMoreCommandThenEnds) {
    DualRun run;
    write_ucode_data(run.guest);
    CommandList list;
    list.add(op_set_segment, 0, 4u << 24 | 0x111);
    list.add(op_set_segment, 0, 5u << 24 | 0x222);
    list.add(op_set_segment, 0, 6u << 24 | 0x333);
    list.write(run.guest);
    // The task claims 12 bytes, one and a half commands. The bytes left go 12, 4, -4: the loop
    // still fetches while 4 remain and ends before the third command.
    write_task(run.guest, 12);
    // What DMEM holds after the 12 loaded bytes: the microcode data copied at task start.
    run.guest.word(ucode_data_address + 0x38C, 5u << 24 | 0x555);
    // The second command takes its first word from the list and its second from DMEM 0x38C, where
    // the planted value sits. Segment 5 therefore becomes 0x555 and not 0x222.
    run.run_and_compare("odd list");
    uint32_t segment5, segment6;
    std::memcpy(&segment5, dmem + 0x334, 4);
    std::memcpy(&segment6, dmem + 0x338, 4);
    EXPECT_EQ(segment5, 0x555u);
    EXPECT_EQ(segment6, 0u);
}

TEST(AudioMicrocode, UnhandledJumpTargetFailsTheTaskWithItsDiagnostic) {
    DualRun run;
    write_ucode_data(run.guest);
    CommandList list;
    list.add(op_set_segment, 0, 4u << 24 | 0x111);
    list.add(0, 0, 0);  // opcode 0: jump-table entry 0x0000
    list.write(run.guest);
    write_task(run.guest, list.bytes());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(zirera::rsp::run_task(run.guest.rdram(), task_in(run.guest)));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 tests only whether the output starts with this text, so the rest of
    // the register dump may vary.
    EXPECT_EQ(out.rfind("Unhandled jump target 0x0000 in microcode aspMain, coming from [rsp/aspMain:112]\n"
                        "Register dump: r0  = 00000000 r1  = 00000000",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find("\n               r8  = 00000000 r9  = 00000000 r10 = "), std::string::npos) << out;
    EXPECT_NE(out.find(" r31 = 00000000\n"), std::string::npos) << out;
    EXPECT_EQ(err, "RSP ucode 2 exited unexpectedly. exit_reason: 3\n");
}

TEST(RspTask, StartUpCopiesTaskAndDataAndKeepsTheGap) {
    DualRun run;
    // Fills the data area with a pattern that depends on the offset, so a copy from a wrong
    // address or with swapped bytes doesn't match.
    for (uint32_t i = 0; i < 0x1000; ++i) run.guest.byte(0x011000 + i, uint8_t(i * 7));
    write_ucode_data(run.guest, 0x011000);
    CommandList list;
    list.add(op_set_segment, 0, 4u << 24 | 0x111);
    list.write(run.guest);
    write_task(run.guest, list.bytes());
    run.guest.word(task_address + 0x18, 0xA5011005);  // top byte and low bits are dropped
    std::memset(dmem + 0xF80, 0x5A, 0x40);
    ASSERT_TRUE(zirera::rsp::run_task(run.guest.rdram(), task_in(run.guest)));
    // Starts above the fields and the list chunk, which the task itself changes. The step of 97 is
    // 1 modulo 4, so the probes hit all four byte positions within a word.
    for (uint32_t j = 0x400; j < 0xF80; j += 97) EXPECT_EQ(dmem[j ^ 3], uint8_t(j * 7)) << j;
    // The gap between the copied data and the task must keep its old bytes. No index swap is
    // needed, as each byte of it has the same value.
    for (uint32_t j = 0xF80; j < 0xFC0; ++j) EXPECT_EQ(dmem[j], 0x5A);
    uint32_t data_ptr;
    std::memcpy(&data_ptr, dmem + 0xFF0, 4);
    EXPECT_EQ(data_ptr, list_address);
}

TEST(RspTask, MissingMicrocodeFailsWithoutTouchingDmem) {
    Guest guest;
    write_task(guest, 8);
    // The callback offers no microcode, so the task has to fail before the copies into DMEM. The
    // 0x33 fill makes a stray write show.
    zirera::rsp::set_callbacks({[](const OSTask*) -> RspUcodeFunc* { return nullptr; }});
    std::memset(dmem, 0x33, sizeof dmem);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(zirera::rsp::run_task(guest.rdram(), task_in(guest)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No registered RSP ucode for 2 (returned `nullptr`)\n");
    for (uint8_t b : dmem) ASSERT_EQ(b, 0x33);
}

} // namespace asp_main_test
