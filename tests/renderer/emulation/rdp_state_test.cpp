// The RDP's setters: the attribute each marks, images and their changed flags, the stacks, the
// scissor through its alignment record, and the values colours, depth and key become.
#include <gtest/gtest.h>

#include <functional>

#include "emulation_harness.hpp"

namespace rdp_state_test {
namespace {

using harness::Bench;
using Tessera::DrawAttribute;
using Tessera::RDP;

// Calls the RDP's setters directly on a Bench, without drawing, and reads back the state they
// leave. Two kinds of record are watched: the mask in drawAttributeChanges, which gathers one bit
// per touched attribute, and the changed flags of the colour and depth images. Both accumulate
// until cleared, so the tests clear them just before the call they examine. Colours, combiner and
// scissor live at the top of small stacks, where a setter replaces the top and push and pop save
// and restore it.
uint32_t bit(DrawAttribute attribute) { return Tessera::drawAttributeBit(attribute); }

// Round 0 sets a value and round 1 repeats it, and both must mark. Comparing the whole mask also
// shows that no other attribute is marked along the way.
TEST(RDPState, EverySetterMarksItsAttributeEvenWithAnUnchangedValue) {
    Bench bench;
    RDP& rdp = *bench.state.rdp;
    struct Case {
        const char* name;
        std::function<void()> set;
        uint32_t mark;
    };
    const Case cases[] = {
        {"texture image", [&] { rdp.setTextureImage(0, 2, 64, 0x1000); }, bit(DrawAttribute::Texture)},
        {"tile", [&] { rdp.setTile(1, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0); }, bit(DrawAttribute::Texture)},
        {"tile size", [&] { rdp.setTileSize(1, 0, 0, 60, 60); }, bit(DrawAttribute::Texture)},
        {"replacement hash", [&] { rdp.setTileReplacementHash(2, 77); }, bit(DrawAttribute::Texture)},
        {"env colour", [&] { rdp.setEnvColor(0x10203040); }, bit(DrawAttribute::EnvColor)},
        {"prim colour", [&] { rdp.setPrimColor(0, 0, 0x10203040); }, bit(DrawAttribute::PrimColor)},
        {"blend colour", [&] { rdp.setBlendColor(0x10203040); }, bit(DrawAttribute::BlendColor)},
        {"fog colour", [&] { rdp.setFogColor(0x10203040); }, bit(DrawAttribute::FogColor)},
        {"fill colour", [&] { rdp.setFillColor(0x10203040); }, bit(DrawAttribute::FillColor)},
        {"prim depth", [&] { rdp.setPrimDepth(1, 1); }, bit(DrawAttribute::PrimDepth)},
        {"scissor", [&] { rdp.setScissor(0, 0, 0, 1280, 960); }, bit(DrawAttribute::Scissor)},
        {"convert", [&] { rdp.setConvert(1, 2, 3, 4, 5, 6); }, bit(DrawAttribute::Convert)},
        {"key R", [&] { rdp.setKeyR(1, 2, 3); }, bit(DrawAttribute::Key)},
        {"key GB", [&] { rdp.setKeyGB(1, 2, 3, 4, 5, 6); }, bit(DrawAttribute::Key)},
        {"extended flag 0", [&] { rdp.setExtendedFlag0(true); }, bit(DrawAttribute::ExtendedFlags)},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 2; round++) {
            // Without the clear, the bit left by round 0 would satisfy round 1 even if the
            // repeated setter marked nothing.
            bench.state.drawAttributeChanges.clear();
            c.set();
            EXPECT_EQ(bench.state.drawAttributeChanges.mask, c.mark) << c.name << " round " << round;
        }
    }
}

// Unlike the setters above, these two compare with the current value first, so repeating the same
// words leaves the mask at zero.
TEST(RDPState, OtherModeAndCombinerMarkOnlyChanges) {
    Bench bench;
    RDP& rdp = *bench.state.rdp;
    bench.state.drawAttributeChanges.clear();
    rdp.setOtherMode(0x00100000, 0x30);
    EXPECT_EQ(bench.state.drawAttributeChanges.mask, bit(DrawAttribute::OtherMode));
    bench.state.drawAttributeChanges.clear();
    rdp.setOtherMode(0x00100000, 0x30);
    EXPECT_EQ(bench.state.drawAttributeChanges.mask, 0u);
    rdp.setCombine(0xFC127E03, 0xFFFFF3F8);
    EXPECT_EQ(bench.state.drawAttributeChanges.mask, bit(DrawAttribute::Combine));
    EXPECT_EQ(rdp.combinerStack.top().L, 0xFC127E03u); // the top byte is kept
    bench.state.drawAttributeChanges.clear();
    rdp.setCombine(0xFC127E03, 0xFFFFF3F8);
    EXPECT_EQ(bench.state.drawAttributeChanges.mask, 0u);
}

// The setter raises the flag but does not lower it when the values are equal, so the test lowers
// it by hand before each check.
TEST(RDPState, TheColourImageChangesOnlyWhenOneOfItsValuesDoes) {
    Bench bench;
    RDP& rdp = *bench.state.rdp;
    rdp.setColorImage(0, 2, 320, 0x100000);
    rdp.colorImage.changed = 0;
    rdp.setColorImage(0, 2, 320, 0x100000);
    EXPECT_EQ(rdp.colorImage.changed, 0);
    struct Case {
        uint8_t fmt, siz;
        uint16_t width;
        uint32_t address;
    };
    // Each entry differs from the base image in exactly one value: format, size, width or address
    // in turn.
    const Case differing[] = {{2, 2, 320, 0x100000}, {0, 3, 320, 0x100000}, {0, 2, 319, 0x100000}, {0, 2, 320, 0x100040}};
    for (const Case& c : differing) {
        // Going back to the base is itself a change after the first case, so the flag is cleared
        // after this call and not before it.
        rdp.setColorImage(0, 2, 320, 0x100000);
        rdp.colorImage.changed = 0;
        rdp.setColorImage(c.fmt, c.siz, c.width, c.address);
        EXPECT_EQ(rdp.colorImage.changed, 1) << c.fmt << " " << c.siz << " " << c.width << " " << c.address;
    }
    // The depth image likewise; both keep 24 address bits unless extended addressing is on.
    rdp.depthImage.changed = 0;
    rdp.setDepthImage(0x80200000);
    EXPECT_EQ(rdp.depthImage.address, 0x200000u);
    EXPECT_EQ(rdp.depthImage.changed, 1);
    rdp.depthImage.changed = 0;
    // Both addresses keep 0x200000 in their low 24 bits. The comparison uses the reduced address,
    // so this counts as the same image.
    rdp.setDepthImage(0x00200000);
    EXPECT_EQ(rdp.depthImage.changed, 0);
    // With direct addressing on, the colour image keeps bit 24: 0x81200000 becomes 0x01200000, and
    // only the highest bit is lost. The texture image is not widened by it, as its top byte still
    // disappears.
    bench.state.setRDRAMDirectAddressing(true);
    rdp.setColorImage(0, 2, 320, 0x81200000);
    EXPECT_EQ(rdp.colorImage.address, 0x01200000u);
    rdp.setTextureImage(0, 2, 32, 0x05000000);
    EXPECT_EQ(rdp.textureImage.address, 0x000000u);
}

// One entry is there from the start, so 15 of the 20 pushes fill the stack and the other five
// leave its size at 16. Fifteen pops then return to the single entry, which cannot be popped.
TEST(RDPState, StacksHoldSixteenEntriesAndPopMarksOnlyWhenItPops) {
    Bench bench;
    RDP& rdp = *bench.state.rdp;
    struct Case {
        const char* name;
        std::function<void()> push, pop, set;
        std::function<uint32_t()> size;
        uint32_t mark;
    };
    const Case cases[] = {
        {"combiner", [&] { rdp.pushCombine(); }, [&] { rdp.popCombine(); }, [&] { rdp.setCombine(0xFC000001, 1); },
         [&] { return rdp.combinerStack.size; }, bit(DrawAttribute::Combine)},
        {"env", [&] { rdp.pushEnvColor(); }, [&] { rdp.popEnvColor(); }, [&] { rdp.setEnvColor(0xFF); },
         [&] { return rdp.envColorStack.size; }, bit(DrawAttribute::EnvColor)},
        {"prim", [&] { rdp.pushPrimColor(); }, [&] { rdp.popPrimColor(); }, [&] { rdp.setPrimColor(128, 16, 0xFF); },
         [&] { return rdp.primColorStack.size; }, bit(DrawAttribute::PrimColor)},
        {"blend", [&] { rdp.pushBlendColor(); }, [&] { rdp.popBlendColor(); }, [&] { rdp.setBlendColor(0xFF); },
         [&] { return rdp.blendColorStack.size; }, bit(DrawAttribute::BlendColor)},
        {"fog", [&] { rdp.pushFogColor(); }, [&] { rdp.popFogColor(); }, [&] { rdp.setFogColor(0xFF); },
         [&] { return rdp.fogColorStack.size; }, bit(DrawAttribute::FogColor)},
        {"fill", [&] { rdp.pushFillColor(); }, [&] { rdp.popFillColor(); }, [&] { rdp.setFillColor(0xFF); },
         [&] { return rdp.fillColorStack.size; }, bit(DrawAttribute::FillColor)},
        {"scissor", [&] { rdp.pushScissor(); }, [&] { rdp.popScissor(); }, [&] { rdp.setScissor(1, 4, 4, 40, 40); },
         [&] { return rdp.scissorStack.size; }, bit(DrawAttribute::Scissor)},
    };
    for (const Case& c : cases) {
        // Marks from setting up the bench or from the previous case would otherwise show up in the
        // checks for zero.
        bench.state.drawAttributeChanges.clear();
        c.pop(); // one entry: nothing happens
        EXPECT_EQ(c.size(), 1u) << c.name;
        EXPECT_EQ(bench.state.drawAttributeChanges.mask, 0u) << c.name;
        for (int i = 0; i < 20; i++) c.push();
        EXPECT_EQ(c.size(), 16u) << c.name;
        EXPECT_EQ(bench.state.drawAttributeChanges.mask, 0u) << c.name << ": a push marks nothing";
        c.set(); // changes the top only
        for (int i = 0; i < 15; i++) c.pop();
        EXPECT_EQ(c.size(), 1u) << c.name;
        EXPECT_EQ(bench.state.drawAttributeChanges.mask, c.mark) << c.name;
    }
    // The pops brought back the values pushed from.
    EXPECT_EQ(rdp.combinerStack.top().L, 0u);
    EXPECT_EQ(rdp.fillColorStack.top(), 0u);
    // The LOD values have a stack of their own beside the prim colours, and it too must end with
    // one entry.
    EXPECT_EQ(rdp.primLODStack.size, 1u);
    // The set changed only the top entry to 4, 4, 40, 40, so the bottom one still holds the
    // starting scissor of 2048 x 2048 pixels.
    EXPECT_EQ(rdp.scissor().rect, Tessera::FixedPointRect(0, 0, 8192, 8192));
}

TEST(RDPState, TheScissorMovesByItsAlignmentRecord) {
    Bench bench;
    RDP& rdp = *bench.state.rdp;
    // Origins are fractions of the colour image's width in 256ths, so the expected rectangles
    // depend on this 320.
    rdp.setColorImage(0, 2, 320, 0x100000);
    struct Case {
        const char* name;
        Tessera::RectAlignment alignment;
        Tessera::FixedPointRect expected;
    };
    Tessera::RectAlignment none;
    Tessera::RectAlignment left;
    left.leftOrigin = 1024; // 320 x 1024 / 256 = 1280 (320 pixels)
    Tessera::RectAlignment offsets;
    offsets.ulxOffset = -8;
    offsets.lryOffset = 16;
    offsets.rightOrigin = 512;
    Tessera::RectAlignment crossed;
    crossed.minX = 100;
    crossed.maxX = 50; // a value above the upper bound takes it, one below the lower the lower
    crossed.maxY = 200;
    // An origin adds width x origin / 256 to its x coordinate, then the offset is added: 400 + 320
    // x 512 / 256 = 1040 on the right, 40 - 8 = 32 on the left. With crossed bounds 40 rises to
    // 100, while 400 falls to 50 and is not raised again. A left edge beyond the right one, as in
    // 1320 and 400, is stored as it is.
    const Case cases[] = {{"no origin", none, {40, 40, 400, 400}},
                          {"left origin", left, {1320, 40, 400, 400}},
                          {"offsets and right origin", offsets, {32, 40, 1040, 416}},
                          {"crossed bounds", crossed, {100, 40, 50, 200}}};
    for (const Case& c : cases) {
        rdp.setScissorAlign(c.alignment);
        // The record is already in place here, and the stored rectangle comes out moved; the
        // origins are kept beside it.
        rdp.setScissor(2, 40, 40, 400, 400);
        EXPECT_EQ(rdp.scissor().rect, c.expected) << c.name;
        EXPECT_EQ(rdp.scissor().mode, 2) << c.name;
        EXPECT_EQ(rdp.scissor().leftOrigin, c.alignment.leftOrigin) << c.name;
        EXPECT_EQ(rdp.scissor().rightOrigin, c.alignment.rightOrigin) << c.name;
        // The extended form takes its record directly.
        rdp.setScissorAlign(none);
        rdp.setExtendedScissor(2, 40, 40, 400, 400, c.alignment);
        EXPECT_EQ(rdp.scissor().rect, c.expected) << c.name;
    }
    // The colour image's origin adjustment of viewports.
    EXPECT_EQ(rdp.applyOrigin(100, 2048), 100);
    EXPECT_EQ(rdp.applyOrigin(100, 256), 420);
}

TEST(RDPState, ResetsPutTheStateBack) {
    Bench bench;
    RDP& rdp = *bench.state.rdp;
    // Leaves two entries on the stack, so that the full reset has to shrink it as well as clear
    // the colour.
    rdp.pushEnvColor();
    rdp.setEnvColor(0xFFFFFFFF);
    rdp.setOtherMode(1, 2);
    rdp.setConvert(1, 2, 3, 4, 5, 6);
    Tessera::RectAlignment alignment;
    alignment.ulxOffset = 4;
    rdp.setRectAlign(alignment);
    rdp.setRectMode(3);
    rdp.setExtendedFlags12(3);
    rdp.setScissor(1, 4, 4, 8, 8);
    // Written straight into the entry because setScissor, with no alignment set, would store 2048
    // there already and the reset would have nothing to show.
    rdp.scissorStack.entries[0].leftOrigin = 12;
    // Resets only the extended state: flags, rectangle mode, rectangle alignment and the scissor's
    // origins. The other mode set above must survive it.
    rdp.resetExtended();
    EXPECT_EQ(rdp.extendedFlags, 0u);
    EXPECT_EQ(rdp.rectMode, 0);
    EXPECT_EQ(rdp.rectAlignment, Tessera::RectAlignment());
    EXPECT_EQ(rdp.scissorStack.entries[0].leftOrigin, 2048);
    EXPECT_EQ(rdp.otherMode.H, 1u); // the rest carries over between frames

    // The full reset also clears what resetExtended left, such as the other mode and the convert
    // values.
    rdp.reset();
    EXPECT_EQ(rdp.envColorStack.size, 1u);
    EXPECT_EQ(rdp.envColorStack.top(), Tessera::ColorFloat());
    EXPECT_EQ(rdp.otherMode, Tessera::OtherMode());
    EXPECT_EQ(rdp.convertK[5], 0);
    // 2048 x 2048 pixels.
    EXPECT_EQ(rdp.scissor().rect, Tessera::FixedPointRect(0, 0, 8192, 8192));
    EXPECT_EQ(rdp.scissor().mode, 0);
}

TEST(RDPState, ColoursDepthAndKeyBecomeTheirFloats) {
    Bench bench;
    RDP& rdp = *bench.state.rdp;
    // Both numbers come out as 0.25 because their scales differ: 64 is a quarter of 256, 8 a
    // quarter of 32. The colour is packed with red in the highest byte, so 0x33 becomes an alpha
    // of 51 / 255.
    rdp.setPrimColor(64, 8, 0xFF800033);
    EXPECT_EQ(rdp.primColorStack.top(), (Tessera::ColorFloat{1.0f, 128.0f / 255.0f, 0.0f, 51.0f / 255.0f}));
    EXPECT_EQ(rdp.primLODStack.top().fraction, 0.25f);
    EXPECT_EQ(rdp.primLODStack.top().minimumLevel, 0.25f);
    // z keeps 15 bits; each factor is the nearest single-precision value.
    rdp.setPrimDepth(0xFFFF, 0x8000);
    // The top bit of 0xFFFF is dropped, leaving 32767, while the second value keeps all 16 bits.
    // The expected values multiply by a rounded reciprocal, since a plain division could differ in
    // the last bit and the comparison is exact.
    EXPECT_EQ(rdp.primDepth[0], 32767.0f * (1.0f / 32767.0f));
    EXPECT_EQ(rdp.primDepth[1], 32768.0f * (1.0f / 65535.0f));
    // Each group of three starts with centre and scale, both divided by 255; green's group comes
    // before blue's in the second call.
    rdp.setKeyR(255, 51, 4095);
    rdp.setKeyGB(0, 255, 1, 102, 0, 2);
    EXPECT_EQ(rdp.keyCenter[0], 1.0f);
    EXPECT_EQ(rdp.keyScale[0], 51.0f / 255.0f);
    EXPECT_EQ(rdp.keyCenter[1], 0.0f);
    EXPECT_EQ(rdp.keyScale[1], 1.0f);
    EXPECT_EQ(rdp.keyCenter[2], 102.0f / 255.0f);
    // Convert values are kept as received, not sign-extended.
    rdp.setConvert(0x1FF, 0x100, 0, 1, 2, 3);
    // As a signed nine-bit number 0x1FF would be -1, but it has to stay 511 here.
    EXPECT_EQ(rdp.convertK[0], 0x1FF);
    EXPECT_EQ(rdp.convertK[1], 0x100);
    rdp.setFillColor(0xFFFEFFFE);
    EXPECT_EQ(rdp.fillColorStack.top(), 0xFFFEFFFEu);
    rdp.setExtendedFlag0(true);
    rdp.setExtendedFlags12(2);
    rdp.setExtendedFlag3(true);
    // Flag 0 is bit 0, the two-bit value 2 lands in bits 1 and 2 as 4, and flag 3 is bit 3: 1 + 4
    // + 8 = 0xD.
    EXPECT_EQ(rdp.extendedFlags, 0xDu);
    rdp.setExtendedFlags12(1);
    rdp.setExtendedFlag0(false);
    // The new two-bit value replaces the old one and is not merged with it: 1 gives 2, flag 0 is
    // gone and flag 3 stays, so 2 + 8 = 0xA.
    EXPECT_EQ(rdp.extendedFlags, 0xAu);
}

} // namespace
} // namespace rdp_state_test
