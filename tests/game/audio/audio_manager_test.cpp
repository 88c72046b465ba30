// The audio manager: start-up's records and block sizes, the audio thread under scripted
// scheduler messages, the sound and music rings and the voice table, with the players' controls
// and the library's neighbours faked.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "audio_test.hpp"
#include "guest_os_fakes.hpp"

extern "C" {
// Drives the audio manager's guest routines against host-side fakes and checks what they leave in
// guest memory and which library calls they post. ManagerTest models the sound player's slots,
// MusicTest adds a sequence table and player state, and ThreadTest adds frame tasks, output
// buffers and a scheduler that replies at once. Commands travel from the push routines into the
// sound and music rings, which the audio thread drains when a scheduler message wakes it.
// StartUpTest stands apart: it runs start-up itself over a synthetic ROM, while the other fixtures
// plant by hand the records their tests need.
zirera_func_t func_80072400, func_8007269C, func_80072738, func_800727C4, func_8007289C, func_80072970,
    func_80072D0C, func_80073734, func_80073D30, func_80073DCC, func_80073E18, func_80073EE4, func_80073F04;
}

namespace brelk::test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;
namespace os = brelk::game::kernel::os;

constexpr uint32_t player = 0x80250000, slots = 0x80250100, instrument_address = 0x80251000;
constexpr uint32_t seq_player = 0x80252000, seq_table = 0x80253000, task_queue = 0x80254000;
// The scheduler queue carries these addresses as its messages. A test plants the message type in
// the halfword at the address before running the thread: 1 for a vertical blank, 4 for the other
// kind, which wakes the thread without making a frame.
constexpr uint32_t vblank = 0x80254100, prenmi = 0x80254120;

// A sound player modelled on the host: slot states and allocation, and the controls in order.
class ManagerTest : public AudioTest {
protected:
    ManagerTest() {
        set(rdram(), sound_player_record, player);
        set(rdram(), sequence_player_ptr, seq_player);
        set(rdram(), effects_instrument_ptr, instrument_address);
        set(rdram(), instrument_address, instrument::sound_count, int16_t{300});
        // Sound records lie 16 bytes apart, so id 4 has its record at 0x80260040; the decay time
        // test relies on this when it plants an envelope pointer there.
        for (uint32_t id = 0; id < 300; ++id) plant_word(instrument_address + instrument::sounds + 4 * id, 0x80260000 + 16 * id);
        set(rdram(), slot_handles_ptr, 0x80255000u);
        // 0xFFFF reads as -1 in a signed halfword, the same value start-up leaves in all 16
        // handles.
        for (uint32_t i = 0; i < 16; ++i) plant_halfword(0x80255000 + 2 * i, 0xFFFF);
        // Start-up's voice table, built by its last step.
        for (uint32_t i = 0; i < 16; ++i) {
            // Entries are linked in index order with id -1 for "holds no sound". The last one's
            // next is 0, which is what ends the walk in list_ids().
            const uint32_t e = voice_entries.at(i);
            set(rdram(), e, voice_entry::index, static_cast<int16_t>(i));
            set(rdram(), e, voice_entry::id, int16_t{-1});
            set(rdram(), e, voice_entry::next, i < 15 ? voice_entries.at(i + 1) : 0u);
        }
        set(rdram(), voice_list_first, voice_entries.at(0));
        set(rdram(), voice_list_last, voice_entries.at(15));
        // The player's controls act on whichever slot was selected last, so the state, play and
        // stop fakes below read current_ instead of taking a slot argument.
        fakes_.fake(sound_set_current, [this](uint8_t*, zirera_context* c) { current_ = arg_s32(c, 1); });
        // Indexing the map creates a missing slot with state 0, so a slot that was never played,
        // or one whose state a test has cleared, counts as stopped.
        fakes_.fake(sound_slot_state, [this](uint8_t*, zirera_context* c) { set_result(c, state_[current_]); });
        fakes_.fake(sound_free_slot, [this](uint8_t*, zirera_context* c) { taken_.erase(arg_s32(c, 1)); });
        // Hands out the lowest slot not in taken_, which makes the slot numbers in events_
        // predictable: the first three starts get 0, 1 and 2. With all 16 taken it returns -1.
        fakes_.fake(sound_allocate_slot, [this](uint8_t*, zirera_context* c) {
            for (int32_t i = 0; i < 16; ++i) {
                if (taken_.count(i) == 0) {
                    taken_[i] = arg_u32(c, 1);
                    state_[i] = 0;
                    set_result(c, i);
                    return;
                }
            }
            set_result(c, -1);
        });
        // Playing moves the slot to state 1 at once. Nothing here ever ends a sound by itself; a
        // test does that by writing 0 into state_.
        fakes_.fake(sound_post_play, [this](uint8_t*, zirera_context*) {
            events_.push_back("play " + std::to_string(current_));
            state_[current_] = 1;
        });
        // A stop is only recorded and the slot stays in state 1, so a second stop of the same
        // sound is posted and seen again.
        fakes_.fake(sound_post_stop, [this](uint8_t*, zirera_context*) { events_.push_back("stop " + std::to_string(current_)); });
        for (uint32_t a : {sound_post_pitch, sound_post_fx_mix, sound_post_pan, sound_post_volume}) fakes_.fake(a);
    }

    // The sound id each voice entry holds, in list order.
    std::vector<int16_t> list_ids() {
        std::vector<int16_t> out;
        for (uint32_t e = get(rdram(), voice_list_first); e != 0; e = get(rdram(), e, voice_entry::next)) {
            out.push_back(get(rdram(), e, voice_entry::id));
        }
        return out;
    }
    // The commands still waiting, oldest first. Equal read and write indices mean an empty ring,
    // so one of the 32 places has to stay unused and at most 31 commands can wait. The mask wraps
    // index 31 back to 0.
    std::vector<uint16_t> ring() {
        std::vector<uint16_t> out;
        for (uint32_t r = get(rdram(), sound_ring_read); r != get(rdram(), sound_ring_write); r = (r + 1) & 31) {
            out.push_back(read_u16(rdram(), sound_ring + 2 * r));
        }
        return out;
    }
    // Runs the audio thread over `messages` (vertical blanks or others) until it would block;
    // before message i the thread is away and `before(i)` runs, as game threads would.
    void run_thread(GuestOsFakes& os_fakes, const std::vector<uint32_t>& messages,
                    std::function<void(size_t)> before = {}) {
        for (size_t i = 0; i < messages.size(); ++i) {
            // Each callback serves one block of the thread, in order. It is queued before the
            // thread starts, so `before` is copied into it, while `messages` is held by reference
            // and outlives the run below.
            os_fakes.on_block.push_back([this, &os_fakes, &messages, before, i] {
                // The game thread's calls run on registers of their own.
                const zirera_context saved = *ctx();
                if (before) before(i);
                *ctx() = saved;
                // The message is delivered after before(i) has run, so the thread wakes to find
                // whatever that callback changed already in place.
                os_fakes.queues[scheduler_messages].push_back(messages[i]);
            });
        }
        // The thread's loop has no end of its own. Once the callbacks are used up, the next block
        // throws ThreadBlocked, and that is the expected way out.
        EXPECT_THROW(run(func_80072D0C), ThreadBlocked);
    }

    int32_t current_ = -1;
    std::map<int32_t, int32_t> state_;
    std::map<int32_t, uint32_t> taken_;
    std::vector<std::string> events_;
};

TEST_F(ManagerTest, TheSoundRingHolds31CommandsAndDropsWhileBusy) {
    // Commands 0 to 30 fill the ring and the 32nd, 31, is dropped, leaving the write index at 31.
    for (uint32_t i = 0; i < 32; ++i) run(func_80072738, i);
    EXPECT_EQ(ring().size(), 31u);
    EXPECT_EQ(ring().back(), 30);
    set(rdram(), sound_ring_read, uint16_t{5});
    set(rdram(), sound_ring_busy, uint16_t{1});
    // Moving the read index to 5 leaves commands 5 to 30, which is 26. There is room for 99, so
    // the unchanged count shows that the busy flag alone turned it away.
    run(func_80072738, 99u);
    EXPECT_EQ(ring().size(), 26u);
    set(rdram(), sound_ring_busy, uint16_t{0});
    // Pushes a stop: the id with bit 15 set, 7 becoming 0x8007. It lands in place 31 and the write
    // index wraps to 0, so the 0xFFFF pushed next also tests the wrap.
    run(func_80073F04, 7u);
    run(func_80073EE4);
    EXPECT_EQ(ring().back(), 0xFFFF);
    EXPECT_EQ(ring()[ring().size() - 2], 0x8007);
}

TEST_F(ManagerTest, TheMusicRingHolds15Commands) {
    // The ring has 16 places with one kept unused, so the last push is lost. A command packs the
    // sequence number in its high half and the low 16 bits of the second argument below it: 14 and
    // 0xFFFFFFFF give 0x000EFFFF.
    for (uint32_t i = 0; i < 16; ++i) run(func_80073DCC, i, 0xFFFFFFFFu);
    EXPECT_EQ(get(rdram(), music_ring_write), 15);
    EXPECT_EQ(read_u32(rdram(), music_ring + 4 * 14), 0x000EFFFFu);
}

TEST_F(ManagerTest, OneCommandPerIdPerDrain) {
    GuestOsFakes os_fakes(fakes_);
    fakes_.fake_returning(sequence_state, 0);
    plant_halfword(prenmi, 4);
    std::vector<std::vector<std::string>> seen;
    std::vector<std::vector<uint16_t>> rings;
    // Four wakes are needed to observe three drains, because the result of each drain is collected
    // at the start of the following callback.
    run_thread(os_fakes, {prenmi, prenmi, prenmi, prenmi}, [&](size_t i) {
        if (i > 0) {
            seen.push_back(events_);
            rings.push_back(ring());
            events_.clear();
        }
        if (i == 0) {
            // The first drain takes 5 and 6 but leaves 0x8005 and the second 5, since id 5 has
            // already had its command. The second drain takes the stop, and the third the
            // remaining start. Order within one id is kept, although 6 overtakes the two waiting
            // commands.
            for (uint32_t c : {5u, 0x8005u, 5u, 6u}) run(func_80072738, c);
        }
        // The previous start has stopped by the next wake.
        for (auto& [slot, st] : state_) st = 0;
    });
    // The second start stops the voice still counted as playing and plays on a fresh entry.
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"play 0", "play 1"}, {"stop 0"}, {"stop 0", "play 2"}}));
    // The second start goes to slot 2 because slots 0 and 1 were never freed: entries that have
    // held no sound are used up before an old one is recycled.
    EXPECT_EQ(rings, (std::vector<std::vector<uint16_t>>{{0x8005, 5}, {5}, {}}));
}

TEST_F(ManagerTest, AStartReusesTheLeastRecentlyStartedStoppedEntry) {
    // A host model of the list: ids in order from least to most recently started.
    std::vector<int16_t> model(16, -1);
    // Eighteen starts for 16 entries: ids 10 to 25 fill the empty ones, then 26 takes the entry of
    // 10 and 27 that of 11.
    const std::vector<uint32_t> starts = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
    for (uint32_t id : starts) {
        // Everything started before now has finished except the last two.
        for (auto& [slot, st] : state_) st = 0;
        run(func_80072970, id);
        // Empty entries go first, and only when none is left does the front of the list, the
        // oldest start, give way. Either way the reused entry moves to the back.
        auto it = std::find(model.begin(), model.end(), int16_t{-1});
        if (it == model.end()) it = model.begin();
        model.erase(it);
        model.push_back(static_cast<int16_t>(id));
        ASSERT_EQ(list_ids(), model) << id;
    }
    // With every slot playing nothing is free, and the start is dropped.
    for (auto& [slot, st] : state_) st = 1;
    // All 16 slots report playing, so there is no entry to reuse; the list must keep both its ids
    // and its order.
    run(func_80072970, 40u);
    EXPECT_EQ(list_ids(), model);
}

TEST_F(ManagerTest, StopAllSparesSound101AndStopOfId7FFFIsStopAll) {
    // The three sounds get slots 0, 1 and 2 in this order, so 101 is the one in slot 0 and no
    // "stop 0" may appear.
    for (uint32_t id : {101u, 102u, 103u}) run(func_80072970, id);
    events_.clear();
    run(func_800727C4);
    EXPECT_EQ(events_, (std::vector<std::string>{"stop 1", "stop 2"}));
    events_.clear();
    run(func_8007289C, 0x7FFFu);
    EXPECT_EQ(events_, (std::vector<std::string>{"stop 1", "stop 2"}));
}

// The effects instrument has 300 sounds, so 299 is the last valid id. The second half shows that
// the boundary itself is accepted and that the refusal came from the id.
TEST_F(ManagerTest, AnIdPastTheEffectSoundsIsNotStarted) {
    run(func_80072970, 300u);
    EXPECT_TRUE(fakes_.calls_to(sound_allocate_slot).empty());
    run(func_80072970, 299u);
    EXPECT_EQ(fakes_.calls_to(sound_allocate_slot).size(), 1u);
}

struct ClassCase {
    uint8_t sound_class;
    float a, b;
    uint8_t level_at;  // which level the class reads
    float pitch;
};

// Four levels lie in consecutive bytes. Just the one the class should read is set to 10 and the
// others to 1, so a volume of 10 x 3276 = 32760 proves the right byte was used; a wrong one would
// give 3276. Class 10 also derives its pitch from the two options, while classes 20 and 3 keep
// 1.0.
TEST_F(ManagerTest, ClassesChooseLevelAndPitch) {
    const ClassCase cases[] = {
        {20, 1.0f, 1.0f, 0, 1.0f}, {3, 2.0f, 2.0f, 3, 1.0f},  {10, 1.0f, 1.5f, 1, 0.4f}, {10, 1.5f, 1.0f, 1, 0.4f},
        {10, 1.5f, 0.5f, 1, 0.75f}, {10, 0.5f, 1.0f, 1, 0.75f}, {10, 1.0f, 1.0f, 1, 0.5f},
    };
    for (const ClassCase& c : cases) {
        // The recorded calls, slot states and allocations are reset for each case, so that index 0
        // below is this case's call and the sound from the previous case does not count as
        // playing.
        fakes_.clear_calls();
        plant_byte(sound_classes + 50, c.sound_class);
        plant_float(pitch_option_a.address, c.a);
        plant_float(pitch_option_b.address, c.b);
        for (uint8_t i = 0; i < 4; ++i) plant_byte(class20_level.address + i, i == c.level_at ? 10 : 1);
        state_.clear();
        taken_.clear();
        run(func_80072970, 50u);
        ASSERT_EQ(fakes_.calls_to(sound_post_pitch).size(), 1u);
        EXPECT_EQ(bits_to_float(fakes_.calls_to(sound_post_pitch)[0].a1), c.pitch) << int(c.sound_class) << " " << c.a;
        EXPECT_EQ(fakes_.calls_to(sound_post_volume)[0].a1, 32760u);
        EXPECT_EQ(fakes_.calls_to(sound_post_pan)[0].a1, 64u);
    }
}

class MusicTest : public ManagerTest {
protected:
    MusicTest() {
        set(rdram(), sequence_table_ptr, seq_table);
        set(rdram(), seq_table, sequence_table::count, int16_t{3});
        // Each table entry is a ROM offset followed by a length. The odd length 101 exercises the
        // rounding of the read, and 20001 is one byte more than the 20000-byte sequence buffer
        // start-up allocates.
        for (uint32_t n = 0; n < 3; ++n) {
            plant_word(seq_table + 4 + 8 * n, 0x1000 * (n + 1));
            plant_word(seq_table + 8 + 8 * n, n == 2 ? 20001 : 101);
        }
        set(rdram(), sequence_buffer_ptr, 0x80256000u);
        set(rdram(), midi_sequence_ptr, 0x80257000u);
        set(rdram(), loaded_sequence, no_sequence);
        set(rdram(), music_level, uint8_t{5});
        // The player's state is scripted through seq_state_: 0 is stopped, 1 playing and 2
        // stopping. A stop request moves it to 2, and a test must set 0 itself to let the stop
        // finish.
        fakes_.fake(sequence_state, [this](uint8_t*, zirera_context* c) { set_result(c, seq_state_); });
        fakes_.fake(sequence_post_stopping, [this](uint8_t*, zirera_context*) { seq_state_ = 2; });
        for (uint32_t a : {kernel::read_rom, init_midi_sequence, sequence_post_sequence, sequence_post_volume,
                           sequence_post_play, sequence_post_loop, make_sequence_marker}) {
            fakes_.fake(a);
        }
    }
    int32_t seq_state_ = 0;
};

TEST_F(MusicTest, LoadAndStartReadsOnceAndHonoursThePlayersState) {
    // The result tells what happened: 1 means the sequence was started, 2 that it was already
    // playing, and 0 that it could not start yet because another one has to stop first.
    EXPECT_EQ(run(func_80072400, 7u), 1u);  // past the count: sequence 0
    ASSERT_EQ(fakes_.calls_to(kernel::read_rom).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(kernel::read_rom)[0].a0, 0x1000u);
    EXPECT_EQ(fakes_.calls_to(kernel::read_rom)[0].a2, 102u);  // rounded up to even
    EXPECT_EQ(fakes_.calls_to(sequence_post_volume)[0].a1, 5u * 3276u);
    seq_state_ = 1;
    EXPECT_EQ(run(func_80072400, 0u), 2u);
    // Asking for sequence 1 while 0 plays posts the stop but reads nothing, so sequence 0 remains
    // loaded and its restart below needs no second ROM read.
    EXPECT_EQ(run(func_80072400, 1u), 0u);  // stopping first
    EXPECT_EQ(seq_state_, 2);
    seq_state_ = 0;
    EXPECT_EQ(run(func_80072400, 0u), 1u);
    EXPECT_EQ(fakes_.calls_to(kernel::read_rom).size(), 1u);  // still in the buffer
}

TEST_F(MusicTest, ASequenceLongerThanTheBufferIsRefusedAndItsCommandConsumed) {
    GuestOsFakes os_fakes(fakes_);
    plant_halfword(prenmi, 4);
    run_thread(os_fakes, {prenmi, prenmi}, [&](size_t i) {
        if (i == 0) {
            // Sequence 2 is too long and is refused; had its command stayed queued, the one behind
            // it could never run. The second command is sequence 1 in the high half with 2 in the
            // low half, the value the loop call receives.
            run(func_80073D30, 0x80000002u);
            run(func_80073D30, 0x00010002u);
        }
    });
    EXPECT_TRUE(fakes_.calls_to(kernel::read_rom).size() == 1u && fakes_.calls_to(kernel::read_rom)[0].a0 == 0x2000u);
    EXPECT_EQ(get(rdram(), loaded_sequence), 1);
    ASSERT_EQ(fakes_.calls_to(sequence_post_loop).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(sequence_post_loop)[0].a3, 2u);
    EXPECT_EQ(get(rdram(), music_ring_read), 2);
}

TEST_F(MusicTest, AMusicCommandThatCannotRunStaysQueued) {
    GuestOsFakes os_fakes(fakes_);
    plant_halfword(prenmi, 4);
    seq_state_ = 2;
    std::vector<uint16_t> reads;
    // The first two wakes find the player stopping and leave the read index at 0. The state
    // becomes 0 just before the third, which starts the sequence and moves the index to 1. The
    // fourth must not start it again.
    run_thread(os_fakes, {prenmi, prenmi, prenmi, prenmi}, [&](size_t i) {
        if (i == 0) run(func_80073D30, 0x80000001u);
        if (i > 0) reads.push_back(get(rdram(), music_ring_read));
        if (i == 2) seq_state_ = 0;  // the player has stopped
    });
    reads.push_back(get(rdram(), music_ring_read));
    EXPECT_EQ(reads, (std::vector<uint16_t>{0, 0, 1, 1}));
    EXPECT_EQ(fakes_.calls_to(sequence_post_play).size(), 1u);
}

TEST_F(ManagerTest, DecayTimeInWholeSeconds) {
    // The first word of sound 4's record points to its envelope. A decay of 2999999 microseconds
    // gives 2.0 because the division drops the fraction; rounding would give 3.0.
    plant_word(0x80260000 + 16 * 4, 0x80261000);
    set(rdram(), 0x80261000u, envelope::decay_time, 2999999);
    run(func_80073E18, 4u);
    EXPECT_EQ(float_result(ctx()), 2.0f);
}

// The audio thread: blocks handed on a vertical blank late, their sizes, the records rotating.
class ThreadTest : public ManagerTest {
protected:
    ThreadTest() : os_fakes_(fakes_) {
        plant_halfword(vblank, 1);
        set(rdram(), target_block_samples, 368);
        set(rdram(), min_block_samples, 352);
        set(rdram(), max_block_samples, 464);
        // Three task records, each with its own output buffer of 1856 bytes: 464 samples, the
        // largest block, at 4 bytes per stereo sample.
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t r = 0x80258000 + 0x80 * i;
            plant_word(frame_tasks + 4 * i, r);
            set(rdram(), r, frame_task::buffer, 0x80000400 + i * 1856);
            set(rdram(), r, frame_task::self, r);
        }
        plant_word(command_lists, 0x80259000);
        plant_word(command_lists + 4, 0x80259100);
        fakes_.fake(kernel::scheduler_add_client);
        fakes_.fake_returning(kernel::scheduler_task_queue, task_queue);
        // Pretends the frame wrote 0x44 bytes of commands. The task is expected to carry a length
        // of 0x40, so the trailing four bytes are cut off.
        fakes_.fake(audio_frame, [](uint8_t*, zirera_context* c) { set_result(c, arg_u32(c, 0) + 0x44); });
        // Reports the scripted bytes still queued in the interface, one value per call, and 0 once
        // the script has run out.
        fakes_.fake(os::ai_get_length, [this](uint8_t*, zirera_context* c) {
            set_result(c, lengths_.empty() ? 0u : lengths_.front());
            if (!lengths_.empty()) lengths_.erase(lengths_.begin());
        });
        fakes_.fake(os::ai_set_next_buffer);
        // The scheduler finishes every task at once.
        os_fakes_.on_send = [this](const GuestOsFakes::Sent& s) {
            // The message sent to the scheduler points 8 bytes into the task record. Taking the 8
            // off and adding the message field's offset yields the reply address that the record
            // itself names.
            if (s.queue == task_queue) os_fakes_.queues[task_done_messages].push_back(s.message - 8 + frame_task::message);
        };
    }
    GuestOsFakes os_fakes_;
    std::vector<uint32_t> lengths_;
};

TEST_F(ThreadTest, BlocksGoToTheInterfaceOneVerticalBlankLate) {
    // Lengths are in bytes, so these are 0, 100, 1000 and 0 samples. The block is target - queued
    // + 96, cut down to a multiple of 16 and held between 352 and 464: nothing queued gives 368 +
    // 96 = 464, and 1000 queued goes negative and is raised to 352.
    lengths_ = {0, 4 * 100, 4 * 1000, 0};
    run_thread(os_fakes_, {vblank, vblank, prenmi, vblank, vblank});
    const auto frames = fakes_.calls_to(audio_frame);
    ASSERT_EQ(frames.size(), 4u);
    const std::vector<uint32_t> sizes = {464, 352, 352, 464};  // 368 - 100 + 96 = 364 -> 352
    // The two command lists alternate while the three output buffers rotate, so the fourth frame
    // uses the second list together with the first buffer.
    const std::vector<uint32_t> lists = {0x80259000, 0x80259100, 0x80259000, 0x80259100};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(frames[k].a3, sizes[k]) << k;
        EXPECT_EQ(frames[k].a0, lists[k]) << k;
        EXPECT_EQ(frames[k].a2, (0x80000400 + (k % 3) * 1856) & 0x1FFFFFFF) << k;
    }
    const auto handed = fakes_.calls_to(os::ai_set_next_buffer);
    // Four frames are built but three handed over: a block reaches the interface on the vertical
    // blank after the one that built it, so the last is still pending.
    ASSERT_EQ(handed.size(), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(handed[k].a0, 0x80000400 + k * 1856) << k;
        EXPECT_EQ(handed[k].a1, sizes[k] * 4) << k;
    }
    const auto sends = os_fakes_.sent_to(task_queue);
    ASSERT_EQ(sends.size(), 4u);
    EXPECT_EQ(sends[3].message, 0x80258008u);
    const uint32_t t = 0x80258018;
    EXPECT_EQ(command_words(rdram(), t, t + 0x40),
              (std::vector<uint32_t>{2, 0, 0x8009BC50, 208, 0x8009E530, 0, 0x800B8040, 0x800, 0, 0, 0, 0,
                                     0x80259100, 0x40, 0, 0}));
    EXPECT_EQ(read_u32(rdram(), 0x80258058), task_done_messages);
    EXPECT_EQ(read_u32(rdram(), 0x8025805C), 0x80258060u);
    EXPECT_EQ(get(rdram(), audio_frame_counter), 4u);
}

// Start-up over a synthetic ROM: the records from the heap, the block sizes and the thread.
class StartUpTest : public AudioTest {
protected:
    StartUpTest() {
        // Reads are logged as ROM address and length, and the destination is zeroed, so the table
        // fields written afterwards are the only nonzero data start-up finds there.
        fakes_.fake(kernel::read_rom, [this](uint8_t* rd, zirera_context* c) {
            reads_.push_back({arg_u32(c, 0), arg_u32(c, 2)});
            const uint32_t dst = arg_u32(c, 1);
            for (uint32_t i = 0; i < arg_u32(c, 2); ++i) write_u8(rd, dst + i, 0);
            // The sequence table names 12 sequences.
            if (arg_u32(c, 0) == 0xB9710) write_u16(rd, dst + 2, 12);
        });
        // The bank files patched: the first bank 0x20 into the file, its first instrument 0x40.
        fakes_.fake(patch_bank_file, [](uint8_t* rd, zirera_context* c) {
            // The patched addresses are relative to wherever the file was loaded, so the same fake
            // serves both banks and the tests can expect load address + 0x20 or + 0x40.
            const uint32_t file = arg_u32(c, 0);
            write_u32(rd, file + 4, file + 0x20);
            write_u32(rd, file + 0x20 + 0x0C, file + 0x40);
        });
        fakes_.fake(patch_sequence_table);
        fakes_.fake(os::ai_set_frequency, [this](uint8_t*, zirera_context* c) { set_result(c, rate_); });
        for (uint32_t a : {open_synthesizer, sequence_player_create, sequence_player_set_bank, sound_player_create,
                           os::create_message_queue, os::create_thread, os::start_thread}) {
            fakes_.fake(a);
        }
        set(rdram(), sound_player_record, 0x800A7600u);
    }
    std::vector<std::pair<uint32_t, uint32_t>> reads_;
    uint32_t rate_ = 22050;
};

TEST_F(StartUpTest, RecordsComeFromTheHeapInOrderWithRoomForTheDmaLines) {
    run(func_80073734);
    // The sequence table is read twice: 8 bytes first to learn the count, then the whole table, 4
    // + 8 x 12 = 100 bytes. Both reads get their own heap space, rounded up to 16: 0x10 and 0x70.
    EXPECT_EQ(reads_, (std::vector<std::pair<uint32_t, uint32_t>>{
                          {0xC2D90, 0x1E00}, {0xB9710, 8}, {0xB9710, 100}, {0x512EF0, 0xD060}}));
    const uint32_t base = 0x800EA3F0;
    EXPECT_EQ(get(rdram(), sequence_table_ptr), base + 0x1E00 + 0x10);
    EXPECT_EQ(get(rdram(), sequence_length), 100u);
    EXPECT_EQ(get(rdram(), sequence_buffer_ptr), base + 0x1E00 + 0x10 + 0x70);
    EXPECT_EQ(get(rdram(), loaded_sequence), 0xFF);
    const uint32_t lists = base + 0x1E00 + 0x10 + 0x70 + 0x4E20;
    EXPECT_EQ(read_u32(rdram(), command_lists), lists);
    EXPECT_EQ(read_u32(rdram(), command_lists + 4), lists + 0x8000);
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t r = read_u32(rdram(), frame_tasks + 4 * i);
        EXPECT_EQ(r, lists + 0x10000 + 0x80 * i);
        // The task record's layout: output buffer +0x00, reply message type +0x60, itself +0x64.
        EXPECT_EQ(read_u32(rdram(), r + 0x00), 0x80000400 + 1856 * i);
        EXPECT_EQ(read_s16(rdram(), r + 0x60), 2);
        EXPECT_EQ(read_u32(rdram(), r + 0x64), r);
    }
    // The synthesizer's own allocations are faked; what start-up takes leaves room for the
    // sample DMA cache's 32 lines of 2048 bytes.
    const uint32_t used = get(rdram(), audio_heap, heap::cur) - base;
    EXPECT_LE(used + 32 * 0x800, 0x3E800u);
    EXPECT_EQ(get(rdram(), effects_instrument_ptr), get(rdram(), effects_bank_ptr) + 0x40);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(read_s16(rdram(), get(rdram(), slot_handles_ptr) + 2 * i), -1);
    EXPECT_EQ(get(rdram(), voice_list_first), 0x8012AF40u);
    // The last entry lies 0x78 past the first, which is 15 entries of 8 bytes, so all 16 are in
    // the list.
    EXPECT_EQ(get(rdram(), voice_list_last), 0x8012AFB8u);
    const auto thread = fakes_.calls_to(os::create_thread);
    ASSERT_EQ(thread.size(), 1u);
    EXPECT_EQ(thread[0].a0, audio_thread);
    EXPECT_EQ(thread[0].a1, 3u);
    EXPECT_EQ(thread[0].a2, audio_thread_entry);
    EXPECT_EQ(thread[0].arg(4), 0x8012AC48u);
    EXPECT_EQ(thread[0].arg(5), 16u);
    EXPECT_EQ(fakes_.calls_to(sound_player_create)[0].a0, 0x800A7600u);
    EXPECT_EQ(fakes_.calls_to(sound_player_create)[0].a1, sound_player_config);
    EXPECT_EQ(fakes_.calls_to(sequence_player_set_bank)[0].a1, base + 0x20);
}

TEST_F(StartUpTest, BlockSizesFollowTheRate) {
    // The target is a sixtieth of a second of samples rounded up to a multiple of 16: 22050 / 60 =
    // 367.5 gives 368, and 32000 / 60 = 533.3 gives 544. The minimum is 16 below the target and
    // the maximum 96 above.
    const std::vector<std::vector<int32_t>> cases = {{22050, 368, 352, 464}, {32000, 544, 528, 640}};
    for (const auto& c : cases) {
        // The rate start-up works with is the one the frequency call returns, so changing the
        // fake's answer is enough to change every size derived from it.
        rate_ = static_cast<uint32_t>(c[0]);
        run(func_80073734);
        EXPECT_EQ(get(rdram(), target_block_samples), c[1]);
        EXPECT_EQ(get(rdram(), min_block_samples), c[2]);
        EXPECT_EQ(get(rdram(), max_block_samples), c[3]);
        const uint32_t config = fakes_.calls_to(open_synthesizer).back().a1;
        EXPECT_EQ(get(rdram(), config, synth_config::output_rate), c[0]);
        EXPECT_EQ(get(rdram(), config, synth_config::dma_setup), sample_dma_setup);
    }
}

TEST_F(StartUpTest, AnAllocationThatFindsNoRoomEndsTheProgramNamingIt) {
    fakes_.fake_returning(heap_alloc, 0);
    // The first allocation is the music bank's, so that is the name printed. The exit happens in a
    // child process, and the message is redirected because EXPECT_EXIT matches its pattern against
    // standard error only.
    EXPECT_EXIT(with_stdout_on_stderr([&] { run(func_80073734); }), ::testing::ExitedWithCode(1), "music bank");
}

} // namespace
} // namespace brelk::test
