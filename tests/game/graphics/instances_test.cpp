// Object instances: the reset and its root, creation with callbacks, the full pool, destruction
// and the pointer table, the per-frame pass, and random runs against a small model.
#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

extern "C" {
// Checks the pool of thirty object instances through its pointer table, whose first entries, up to
// the count, are in use while the rest are free. The fixture runs the reset, which takes one
// instance for the root, and the tests then create, destroy and run the frame pass with faked
// callbacks. Destruction swaps pointers inside the table, so much of the checking is about their
// order.
zirera_func_t func_8002CA60, func_8002CB0C, func_8002CBCC, func_8002CC84, func_8002CCCC;
}

namespace brelk::test::instances_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;

// Addresses of three faked callbacks: one returns 1 and stays, one destroys its own instance
// during the pass, and one returns 0 without destroying anything.
constexpr uint32_t keep = 0x80370000, drop_self = 0x80370100, lie = 0x80370200;

class InstancesTest : public GameTest {
protected:
    InstancesTest() {
        load_game_code();
        // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix.
        for (uint32_t i = 0; i < 9; ++i) plant_game_value(identity_matrix3 + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        fakes_.fake_returning(kernel::find_object, 0x3004);
        fakes_.fake(kernel::create_display_object, [this](uint8_t*, zirera_context* ctx) { set_result(ctx, next_object_++); });
        fakes_.fake(delete_display);
        fakes_.fake(kernel::place_display_object);
        fakes_.fake_returning(keep, 1);
        fakes_.fake_returning(lie, 0);
        // The second argument is 1 when called from creation and 0 from the pass, so the instance
        // survives its creation. Its address is still in the first argument, which lets the
        // context go to the destroy routine unchanged.
        fakes_.fake(drop_self, [](uint8_t* rdram, zirera_context* ctx) {
            if (arg_u32(ctx, 1) == 0) {
                func_8002CB0C(rdram, ctx);
                set_result(ctx, 0u);
            }
        });
        // The reset creates the root's display object, so the fakes must be in place first.
        // Clearing afterwards leaves the tests with their own calls only.
        func_8002CCCC(rdram(), ctx());
        fakes_.clear_calls();
    }
    uint32_t create(uint32_t callback = 0, uint32_t user = 7) {
        set_arg(ctx(), 0, 0x80300000);
        set_arg(ctx(), 1, 0xDEAD);
        set_arg(ctx(), 2, callback);
        set_arg(ctx(), 3, user);
        func_8002CBCC(rdram(), ctx());
        return result_u32(ctx());
    }
    void destroy(uint32_t r) {
        set_arg(ctx(), 0, r);
        func_8002CB0C(rdram(), ctx());
    }
    int32_t count() const { return get(rdram(), object_instance_count); }
    // Reads the table without checking against the count, so free entries can be inspected as
    // well.
    uint32_t ptr(int32_t i) const { return read_u32(rdram(), object_instance_ptrs + 4 * static_cast<uint32_t>(i)); }
    int32_t next_object_ = 40;
};

TEST_F(InstancesTest, TheResetCreatesTheRootWithItsDisplayObject) {
    uint32_t root = get(rdram(), root_instance);
    EXPECT_EQ(root, object_instance_pool.at(0));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(get(rdram(), root, object_instance::display), 40);
    EXPECT_EQ(get(rdram(), root, object_instance::resource), 0x3004);
    // Byte 16 is float 4, the middle of the diagonal.
    EXPECT_EQ(read_f32(rdram(), root + object_instance::orientation + 16), 1.0f);
}

// The root holds one of the thirty places, so 29 more creations fill the pool. The next one must
// return 0 and write nothing.
TEST_F(InstancesTest, CreationCallsBackAndTheThirtyFirstIsRefused) {
    uint32_t r = create(keep, 99);
    EXPECT_EQ(get(rdram(), r, object_instance::user), 99u);
    auto calls = fakes_.calls_to(keep);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::vector<uint32_t>({calls[0].a0, calls[0].a1}), std::vector<uint32_t>({r, 1}));
    while (count() < 30) ASSERT_NE(create(), 0u);
    auto before = snapshot();
    EXPECT_EQ(create(), 0u);
    EXPECT_TRUE(written_since(before).empty());
    EXPECT_EQ(get(rdram(), object_instance_peak), 30);

    // A display object for nothing is nothing.
    set_arg(ctx(), 0, 0);
    func_8002CC84(rdram(), ctx());
    EXPECT_TRUE(fakes_.calls_to(kernel::create_display_object).empty());
}

TEST_F(InstancesTest, DestroyingMovesTheLastPointerIn) {
    uint32_t a = create(), b = create(), c = create();
    destroy(a);
    // With the root at 0, the table was a, b, c. Destroying a brings c into its place and puts a
    // at the end, where it is free.
    EXPECT_EQ((std::vector<uint32_t>{ptr(1), ptr(2), ptr(3)}), (std::vector<uint32_t>{c, b, a}));
    destroy(b);  // the last in use: only the count changes order-wise
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(ptr(1), c);
    auto before = snapshot();
    // b is already free and 0 is no instance; both calls must change nothing.
    destroy(b);
    destroy(0);
    EXPECT_TRUE(written_since(before).empty());
}

// The table after the root is a, b, c, d. When a goes, d takes entry 1, and the pass must visit
// that entry again or d would miss its turn.
TEST_F(InstancesTest, ThePassSkipsNothingAfterASelfDestructionAndNeverLoops) {
    uint32_t a = create(drop_self), b = create(keep), c = create(lie), d = create(keep);
    fakes_.clear_calls();
    func_8002CA60(rdram(), ctx());
    // a goes and d moves into its entry and is still called; c kept its instance while
    // returning 0 and is passed over.
    EXPECT_EQ(count(), 4);
    EXPECT_EQ(fakes_.calls_to(keep).size(), 2u);
    EXPECT_EQ(fakes_.calls_to(lie).size(), 1u);
    std::vector<uint32_t> placed;
    for (const auto& call : fakes_.calls_to(kernel::place_display_object)) placed.push_back(call.a1);
    EXPECT_EQ(placed, (std::vector<uint32_t>{d + 4, b + 4}));
    EXPECT_EQ(std::vector<uint32_t>({ptr(1), ptr(2), ptr(3), ptr(4)}), std::vector<uint32_t>({d, b, c, a}));
}

TEST_F(InstancesTest, RandomRunsKeepThePoolConsistent) {
    // The fixed seed repeats the same sequence in each run, so a failure can be reproduced.
    std::mt19937 random(27);
    // The model starts with the root, which may be destroyed like the others, so the model can
    // become empty.
    std::vector<uint32_t> model{get(rdram(), root_instance)};
    for (int step = 0; step < 1500; ++step) {
        if (random() % 2 == 0) {
            uint32_t r = create();
            if (model.size() == 30) {
                ASSERT_EQ(r, 0u);
            } else {
                ASSERT_EQ(std::count(model.begin(), model.end(), r), 0);
                model.push_back(r);
            }
        } else if (!model.empty()) {
            uint32_t r = model[random() % model.size()];
            destroy(r);
            model.erase(std::find(model.begin(), model.end(), r));
        }
        ASSERT_EQ(count(), static_cast<int32_t>(model.size()));
        // The thirty entries must stay distinct, so no instance is lost or listed twice. Those in
        // use are compared as a set, since destruction changes their order.
        std::set<uint32_t> used, all;
        for (int32_t i = 0; i < 30; ++i) all.insert(ptr(i));
        for (int32_t i = 0; i < count(); ++i) used.insert(ptr(i));
        ASSERT_EQ(all.size(), 30u);
        ASSERT_EQ(used, std::set<uint32_t>(model.begin(), model.end()));
    }
}

} // namespace
} // namespace brelk::test::instances_test
