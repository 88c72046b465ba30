// The audio heap, list links and event queues: rounding and refusals of the allocator, the
// order and due times of queued events, and a random run against a model of due times.
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "audio_test.hpp"

extern "C" {
zirera_func_t func_80090C20, func_80090C80, func_80091070, func_800910A0, func_80097560, func_8009760C,
    func_8009767C, func_800977A0, func_8009782C;
}

namespace brelk::test::heap_and_events_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::audio;

constexpr uint32_t heap_record = 0x80200000, block = 0x80210000;
constexpr uint32_t queue = 0x80200100, items = 0x80200200, source = 0x80201000, buffer = 0x80201100;

// One entry of the timed list as the tests compare it; delta counts from the entry before it, not
// from the present time.
struct Queued {
    int16_t type;
    int32_t delta;
};

// Drives the queue through its own routines and checks it by walking its two lists in memory. Each
// test has to call init before it posts anything.
class EventQueueTest : public AudioTest {
protected:
    void init(uint32_t count) { run(func_8009782C, queue, items, count); }
    // Builds the event at source, type in the first halfword and tag in the word at offset 4, then
    // posts it. Every call overwrites the same source, so events handed out later with their old
    // tags show that the queue keeps its own copy.
    void post(int16_t type, uint32_t delta, uint32_t tag = 0) {
        plant_halfword(source, static_cast<uint16_t>(type));
        plant_word(source + 4, tag);
        run(func_8009767C, queue, source, delta);
    }
    std::vector<Queued> timed() const {
        std::vector<Queued> out;
        // Follows the next links from the head stored in the queue until a zero link, so an empty
        // list gives an empty vector.
        for (uint32_t n = read_u32(rdram(), queue + event_queue::timed_list); n != 0; n = get(rdram(), n, audio_link::next)) {
            out.push_back({get(rdram(), n + event_item::event, event::type), get(rdram(), n, event_item::delta)});
        }
        return out;
    }
    // Walks the free list in the same way; together with timed() it accounts for all the items
    // given to init.
    uint32_t free_count() const {
        uint32_t k = 0;
        for (uint32_t n = read_u32(rdram(), queue + event_queue::free_list); n != 0; n = get(rdram(), n, audio_link::next)) ++k;
        return k;
    }
};

bool operator==(const Queued& a, const Queued& b) { return a.type == b.type && a.delta == b.delta; }
std::ostream& operator<<(std::ostream& o, const Queued& q) { return o << "{" << q.type << ", " << q.delta << "}"; }

TEST_F(AudioTest, HeapRoundsRequestsUpToSixteenAndRefusesWhatPassesItsEnd) {
    // The heap holds 64 bytes: 49 rounds up to 64 and fits, 65 rounds up to 80 and does not. The
    // wrapping cases would look small in 32 bits: 0x10000 x 0x10000 becomes 0, 0xFFFFFFF8 + 15
    // becomes 7, and 0xFFFFFFFF squared becomes 1. Each must still be refused.
    struct Case {
        uint32_t count, size;
        bool fits;
    } cases[] = {
        {1, 64, true}, {1, 49, true}, {1, 65, false}, {4, 16, true}, {0, 0, true},
        {0x10000, 0x10000, false},       // the product wraps 32 bits
        {1, 0xFFFFFFF8u, false},         // the rounded size wraps
        {0xFFFFFFFFu, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        // Starts every case from an empty heap, so earlier allocations take no room.
        run(func_80090C80, heap_record, block, 64);
        // The size is the fifth argument and goes on the stack at sp + 0x10. It is written before
        // the snapshot, or it would count as a write by the allocator.
        write_u32(rdram(), static_cast<uint32_t>(ctx()->r29) + 0x10, c.size);
        const auto before = snapshot();
        const uint32_t got = run(func_80090C20, 0, 0, heap_record, c.count);
        if (c.fits) {
            EXPECT_EQ(got, block) << c.count << " x " << c.size;
            EXPECT_EQ(get(rdram(), heap_record, heap::cur), block + ((c.count * c.size + 15) & ~15u));
        } else {
            EXPECT_EQ(got, 0u) << c.count << " x " << c.size;
            // A refused request must leave the current position where it was, so a smaller one can
            // still succeed.
            EXPECT_TRUE(written_since(before).empty());
        }
    }
}

TEST_F(AudioTest, HeapStartIsRoundedUpToSixteen) {
    for (uint32_t start : {block, block + 1, block + 15}) {
        // A nonzero word is left in the record first, so the zero expected below cannot be
        // untouched memory.
        plant_word(heap_record + 12, 0x1234);
        run(func_80090C80, heap_record, start, 0x100);
        // Both block + 1 and block + 15 round up to block + 16, while an aligned start stays put.
        EXPECT_EQ(get(rdram(), heap_record, heap::base), start == block ? block : block + 16);
        EXPECT_EQ(get(rdram(), heap_record, heap::cur), get(rdram(), heap_record, heap::base));
        // The length is stored as passed, for rounded starts too.
        EXPECT_EQ(get(rdram(), heap_record, heap::len), 0x100);
        EXPECT_EQ(get(rdram(), heap_record, heap::unused), 0);
    }
}

TEST_F(AudioTest, LinkAfterAndUnlinkKeepBothNeighboursConsistent) {
    constexpr uint32_t head = 0x80200000, a = 0x80200010, b = 0x80200020, c = 0x80200030;
    // The first argument is the new node and the second the node it goes behind. Linking b last
    // puts it between a and c, which needs links changed on both sides.
    run(func_800910A0, a, head);
    run(func_800910A0, c, a);
    run(func_800910A0, b, a);  // head -> a -> b -> c
    EXPECT_EQ(get(rdram(), head, audio_link::next), a);
    EXPECT_EQ(get(rdram(), head, audio_link::prev), 0u);
    EXPECT_EQ(get(rdram(), a, audio_link::next), b);
    EXPECT_EQ(get(rdram(), b, audio_link::prev), a);
    EXPECT_EQ(get(rdram(), b, audio_link::next), c);
    EXPECT_EQ(get(rdram(), c, audio_link::prev), b);
    run(func_80091070, b);
    EXPECT_EQ(get(rdram(), a, audio_link::next), c);
    EXPECT_EQ(get(rdram(), c, audio_link::prev), a);
    EXPECT_EQ(get(rdram(), b, audio_link::next), c);  // the node keeps its own links
    EXPECT_EQ(get(rdram(), b, audio_link::prev), a);
}

TEST_F(EventQueueTest, InitPutsEveryItemOnTheFreeListLastFirst) {
    init(3);
    // Items go on the front of the list one by one, so the third, at items + 2 * size, ends up as
    // its head.
    EXPECT_EQ(read_u32(rdram(), queue + event_queue::free_list), items + 2 * event_item::size);
    EXPECT_EQ(free_count(), 3u);
    EXPECT_TRUE(timed().empty());
}

TEST_F(EventQueueTest, EqualDueTimesComeOutInPostingOrder) {
    init(4);
    post(1, 100);
    post(2, 50);
    post(3, 100);
    // Event 2 goes ahead of event 1, whose delta shrinks from 100 to 50. Event 3 is due at 100 as
    // well, so it lands behind event 1 with 100 - 50 - 50 = 0.
    EXPECT_EQ(timed(), (std::vector<Queued>{{2, 50}, {1, 50}, {3, 0}}));
}

TEST_F(EventQueueTest, PostAtTheEndStoresDeltaZeroAfterTheLastItem) {
    init(4);
    post(1, 10000);
    post(2, 20000);
    post(3, 0x7FFFFFFF);
    post(4, 20000);
    // Event 2 keeps 20000 - 10000 = 10000. Event 3, posted with 0x7FFFFFFF, goes last with delta 0
    // and so counts as due at 20000; event 4, due at 20000 too, follows it.
    EXPECT_EQ(timed(), (std::vector<Queued>{{1, 10000}, {2, 10000}, {3, 0}, {4, 0}}));
}

TEST_F(EventQueueTest, FullQueueDropsThePost) {
    init(2);
    post(1, 10);
    post(2, 20);
    // The event is planted by hand because post() would write to source after the snapshot.
    plant_halfword(source, 3);
    const auto before = snapshot();
    run(func_8009767C, queue, source, 5);
    EXPECT_TRUE(written_since(before).empty());
    EXPECT_EQ(timed(), (std::vector<Queued>{{1, 10}, {2, 10}}));
}

TEST_F(EventQueueTest, NextOfAnEmptyQueueWritesNoEventAndReturnsZero) {
    init(2);
    // A stale type of 7 in the buffer shows that the routine really stores no_event.
    plant_halfword(buffer, 7);
    const auto before = snapshot();
    EXPECT_EQ(run(func_800977A0, queue, buffer), 0u);
    EXPECT_EQ(read_s16(rdram(), buffer), no_event);
    EXPECT_EQ(written_since(before), (std::vector<ByteRange>{{buffer, 2}}));
}

TEST_F(EventQueueTest, NextHandsOutTheEventAndFreesItsItem) {
    init(2);
    post(5, 30, 0xCAFE);
    EXPECT_EQ(run(func_800977A0, queue, buffer), 30u);
    EXPECT_EQ(read_s16(rdram(), buffer), 5);
    EXPECT_EQ(read_u32(rdram(), buffer + 4), 0xCAFEu);
    EXPECT_EQ(free_count(), 2u);
    EXPECT_TRUE(timed().empty());
}

TEST_F(EventQueueTest, RemoveAllReturnsEveryItem) {
    init(3);
    post(1, 10);
    post(2, 20);
    run(func_8009760C, queue);
    EXPECT_TRUE(timed().empty());
    EXPECT_EQ(free_count(), 3u);
}

TEST_F(EventQueueTest, QueueRoutinesMaskInterruptsInPairs) {
    init(2);
    // The fake returns 0x77 as the previous mask, a value the routines can only get from this
    // call.
    fakes_.fake_returning(kernel::os::set_interrupt_mask, 0x77);
    post(1, 10);
    run(func_800977A0, queue, buffer);
    run(func_80097560, queue, 1);
    run(func_8009760C, queue);
    const auto calls = fakes_.calls_to(kernel::os::set_interrupt_mask);
    // Post, take, remove by type and remove all each make two calls. The assertion stops the test
    // on another count, since the loop reads calls in pairs.
    ASSERT_EQ(calls.size(), 8u);
    for (std::size_t i = 0; i < calls.size(); i += 2) {
        // Entry passes 1, and exit passes back the mask that the entry call returned.
        EXPECT_EQ(calls[i].a0, 1u);
        EXPECT_EQ(calls[i + 1].a0, 0x77u);
    }
}

// Random posts, takes and removals by type against a model that keeps every event's absolute
// due time: the queue must hand out the same events in the same order at the same times.
TEST_F(EventQueueTest, RandomRunsKeepEveryDueTime) {
    constexpr uint32_t capacity = 12;
    init(capacity);
    // The fixed seed repeats the same run each time, so a reported step can be reached again.
    std::mt19937 rng(29);
    struct ModelEvent {
        int64_t due;
        uint32_t seq;
        int16_t type;
        uint32_t tag;
    };
    std::vector<ModelEvent> model;  // kept sorted by (due, seq)
    int64_t now = 0;
    uint32_t seq = 0;
    for (int step = 0; step < 600; ++step) {
        const int op = static_cast<int>(rng() % 10);
        if (op < 5) {
            // About a quarter of the posts use a delta of 0 to 2, which makes equal due times
            // common.
            const uint32_t delta = rng() % 4 == 0 ? rng() % 3 : rng() % 5000;
            const int16_t type = static_cast<int16_t>(rng() % 4);
            // The number rises even when the queue is full and drops the post, so no tag is used
            // twice.
            const uint32_t tag = ++seq;
            post(type, delta, tag);
            if (model.size() < capacity) {
                ModelEvent e{now + delta, tag, type, tag};
                // The walk passes events with an equal due time, so a new event goes behind those
                // posted earlier.
                auto at = model.begin();
                while (at != model.end() && at->due <= e.due) ++at;
                model.insert(at, e);
            }
        } else if (op < 9) {
            const uint32_t delta = run(func_800977A0, queue, buffer);
            if (model.empty()) {
                EXPECT_EQ(read_s16(rdram(), buffer), no_event);
                EXPECT_EQ(delta, 0u);
                // Time stands still when nothing was handed out, and this step skips the checks at
                // the end of the loop.
                continue;
            }
            const ModelEvent e = model.front();
            model.erase(model.begin());
            // The returned delta counts from the event handed out before, so now moves on to e.due
            // afterwards. Any error in a stored delta would show here.
            EXPECT_EQ(static_cast<int64_t>(delta), e.due - now) << "step " << step;
            EXPECT_EQ(read_u32(rdram(), buffer + 4), e.tag) << "step " << step;
            now = e.due;
        } else {
            const int16_t type = static_cast<int16_t>(rng() % 4);
            // Junk in the upper half checks that only the low 16 bits of the type are compared, as
            // in 0xABCD0002 for type 2.
            run(func_80097560, queue, static_cast<uint32_t>(static_cast<int32_t>(type)) | 0xABCD0000u);
            // The model's due times do not change on removal, so the queue has to add a removed
            // item's delta to the next one: with deltas 50 and 50, removing the first must leave
            // 100.
            std::erase_if(model, [&](const ModelEvent& e) { return e.type == type; });
        }
        // An item is on one list or the other after every step, so none is lost or linked twice.
        EXPECT_EQ(free_count() + timed().size(), capacity);
        ASSERT_EQ(timed().size(), model.size()) << "step " << step;
    }
}

} // namespace
} // namespace brelk::test::heap_and_events_test
