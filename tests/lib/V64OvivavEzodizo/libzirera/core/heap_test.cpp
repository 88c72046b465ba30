// Guest heap: layout, size classes, coalescing and a randomised sequence checked against the
// allocator's structural invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <random>

#include "fakes.hpp"
#include "zirera/heap.hpp"
#include "zirera/sections.hpp"

namespace heap_test {
namespace {

using zirera::heap::Fragment;
using zirera::heap::Header;

// Lies 16 MiB above the window's base of 0x80000000, which leaves 0x1F000000 bytes up to the
// window's end at 0xA0000000.
constexpr uint32_t heap_start = 0x81000000;

// Sets up a new heap at the same guest address before each test, so blocks and counters from
// earlier tests are forgotten. The helpers read the allocator's own header and fragments in guest
// memory, which lets the tests check its bookkeeping as well as the pointers it returns.
class GuestHeap : public ::testing::Test {
protected:
    void SetUp() override {
        ::testing::internal::CaptureStdout();
        zirera::init_heap(rdram(), heap_start);
        init_message = ::testing::internal::GetCapturedStdout();
    }
    static uint8_t* rdram() { return zirera_test::guest_memory(); }
    static Header* header() { return reinterpret_cast<Header*>(zirera_test::guest_pointer(heap_start)); }
    // A fragment's header sits directly before the block handed out, so this holds only for
    // pointers that alloc returned.
    static Fragment* fragment_of(void* block) {
        return reinterpret_cast<Fragment*>(static_cast<uint8_t*>(block) - zirera::heap::fragment_header_size);
    }
    static uint32_t free_fragment_count() {
        uint32_t count = 0;
        // Links are offsets from the heap header. The first fragment starts at header_size, and 0
        // can end the list because the heap header itself lies there.
        for (uint32_t off = zirera::heap::header_size; off != 0;) {
            Fragment* f = zirera::heap::fragment_at(header(), off);
            count += f->used ? 0 : 1;
            off = f->next;
        }
        return count;
    }

    // Walks the fragments in address order and the bins, checking that they agree.
    static void expect_consistent_heap() {
        // The ASSERT macros leave only this function when they fail, so a caller that must stop
        // has to ask HasFatalFailure itself.
        Header* heap = header();
        uint32_t offset = zirera::heap::header_size, previous = 0, total = 0, used_total = 0, free_count = 0;
        bool previous_free = false;
        while (offset != 0) {
            Fragment* f = zirera::heap::fragment_at(heap, offset);
            ASSERT_EQ(f->prev, previous) << "at " << offset;
            ASSERT_GE(f->size, 32u);
            ASSERT_EQ(f->size % 32, 0u);
            // Two free neighbours would mean that a release failed to merge them.
            ASSERT_FALSE(previous_free && !f->used) << "two neighbouring free fragments at " << offset;
            if (f->used) {
                used_total += f->size;
            } else {
                free_count++;
            }
            total += f->size;
            previous_free = !f->used;
            previous = offset;
            offset = f->next;
            if (offset != 0) {
                // Each fragment must begin exactly where the one before it ends, so there are no
                // gaps or overlaps.
                ASSERT_EQ(offset, previous + f->size);
            }
        }
        ASSERT_EQ(total, heap->capacity);
        // allocated counts whole fragments, including their headers and rounding, not the bytes
        // that were asked for.
        ASSERT_EQ(used_total, heap->allocated);
        uint32_t binned = 0;
        for (uint32_t bin = 0; bin < zirera::heap::bin_count; bin++) {
            // The mask must have a bit set exactly for the bins that hold something; a stale bit
            // would send a search to an empty bin, and a missing one would hide free memory.
            ASSERT_EQ((heap->nonempty_mask >> bin) & 1, heap->bins[bin] != 0 ? 1u : 0u) << "bin " << bin;
            uint32_t prev_free = 0;
            for (uint32_t off = heap->bins[bin]; off != 0;) {
                Fragment* f = zirera::heap::fragment_at(heap, off);
                ASSERT_FALSE(f->used);
                ASSERT_EQ(zirera::heap::bin_of(f->size), bin);
                ASSERT_EQ(f->prev_free, prev_free);
                binned++;
                prev_free = off;
                off = f->next_free;
            }
        }
        // Catches a free fragment that is in no bin, which the walk through the bins alone could
        // not notice.
        ASSERT_EQ(binned, free_count);
    }

    std::string init_message;
};

TEST_F(GuestHeap, HeapWithoutModsSpansTheRestOfTheWindow) {
    EXPECT_EQ(init_message, "Initializing zirera heap at offset 0x01000000 with size 0x1F000000\n");
    // This is 0xA0 bytes less than the size in the message; those bytes belong to no fragment.
    EXPECT_EQ(header()->capacity, 0x1EFFFF60u);
    EXPECT_EQ(free_fragment_count(), 1u);
}

// The fragment size is the amount plus a 16-byte header, rounded up to a power of two and at least
// 32. So 16 gives 32, while 17 needs 33 and gives 64; 48 just fits 64, and 49 needs 65 and gives
// 128.
TEST_F(GuestHeap, RequestsTakeThePowerOfTwoFragmentThatHoldsThemAndTheirHeader) {
    const struct {
        uint32_t amount, fragment;
    } cases[] = {{1, 32}, {16, 32}, {17, 64}, {48, 64}, {49, 128}, {1000, 1024}, {0x100000, 0x200000}};
    for (const auto& c : cases) {
        void* block = zirera::alloc(rdram(), c.amount);
        ASSERT_NE(block, nullptr) << c.amount;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_EQ(fragment_of(block)->size, c.fragment) << c.amount;
        EXPECT_EQ(header()->allocated, c.fragment);
        zirera::free(rdram(), block);
    }
    // The two peaks use different units: the largest amount asked for, and the most bytes held in
    // fragments.
    EXPECT_EQ(header()->peak_request, 0x100000u);
    EXPECT_EQ(header()->peak_allocated, 0x200000u);
    // A request for zero bytes gets null but does not count as running out of memory.
    EXPECT_EQ(zirera::alloc(rdram(), 0), nullptr);
    EXPECT_EQ(header()->out_of_memory_count, 0u);
    // With its 16-byte header this request is one byte larger than the whole capacity.
    EXPECT_EQ(zirera::alloc(rdram(), header()->capacity - 15), nullptr);
    EXPECT_EQ(header()->out_of_memory_count, 1u);
}

// The fragments are 128, 4096 and 64 bytes. Freeing the first leaves it alone below the used
// second, and the third joins the free rest behind it. Freeing the second must then merge on both
// sides at once.
TEST_F(GuestHeap, FreeingFirstThirdSecondMergesBackIntoOneFragment) {
    void* first = zirera::alloc(rdram(), 100);
    void* second = zirera::alloc(rdram(), 3000);
    void* third = zirera::alloc(rdram(), 20);
    zirera::free(rdram(), first);
    zirera::free(rdram(), third);
    expect_consistent_heap();
    zirera::free(rdram(), second);
    expect_consistent_heap();
    EXPECT_EQ(free_fragment_count(), 1u);
    EXPECT_EQ(zirera::heap::fragment_at(header(), zirera::heap::header_size)->size, header()->capacity);
    EXPECT_EQ(header()->allocated, 0u);
}

TEST_F(GuestHeap, GuestExportsHandOutGuestAddressesAndZeroOnFailure) {
    zirera::register_heap_exports();
    zirera_func_t* guest_alloc = zirera::get_base_export("zirera_alloc");
    zirera_func_t* guest_free = zirera::get_base_export("zirera_free");
    ASSERT_NE(guest_alloc, nullptr);
    ASSERT_NE(guest_free, nullptr);

    zirera_context ctx{};
    // The guest calling convention passes the argument in r4 and returns the result in r2.
    ctx.r4 = 100;
    guest_alloc(rdram(), &ctx);
    uint64_t address = ctx.r2;
    EXPECT_EQ(address >> 32, 0xFFFFFFFFu) << "sign-extended";
    // The first block follows the heap header and its own 16-byte fragment header.
    EXPECT_EQ(static_cast<uint32_t>(address), heap_start + zirera::heap::header_size + 16);
    EXPECT_EQ(header()->allocated, 128u);

    // Releasing guest address 0 must do nothing, so the 128 bytes stay allocated.
    ctx.r4 = 0;
    guest_free(rdram(), &ctx);
    EXPECT_EQ(header()->allocated, 128u);
    ctx.r4 = address;
    guest_free(rdram(), &ctx);
    EXPECT_EQ(header()->allocated, 0u);

    ctx.r4 = 0x7FFFFFFF;
    guest_alloc(rdram(), &ctx);
    // Failure must come back as guest address 0, not as a null host pointer converted to some
    // guest address.
    EXPECT_EQ(ctx.r2, 0u);
}

TEST_F(GuestHeap, ModCodeFillingTheWindowLeavesAHeapThatRefusesEveryRequest) {
    ::testing::internal::CaptureStdout();
    // 0xA0000000 is the first address past the window, so there is no room even for the heap's
    // header. header() still points at the heap from SetUp and says nothing about this one.
    zirera::init_heap(rdram(), 0xA0000000);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Initializing zirera heap at offset 0x20000000 with size 0x00000000\n");
    EXPECT_EQ(zirera::alloc(rdram(), 16), nullptr);
    zirera::register_heap_exports();
    zirera_context ctx{};
    ctx.r4 = 16;
    zirera::get_base_export("zirera_alloc")(rdram(), &ctx);
    EXPECT_EQ(ctx.r2, 0u);
}

// Allocation, release and reallocation (new block, copy, release the old one) in random order:
// blocks never overlap and keep their contents, and the fragment list and bins stay consistent.
TEST_F(GuestHeap, RandomisedSequenceKeepsTheHeapConsistent) {
    struct Live {
        uint32_t amount;
        uint8_t fill;
    };
    // Ordered by address, so the neighbours of a new block can be found with lower_bound.
    std::map<uint8_t*, Live> live;
    // The fixed seed makes a failing sequence repeat exactly.
    std::mt19937 random(12345);
    auto random_amount = [&random]() -> uint32_t {
        uint32_t pick = random() % 100;
        if (pick < 70) return 1 + random() % 256;
        if (pick < 95) return 1 + random() % 65536;
        if (pick < 99) return 1 + random() % (8u << 20);
        // The smallest such request, 0x10000000, needs 0x10000010 bytes with its header and so a
        // fragment of 0x20000000, more than the capacity of 0x1EFFFF60. This branch therefore
        // provides the failures that the test counts.
        return 0x10000000 + random() % 0x10000000;  // often more than is left
    };
    // Marks only the first and last 64 bytes, or all of a shorter block, which is where a wrongly
    // placed neighbour would run in. This keeps blocks of several megabytes cheap to check.
    auto mark = [](uint8_t* block, const Live& l) {
        std::size_t n = std::min<uint32_t>(l.amount, 64);
        std::memset(block, l.fill, n);
        std::memset(block + l.amount - n, l.fill, n);
    };
    auto intact = [](uint8_t* block, const Live& l) {
        std::size_t n = std::min<uint32_t>(l.amount, 64);
        for (std::size_t i = 0; i < n; i++) {
            if (block[i] != l.fill || block[l.amount - 1 - i] != l.fill) return false;
        }
        return true;
    };
    auto allocate = [&](uint32_t amount) -> uint8_t* {
        auto* block = static_cast<uint8_t*>(zirera::alloc(rdram(), amount));
        if (block == nullptr) return nullptr;
        // EXPECT is used because ASSERT cannot return from a lambda that has a return value.
        EXPECT_EQ(fragment_of(block)->size, std::bit_ceil(amount + 16u));
        auto after = live.lower_bound(block);
        if (after != live.end()) {
            // Comparing with the nearest live block on either side is enough, since live blocks
            // are kept in address order and do not overlap each other.
            EXPECT_LE(block + amount, after->first);
        }
        if (after != live.begin()) {
            auto before = std::prev(after);
            EXPECT_LE(before->first + before->second.amount, block);
        }
        Live l{amount, static_cast<uint8_t>(random())};
        mark(block, l);
        live[block] = l;
        return block;
    };
    // Needs at least one live block, because the modulo would otherwise divide by zero; the loop
    // allocates whenever live is empty.
    auto pick_live = [&]() {
        auto it = live.begin();
        std::advance(it, random() % live.size());
        return it;
    };

    uint64_t failures = 0;
    for (int step = 0; step < 20000; step++) {
        uint32_t action = random() % 10;
        if (action < 5 || live.empty()) {
            if (allocate(random_amount()) == nullptr) failures++;
        } else if (action < 8) {
            auto it = pick_live();
            ASSERT_TRUE(intact(it->first, it->second));
            zirera::free(rdram(), it->first);
            live.erase(it);
        } else {
            auto it = pick_live();
            Live old = it->second;
            uint8_t* old_block = it->first;
            ASSERT_TRUE(intact(old_block, old));
            uint32_t amount = random_amount();
            uint8_t* moved = allocate(amount);
            if (moved == nullptr) {
                // A failed reallocation keeps the old block and its entry in live.
                failures++;
            } else {
                // allocate() has already marked the new block, so any overlap with the marked ends
                // of the old one would show here.
                ASSERT_TRUE(intact(old_block, old)) << "the new block overlaps the old one";
                std::memcpy(moved, old_block, std::min(amount, old.amount));
                zirera::free(rdram(), old_block);
                live.erase(old_block);
                // Only bytes that were copied and that lie in the marked first 64 can be relied
                // on. Growing from 10 to 100 bytes checks 10.
                std::size_t kept = std::min<uint32_t>({amount, old.amount, 64});
                for (std::size_t i = 0; i < kept; i++) ASSERT_EQ(moved[i], old.fill) << "copy lost at " << i;
                live[moved].fill = old.fill;
                // The copy may have replaced just part of the new block's marks, so both ends are
                // marked again with the old fill value.
                mark(moved, live[moved]);
            }
        }
        // The full walk is costly, so it runs on every 256th step and once more after the loop.
        if (step % 256 == 0) {
            expect_consistent_heap();
            if (HasFatalFailure()) return;
        }
    }
    expect_consistent_heap();
    // random_amount never returns 0, so each null result must have raised the heap's counter by
    // one.
    EXPECT_EQ(header()->out_of_memory_count, failures);
    EXPECT_GT(failures, 0u);
    for (auto& [block, l] : live) {
        ASSERT_TRUE(intact(block, l));
        zirera::free(rdram(), block);
    }
    live.clear();
    expect_consistent_heap();
    EXPECT_EQ(free_fragment_count(), 1u);
    EXPECT_EQ(header()->allocated, 0u);
}

} // namespace
} // namespace heap_test
