// Menu input on the fixture: the owner's buttons, the pad that accepted a choice and the reset
// that hands the menu to every pad.
#include <array>
#include <cstdint>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"

extern "C" {
// Checks how the button words of four pads become the single pair of words the menu reads. Each
// test plants held buttons and new presses, calls a routine directly and compares what it leaves
// in memory or returns with literal values. The owner word selects the source: 0 to 3 picks one
// pad and -1 merges all four.
zirera_func_t func_80018F20, func_8001CD14, func_80021EC0;
}

namespace brelk::test::menu_input_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;

class MenuInputTest : public GameTest {
protected:
    // Both arrays are in port order with one 16-bit word per pad, so pad 3 lands 6 bytes past each
    // base address.
    void plant_pads(const std::array<uint16_t, 4>& held, const std::array<uint16_t, 4>& pressed) {
        for (uint32_t p = 0; p < 4; ++p) {
            plant_halfword(kernel::pad_held_buttons + 2 * p, held[p]);
            plant_halfword(kernel::pad_new_presses + 2 * p, pressed[p]);
        }
    }
};

TEST_F(MenuInputTest, GatheringTakesTheOwnersPadsOnly) {
    // Every pad has bits of its own, so the result shows which pads were read.
    const std::array<uint16_t, 4> held = {0x0001, 0x0002, 0x0004, 0x0008};
    const std::array<uint16_t, 4> pressed = {0x1000, 0x0100, 0x8000, 0x0010};
    const struct {
        const char* name;
        int16_t owner;
        uint16_t held, pressed;
    } cases[] = {
        {"-1 merges all four pads", -1, 0x000F, 0x9110},
        {"pad 0 alone", 0, 0x0001, 0x1000},
        {"pad 2 alone: presses on pad 0 are ignored", 2, 0x0004, 0x8000},
        {"pad 3 alone", 3, 0x0008, 0x0010},
        {"4 names no pad: both words stay 0", 4, 0, 0},
        {"-2 names no pad", -2, 0, 0},
    };
    for (const auto& c : cases) {
        plant_pads(held, pressed);
        set(rdram(), menu_owner_pad, c.owner);
        set(rdram(), menu_held_buttons, 0xFFFF);
        set(rdram(), menu_new_presses, 0xFFFF);
        // Both words start as 0xFFFF, so the zeros expected for owners 4 and -2 must have been
        // written by this call.
        func_80018F20(rdram(), ctx());
        EXPECT_EQ(get(rdram(), menu_held_buttons), c.held) << c.name;
        EXPECT_EQ(get(rdram(), menu_new_presses), c.pressed) << c.name;
    }
}

TEST_F(MenuInputTest, TheAcceptingPadIsTheFirstInPortOrderWithAOrStart) {
    const struct {
        const char* name;
        std::array<uint16_t, 4> pressed;
        int32_t pad;
    } cases[] = {
        {"pads 0 and 3 pressed START in one frame", {0x1000, 0, 0, 0x1000}, 0},
        {"A on pad 2", {0, 0, 0x8000, 0}, 2},
        {"START with B on pad 1 after B alone on pad 0", {0x4000, 0x5000, 0, 0}, 1},
        {"A held but not pressed, START pressed on pad 3", {0, 0, 0, 0x1000}, 3},
        {"only B, Z and the pad", {0x4000, 0x2000, 0x0F00, 0}, -1},
        {"nothing", {0, 0, 0, 0}, -1},
    };
    for (const auto& c : cases) {
        // A (0x8000) is held on every pad, so a routine that looked at held buttons would return
        // pad 0 in every case.
        plant_pads({0x8000, 0x8000, 0x8000, 0x8000}, c.pressed);
        func_8001CD14(rdram(), ctx());
        EXPECT_EQ(result_s32(ctx()), c.pad) << c.name;
    }
}

TEST_F(MenuInputTest, ResetFlushesInputAndHandsTheMenuToEveryPadWithNoNewPresses) {
    FrameDriver driver(fakes_, rdram());
    plant_pads({0x0001, 0x8000, 0x0200, 0x0010}, {0x1000, 0x8000, 0, 0});
    set(rdram(), menu_owner_pad, 2);
    set(rdram(), menu_new_presses, 0x1234);
    set(rdram(), menu_held_buttons, 0x4321);
    const auto before = snapshot();
    func_80021EC0(rdram(), ctx());
    // Owner, held and pressed words are 2 bytes each; the pads' own words must stay untouched.
    EXPECT_EQ(written_since(before), (std::vector<ByteRange>{{0x800C71B8, 6}}));
    EXPECT_EQ(get(rdram(), menu_owner_pad), -1);
    // 0x0001, 0x8000, 0x0200 and 0x0010 merged.
    EXPECT_EQ(get(rdram(), menu_held_buttons), 0x8211);
    EXPECT_EQ(get(rdram(), menu_new_presses), 0);
    EXPECT_EQ(driver.input_flushes(), (std::vector<uint32_t>{0}));

    // The next gathering sees the presses of any pad.
    func_80018F20(rdram(), ctx());
    // 0x1000 from pad 0 and 0x8000 from pad 1, still present in the pads' words after the reset.
    EXPECT_EQ(get(rdram(), menu_new_presses), 0x9000);
}

} // namespace
} // namespace brelk::test::menu_input_test
