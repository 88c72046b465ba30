// Display objects made from handles: creation with events, the hide and show modes over an
// object, its subtree and its sibling chain, and the link readers.
#include <cstdint>
#include <map>
#include <vector>

#include "game_fixture.hpp"
#include "kernel/services.hpp"

extern "C" {
// The routines walk display objects linked by number, and the tests lay out a small forest of them
// in guest memory. Each hide or show case plants the same flags in every object, calls one routine
// and compares the flags of all nine, so a walk that strays outside its range is caught as well as
// one that stops early. The readers and the debug walk use the same links, while creation is
// checked through the arguments it passes to faked graphics and event routines.
zirera_func_t func_80084C18, func_80084C50, func_80084C88, func_80084E40, func_80084FC8, func_80085140, func_80085178,
    func_80085198;
}

namespace brelk::test::display_objects_test {
namespace {

using namespace brelk::game;
namespace kernel = brelk::game::kernel;

// Turns an object number into the guest address of its record. Only numbers from 0 up are meant
// here; negative ones are passed to the routines directly.
uint32_t object(int n) { return kernel::display_objects.at(static_cast<uint32_t>(n)); }

// The tree used below:   0 -> children 1, 2;  1 -> child 3;  2 -> child 4;  0's siblings 5, 6;
// 6 -> child 7.  Object 8 stands alone.
class DisplayObjectsTest : public GameTest {
protected:
    DisplayObjectsTest() {
        // Each entry holds first child and next sibling, with -1 for none. Object 3 alone gets
        // handle 0; the others get 0x1000 plus their number, so a handle in a result names its
        // object.
        const std::map<int, std::pair<int, int>> links = {
            {0, {1, 5}}, {1, {3, 2}}, {2, {4, -1}}, {3, {-1, -1}}, {4, {-1, -1}},
            {5, {-1, 6}}, {6, {7, -1}}, {7, {-1, -1}}, {8, {-1, -1}}};
        for (const auto& [n, l] : links) {
            set(rdram(), object(n), kernel::display_object::first_child, static_cast<int16_t>(l.first));
            set(rdram(), object(n), kernel::display_object::next_sibling, static_cast<int16_t>(l.second));
            set(rdram(), object(n), kernel::display_object::handle, static_cast<int16_t>(n == 3 ? 0 : 0x1000 + n));
        }
    }
    // Rewrites all nine objects, which keeps the cases of a table independent of each other.
    void plant_flags(uint32_t flags) {
        for (int n = 0; n <= 8; ++n) set(rdram(), object(n), kernel::display_object::flags, flags);
    }
    std::vector<uint32_t> flags() const {
        std::vector<uint32_t> out;
        for (int n = 0; n <= 8; ++n) out.push_back(get(rdram(), object(n), kernel::display_object::flags));
        return out;
    }
    // A negative number reaches the routine as its 32-bit two's complement, -1 as 0xFFFFFFFF,
    // which is how a caller names no object.
    void run(zirera_func_t* f, int32_t n, uint32_t mode) {
        set_arg(ctx(), 0, static_cast<uint32_t>(n));
        set_arg(ctx(), 1, mode);
        f(rdram(), ctx());
    }
};

// Mode 0 sets only 0x200 and mode 1 only 0x100, both on the object alone. Mode 2 adds the subtree
// and mode 3 the following siblings with their subtrees. Mode 4 and a negative number change
// nothing. For object 5 in mode 3 the walk takes 5, its sibling 6 and then 6's child 7.
TEST_F(DisplayObjectsTest, HideModes) {
    constexpr uint32_t H = 0x100, S = 0x200, o = 0;
    struct Case {
        int32_t n;
        uint32_t mode;
        std::vector<uint32_t> flags;
    };
    const Case cases[] = {
        {1, 0, {o, S, o, o, o, o, o, o, o}},
        {1, 1, {o, H, o, o, o, o, o, o, o}},
        {3, 2, {o, o, o, H, o, o, o, o, o}},  // a leaf: only itself
        {0, 2, {H, H, H, H, H, o, o, o, o}},
        {2, 3, {o, o, H, o, H, o, o, o, o}},  // following siblings only, not the parent or 1
        {5, 3, {o, o, o, o, o, H, H, H, o}},
        {0, 4, {o, o, o, o, o, o, o, o, o}},
        {-1, 1, {o, o, o, o, o, o, o, o, o}},
    };
    for (const Case& c : cases) {
        plant_flags(0);
        run(func_80084FC8, c.n, c.mode);
        EXPECT_EQ(flags(), c.flags) << c.n << " mode " << c.mode;
    }
}

// The modes are not numbered as in hiding: here mode 1 already covers the subtree and mode 2 the
// following siblings, so mode 3 is out of range. Showing clears 0x300 and keeps the other bits,
// turning 0x301 into 0x001.
TEST_F(DisplayObjectsTest, ShowModes) {
    // Bit 0 belongs to neither hide flag and must survive each call.
    constexpr uint32_t all = 0x301, kept = 0x001;
    struct Case {
        int32_t n;
        uint32_t mode;
        std::vector<uint32_t> flags;
    };
    const Case cases[] = {
        {1, 0, {all, kept, all, all, all, all, all, all, all}},
        {3, 0, {all, all, all, 0x101, all, all, all, all, all}},  // no handle: stays hidden
        {1, 1, {all, kept, all, kept, all, all, all, all, all}},  // handles do not matter here
        {1, 2, {all, kept, kept, kept, kept, all, all, all, all}},
        {0, 3, {all, all, all, all, all, all, all, all, all}},
        {-2, 0, {all, all, all, all, all, all, all, all, all}},
    };
    // In mode 0 an object without a handle loses only 0x200: object 3 goes from 0x301 to 0x101. In
    // mode 1 the same object, reached as a child of 1, loses both bits.
    for (const Case& c : cases) {
        plant_flags(all);
        run(func_80084E40, c.n, c.mode);
        EXPECT_EQ(flags(), c.flags) << c.n << " mode " << c.mode;
    }
}

// The three readers return first child, next sibling and handle. A missing link and a negative
// object number both give -1, while a missing handle gives 0, so callers can tell an object
// without a handle from no object.
TEST_F(DisplayObjectsTest, LinkReaders) {
    struct Case {
        zirera_func_t* reader;
        int32_t n;
        int32_t result;
    };
    const Case cases[] = {{func_80084C50, 0, 1}, {func_80084C50, 3, -1}, {func_80084C50, -1, -1},
                          {func_80084C18, 1, 2},  {func_80084C18, 2, -1}, {func_80084C18, -5, -1},
                          {func_80085140, 2, 0x1002}, {func_80085140, 3, 0}, {func_80085140, -1, -1}};
    for (const Case& c : cases) {
        set_arg(ctx(), 0, static_cast<uint32_t>(c.n));
        c.reader(rdram(), ctx());
        EXPECT_EQ(result_s32(ctx()), c.result) << c.n;
    }
}

// The walk goes down before it goes sideways: from 1 to its child 3, then to the sibling 2 and its
// child 4. Object 3 is not skipped, its handle 0 is passed on like the rest.
TEST_F(DisplayObjectsTest, DebugWalkCallsTheEmptyRoutineWithEachHandle) {
    fakes_.fake_returning(kernel::graphics::debug_hook, 1);
    set_arg(ctx(), 0, 1);
    set_arg(ctx(), 1, 77);
    set_arg(ctx(), 2, 2);
    func_80084C88(rdram(), ctx());
    std::vector<uint32_t> handles;
    for (const auto& call : fakes_.calls_to(kernel::graphics::debug_hook)) handles.push_back(call.a0);
    EXPECT_EQ(handles, (std::vector<uint32_t>{0x1001, 0, 0x1002, 0x1004}));
}

TEST_F(DisplayObjectsTest, MakingAnObjectFiresItsEventsAndHidesOneWithoutAHandle) {
    fakes_.fake_returning(kernel::graphics::create_object, 9);
    fakes_.fake(kernel::fire_object_events);
    // The handle 0 pass must differ in one thing only: the hide bit 0x100 is added to the flags
    // given, so 0x40 becomes 0x140.
    for (uint32_t handle : {0x2003u, 0u}) {
        fakes_.clear_calls();
        set_arg(ctx(), 0, handle);
        set_arg(ctx(), 1, 0x12345678);
        set_arg(ctx(), 2, 0xFFFF);
        set_arg(ctx(), 3, 0x40);
        func_80085198(rdram(), ctx());
        EXPECT_EQ(result_s32(ctx()), 9);
        auto create = fakes_.calls_to(kernel::graphics::create_object);
        ASSERT_EQ(create.size(), 1u);
        EXPECT_EQ(create[0].a0, handle);
        EXPECT_EQ(create[0].a1, 0x12345678u);
        EXPECT_EQ(create[0].a2, 1u);
        // Only the low halfword of the third argument counts and it is sign-extended, so 0xFFFF
        // arrives as -1.
        EXPECT_EQ(static_cast<int32_t>(create[0].a3), -1);
        EXPECT_EQ(create[0].arg(4), handle == 0 ? 0x140u : 0x40u);
        auto events = fakes_.calls_to(kernel::fire_object_events);
        // The events are fired even for an object without a handle, and they get the number
        // returned by the creation.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].a0, handle);
        EXPECT_EQ(events[0].a1, 9u);
    }
    // The setter is a plain pass-through: object number and value must arrive unchanged.
    fakes_.fake(kernel::graphics::set_object_parameter);
    set_arg(ctx(), 0, 4);
    set_arg(ctx(), 1, 99);
    func_80085178(rdram(), ctx());
    auto set_calls = fakes_.calls_to(kernel::graphics::set_object_parameter);
    ASSERT_EQ(set_calls.size(), 1u);
    EXPECT_EQ(set_calls[0].a0, 4u);
    EXPECT_EQ(set_calls[0].a1, 99u);
}

} // namespace
} // namespace brelk::test::display_objects_test
