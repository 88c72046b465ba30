// The present's walk over the last workload's colour images for the framebuffer it shows: which
// one, whether it counts as found, and which `displayed` flags it leaves.
#include <gtest/gtest.h>

#include <vector>

#include "app/swap_chain_surface.hpp"
#include "framebuffers/framebuffer_manager.hpp"

namespace shown_framebuffer_walk_test {
namespace {

using namespace Tessera;
using Mode = EnhancementConfiguration::PresentationMode;

// The spacing keeps the images apart: 320 x 240 pixels of 16 bits take 153600 bytes (0x25800),
// less than the 0x80000 between C and D. D is left out of the walked list below, so a case can
// want a framebuffer the walk does not meet.
constexpr uint32_t A = 0x100000, B = 0x200000, C = 0x300000, D = 0x380000;

// A 320-wide 16-bit image at `address`; `xScale` tells outputs apart.
VI showing(uint32_t address, uint32_t xScale = 0x200) {
    VI vi;
    vi.status = 2;
    vi.width = 320;
    // The origin lies one row (320 pixels of 2 bytes) past the image's start, so a VI has to be
    // matched to the framebuffer containing its origin, not to an equal address.
    vi.origin = address + 640;
    vi.horizontalVideo = 0x006C02EC;
    vi.verticalVideo = 0x002501FF;
    vi.xScale = xScale;
    vi.yScale = 0x400;
    return vi;
}

// The expected flags follow one rule: the walk clears `displayed` on what it passes, stops at the
// framebuffer it shows and leaves the later ones alone. With C wanted on console, A and B end
// cleared and C stays set; with A wanted, nothing changes.
struct WalkCase {
    const char* name;
    Mode mode;
    bool early;
    uint32_t lately;        // address the history showed lately (0: none)
    uint32_t latelyXScale;  // its output
    uint32_t wanted;
    bool wantedDisplayed;   // D's flag before the walk (A, B and C start set)
    uint32_t shown;
    // False still comes with a framebuffer: a wanted D outside the walk is returned either way,
    // and counts as found only when its flag was set beforehand.
    bool found;
    bool flags[4];          // A, B, C, D after the walk
};

// Skip buffering stops at whichever the walk meets first, the wanted framebuffer or one shown
// lately with the same output. Console mode and early presents look for the wanted one alone.
TEST(ShownFramebufferWalk, PicksTheShownFramebufferAndLeavesTheFlags) {
    const WalkCase cases[] = {
        {"console, wanted first", Mode::Console, false, 0, 0, A, false, A, true, {true, true, true, false}},
        {"console, wanted in the middle", Mode::Console, false, 0, 0, B, false, B, true, {false, true, true, false}},
        {"console, wanted last", Mode::Console, false, 0, 0, C, false, C, true, {false, false, true, false}},
        {"console, not walked, displayed", Mode::Console, false, 0, 0, D, true, D, true, {false, false, false, true}},
        {"console, not walked, not displayed", Mode::Console, false, 0, 0, D, false, D, false, {false, false, false, false}},
        {"console ignores the history", Mode::Console, false, B, 0x200, C, false, C, true, {false, false, true, false}},
        {"skip buffering, shown lately first", Mode::SkipBuffering, false, B, 0x200, C, false, B, true,
         {false, true, true, false}},
        {"skip buffering, wanted before shown lately", Mode::SkipBuffering, false, C, 0x200, A, false, A, true,
         {true, true, true, false}},
        {"skip buffering, shown lately, not walked wanted", Mode::SkipBuffering, false, C, 0x200, D, false, C, true,
         {false, false, true, false}},
        {"skip buffering, other output", Mode::SkipBuffering, false, B, 0x300, C, false, C, true,
         {false, false, true, false}},
        {"skip buffering, nothing lately, not displayed", Mode::SkipBuffering, false, 0, 0, D, false, D, false,
         {false, false, false, false}},
        {"skip buffering, early present", Mode::SkipBuffering, true, B, 0x200, C, false, C, true,
         {false, false, true, false}},
        {"skip buffering, early, not walked, displayed", Mode::SkipBuffering, true, B, 0x200, D, true, D, true,
         {false, false, false, true}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        FramebufferManager manager;
        const uint32_t addresses[] = {A, B, C, D};
        for (uint32_t address : addresses) {
            GPUFramebuffer& framebuffer = manager.framebuffers[address];
            framebuffer.addressStart = address;
            framebuffer.width = 320;
            framebuffer.height = 240;
            framebuffer.siz = 2;
            framebuffer.displayed = address != D || c.wantedDisplayed;
        }
        VIHistory history;
        // A is in the history of each case, but with xScale 0x300 where the present has 0x200.
        // Matching by address alone would end the skip-buffering walks at A.
        history.push(showing(A, 0x300), 320);
        if (c.lately != 0) history.push(showing(c.lately, c.latelyXScale), 320);
        // An address whose framebuffer is gone is passed over.
        const std::vector<uint32_t> walked = {A, 0x3C0000, B, C};

        const SwapChainSurface::ShownFramebuffer shown = SwapChainSurface::findShownFramebuffer(
            manager, walked, manager.find(c.wanted), c.early, c.mode, history, showing(c.wanted));
        ASSERT_NE(shown.framebuffer, nullptr);
        EXPECT_EQ(shown.framebuffer->addressStart, c.shown);
        EXPECT_EQ(shown.found, c.found);
        for (size_t i = 0; i < 4; i++) EXPECT_EQ(manager.find(addresses[i])->displayed, c.flags[i]) << "framebuffer " << i;
    }
}

} // namespace
} // namespace shown_framebuffer_walk_test
