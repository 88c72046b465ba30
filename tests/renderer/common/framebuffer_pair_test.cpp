/*
 * Checks how draw calls are gathered into a framebuffer pair and its projections, and how light
 * records are reduced to one estimated light. A draw call goes into the pair's last projection and
 * at the same time updates the pair's summary: depth use, fill rectangles only, dither counts.
 * Both pair and projection are cleared and refilled for each frame, so several tests check that
 * clearing resets the contents but keeps the storage. The light tests feed raw records to an
 * accumulator that merges them by direction, then ask it for the heaviest one placed at a given
 * distance.
 */
#include "common/framebuffer_pair.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace framebuffer_pair_test {
namespace {

using Tessera::DrawCall;
using Tessera::EstimatedLight;
using Tessera::FixedPointRect;
using Tessera::FramebufferOperation;
using Tessera::FramebufferPair;
using Tessera::LightAccumulator;
using Tessera::LightRecordBytes;
using Tessera::Projection;

// The cycle type sits in bits 20 and 21 of otherModeH: 0 is one-cycle, 0x100000 two-cycle,
// 0x200000 copy and 0x300000 fill. Force blend is a bit of the other word, otherModeL.
constexpr uint32_t FillCycle = 0x300000;
constexpr uint32_t TwoCycle = 0x100000;
constexpr uint32_t ForceBlend = 1u << 14;

// The default scissor is the null rectangle, which a projection leaves out of its scissor union.
DrawCall drawCall(uint32_t otherModeL, uint32_t otherModeH, FixedPointRect scissor = FixedPointRect()) {
    DrawCall call;
    call.otherModeL = otherModeL;
    call.otherModeH = otherModeH;
    call.scissor = scissor;
    return call;
}

// Builds a record as it looks after reading: unsigned colour bytes, where 255 becomes 1.0, and
// signed direction bytes, where 127 becomes 1.0.
LightRecordBytes light(uint8_t r, uint8_t g, uint8_t b, int8_t x, int8_t y, int8_t z, uint8_t pointLight = 0) {
    LightRecordBytes bytes;
    bytes.color[0] = r;
    bytes.color[1] = g;
    bytes.color[2] = b;
    bytes.direction[0] = x;
    bytes.direction[1] = y;
    bytes.direction[2] = z;
    bytes.pointLight = pointLight;
    return bytes;
}

// Clearing splits the fields in two: image address, width and colorSync describe the target and
// survive, while whatever the draws and operations added goes.
TEST(FramebufferPair, ClearResetsPerFrameFieldsAndKeepsTheImages) {
    FramebufferPair pair;
    pair.colorAddress = 0x100000;
    pair.colorWidth = 320;
    pair.colorSync = 1;
    pair.addProjection(2, 1);
    pair.addDrawCall(drawCall(0x30, 0xC0));
    pair.discardAddresses.push_back(4);
    pair.startOperations.push_back(FramebufferOperation::makeWriteChanges(4, 1));
    pair.flushReason = 3;
    pair.pairFlags = 1;
    // Taken before the clear and compared after it: the projection records stay allocated, so the
    // next frame can refill them without allocating.
    const size_t capacity = pair.projections.capacity();
    pair.clear();
    EXPECT_EQ(pair.colorAddress, 0x100000u);
    EXPECT_EQ(pair.colorWidth, 320);
    EXPECT_EQ(pair.colorSync, 1);
    EXPECT_EQ(pair.projectionCount, 0u);
    EXPECT_EQ(pair.drawCallCount, 0u);
    EXPECT_EQ(pair.depthRead | pair.depthWrite | pair.syncRequired | pair.pairFlags, 0);
    // The flag starts at 1 and is dropped by the first draw that is not a fill rectangle, so a
    // cleared pair reports 1 although it has no draws.
    EXPECT_EQ(pair.fillRectanglesOnly, 1);
    EXPECT_EQ(pair.flushReason, 0u);
    for (uint32_t count : pair.ditherCounts) EXPECT_EQ(count, 0u);
    EXPECT_TRUE(pair.discardAddresses.empty() && pair.startOperations.empty() && pair.endOperations.empty());
    EXPECT_TRUE(pair.isEmpty());
    EXPECT_EQ(pair.projections.capacity(), capacity);
}

// Each case feeds its steps to a fresh pair and compares the summary. Depth bits 0x10 (compare)
// and 0x20 (update) of otherModeL set depthRead and depthWrite, but only in one-cycle and
// two-cycle mode.
TEST(FramebufferPair, AddDrawCallSummarisesDepthFillRectanglesAndDitherModes) {
    struct Step {
        // In these cases type 3 holds rectangles, while 1 and 4 hold triangles. A fill-cycle draw
        // of type 4 therefore clears fillRectanglesOnly.
        uint32_t projectionType;
        uint32_t otherModeL;
        uint32_t otherModeH;
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
        uint8_t depthRead, depthWrite, fillRectanglesOnly;
        // Indexed by bits 6 and 7 of otherModeH: 0x40 counts in slot 1, 0x80 in slot 2 and 0xC0 in
        // slot 3, where fill and copy draws go too. The last case has one 0x40, one 0x80 and two
        // 0xC0, giving {0, 1, 1, 2}.
        uint32_t ditherCounts[4];
    };
    const Case cases[] = {
        // Fill and copy draws never dither, so they count as undithered whatever dither the mode
        // names (the scene's, left set).
        {"one fill rectangle", {{3, 0, FillCycle}}, 0, 0, 1, {0, 0, 0, 1}},
        {"fill rectangles then a copy rectangle", {{3, 0, FillCycle}, {3, 0, 0x200000}}, 0, 0, 0, {0, 0, 0, 2}},
        {"a fill-cycle triangle", {{4, 0, FillCycle}}, 0, 0, 0, {0, 0, 0, 1}},
        {"a fill and a copy rectangle naming Bayer and noise dither", {{3, 0, 0x40 | FillCycle}, {3, 0, 0x80 | 0x200000}}, 0, 0, 0,
         {0, 0, 0, 2}},
        {"depth compare only", {{1, 0x10, 0}}, 1, 0, 0, {1, 0, 0, 0}},
        {"depth update only", {{1, 0x20, 0}}, 0, 1, 0, {1, 0, 0, 0}},
        // Fill and copy modes touch no depth whatever the render mode's depth bits say (a depth
        // clear fills the depth image with the scene's mode still set).
        {"a depth clear: fill rectangles with the depth bits set", {{3, 0x30, FillCycle}}, 0, 0, 1, {0, 0, 0, 1}},
        {"a copy rectangle with the depth bits set", {{3, 0x30, 0x200000}}, 0, 0, 0, {0, 0, 0, 1}},
        {"a depth clear, then a depth-compared triangle", {{3, 0x30, FillCycle}, {1, 0x10, 0}}, 1, 0, 0, {1, 0, 0, 1}},
        {"dither modes are counted, not cycle types",
         {{1, 0x30, 0x40 | TwoCycle}, {1, 0, 0x80}, {1, 0, 0xC0 | FillCycle}, {1, 0, 0xC0}},
         1, 1, 0, {0, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FramebufferPair pair;
        pair.clear();
        for (const Step& step : c.steps) {
            // A draw call needs a projection to go into. A new one is opened only when the index
            // or type differs from the last, so consecutive draws of one kind share it.
            if (!pair.matchesLastProjection(0, step.projectionType)) pair.addProjection(0, step.projectionType);
            pair.addDrawCall(drawCall(step.otherModeL, step.otherModeH));
        }
        EXPECT_EQ(pair.drawCallCount, c.steps.size());
        EXPECT_EQ(pair.depthRead, c.depthRead);
        EXPECT_EQ(pair.depthWrite, c.depthWrite);
        EXPECT_EQ(pair.fillRectanglesOnly, c.fillRectanglesOnly);
        for (int k = 0; k < 4; k++) EXPECT_EQ(pair.ditherCounts[k], c.ditherCounts[k]) << "mode " << k;
        EXPECT_FALSE(pair.isEmpty());
    }
}

// addProjection returns the index of the new record, and matchesLastProjection compares both
// transform index and type, with the newest record only.
TEST(FramebufferPair, DrawCallsGoToTheLastProjectionAndProjectionsAreReusedCleared) {
    FramebufferPair pair;
    pair.clear();
    EXPECT_FALSE(pair.matchesLastProjection(0, 0)) << "no projection yet";
    EXPECT_EQ(pair.addProjection(5, 1), 0u);
    pair.addDrawCall(drawCall(0, 0));
    EXPECT_TRUE(pair.matchesLastProjection(5, 1));
    EXPECT_FALSE(pair.matchesLastProjection(5, 2));
    EXPECT_FALSE(pair.matchesLastProjection(4, 1));
    EXPECT_EQ(pair.addProjection(0, 3), 1u);
    DrawCall second = drawCall(0, 0);
    // Marks the second projection's draws, so the check below shows that they landed there and not
    // in the first.
    second.instanceIndex = 7;
    pair.addDrawCall(second);
    pair.addDrawCall(second);
    EXPECT_EQ(pair.projections[0].drawCallCount, 1u);
    EXPECT_EQ(pair.projections[1].drawCallCount, 2u);
    EXPECT_EQ(pair.projections[1].drawCalls[1].instanceIndex, 7u);

    // A new frame reuses the projection records, which come back cleared.
    pair.clear();
    // The index starts again at 0 and the old record is used once more. Its draw calls and scissor
    // must be gone, or the last frame's draws would show up in this one.
    EXPECT_EQ(pair.addProjection(9, 2), 0u);
    const Projection& reused = pair.projections[0];
    EXPECT_EQ(reused.drawCallCount, 0u);
    EXPECT_EQ(reused.type, 2u);
    EXPECT_EQ(reused.transformIndex, 9u);
    EXPECT_TRUE(reused.scissorRect.isNull());
}

TEST(FramebufferPair, IsEmptyCountsOperationsAsWork) {
    FramebufferPair pair;
    pair.clear();
    EXPECT_TRUE(pair.isEmpty());
    pair.startOperations.push_back(FramebufferOperation::makeWriteChanges(0, 0));
    EXPECT_FALSE(pair.isEmpty()) << "a start operation alone";
    // Drops the start operation, so that the next check rests on the end operation alone.
    pair.clear();
    pair.endOperations.push_back(FramebufferOperation::makeWriteChanges(0, 0));
    EXPECT_FALSE(pair.isEmpty()) << "an end operation alone";
}

// A pass is irregular when its single draw is a rectangle that fades what is already in the image
// towards the blend colour. The cases vary one condition at a time: cycle type, force blend, the
// blender fields, the projection type and the number of draws.
TEST(FramebufferPair, IsRegularPassIsFalseOnlyForALoneBlendColourRectangle) {
    constexpr uint32_t FirstCycleFade = 0x0C840000;  // A 0, M blend colour, B memory alpha
    // The same three fields for the second cycle, each two bits lower: 0x0C840000 >> 2 is
    // 0x03210000. These count only in two-cycle mode and only with force blend, whereas a
    // first-cycle fade in two-cycle mode needs no force blend.
    constexpr uint32_t SecondCycleFade = 0x03210000;
    struct Case {
        const char* label;
        uint32_t projectionType;
        int drawCalls;
        uint32_t otherModeL;
        uint32_t otherModeH;
        bool regular;
    };
    const Case cases[] = {
        {"one-cycle forced fade rectangle", 3, 1, FirstCycleFade | ForceBlend, 0, false},
        {"fade rectangle without force blend", 3, 1, FirstCycleFade, 0, true},
        {"two-cycle fade in the first cycle without force blend", 3, 1, FirstCycleFade, TwoCycle, false},
        {"two-cycle fade in the second cycle", 3, 1, SecondCycleFade | ForceBlend, TwoCycle, false},
        {"second-cycle fade in one-cycle mode", 3, 1, SecondCycleFade | ForceBlend, 0, true},
        {"second-cycle fade in two-cycle mode without force blend", 3, 1, SecondCycleFade, TwoCycle, true},
        {"fade in fill cycle", 3, 1, FirstCycleFade | ForceBlend, FillCycle, true},
        {"fade in copy cycle", 3, 1, FirstCycleFade | ForceBlend, 0x200000, true},
        {"fade with other fields set", 3, 1, FirstCycleFade | ForceBlend | 0xF0330000, 0, false},
        {"fade triangle", 4, 1, FirstCycleFade | ForceBlend, 0, true},
        {"two fade rectangles", 3, 2, FirstCycleFade | ForceBlend, 0, true},
        {"opaque rectangle", 3, 1, ForceBlend, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FramebufferPair pair;
        pair.clear();
        pair.addProjection(0, c.projectionType);
        for (int k = 0; k < c.drawCalls; k++) pair.addDrawCall(drawCall(c.otherModeL, c.otherModeH));
        EXPECT_EQ(pair.isRegularPass(), c.regular);
    }
    // An empty projection ahead of the fade does not make the pass regular: what counts is the
    // pair's one draw call, wherever its projection stands.
    FramebufferPair lead;
    lead.clear();
    lead.addProjection(1, 1);
    lead.addProjection(0, 3);
    lead.addDrawCall(drawCall(FirstCycleFade | ForceBlend, 0));
    EXPECT_FALSE(lead.isRegularPass()) << "the fade's projection need not be the first";
}

TEST(Projection, ScissorIsTheUnionOfTheDrawCallsNonNullScissors) {
    Projection projection;
    projection.clear();
    projection.addDrawCall(drawCall(0, 0));
    projection.addDrawCall(drawCall(0, 0));
    EXPECT_TRUE(projection.scissorRect.isNull()) << "two null scissors";
    projection.addDrawCall(drawCall(0, 0, FixedPointRect(40, 8, 400, 200)));
    projection.addDrawCall(drawCall(0, 0, FixedPointRect(0, 20, 100, 960)));
    // The union takes the smallest left and top and the largest right and bottom: left is min(40,
    // 0), top min(8, 20), right max(400, 100), bottom max(200, 960). The two null scissors must
    // not take part, or they would pull the edges towards their own.
    EXPECT_EQ(projection.scissorRect, FixedPointRect(0, 8, 400, 960));
    EXPECT_EQ(projection.drawCallCount, 4u);
}

TEST(Projection, AddLightCopiesTheWholeRecordAndKeepsStorageAcrossClears) {
    Projection projection;
    projection.clear();
    EstimatedLight light = LightAccumulator().estimate(2.0f, 10.0f);
    // The light changes after each copy, ending with position (1, 2, 3), so the third record
    // equals it only if every call stored its own copy. The byte comparison also covers fields not
    // named here.
    for (int k = 0; k < 3; k++) {
        light.position[k] = float(k + 1);
        projection.addLight(light);
    }
    EXPECT_EQ(projection.lightCount, 3u);
    EXPECT_EQ(std::memcmp(&projection.lights[2], &light, sizeof(light)), 0);
    const size_t capacity = projection.lights.capacity();
    projection.clear();
    EXPECT_EQ(projection.lightCount, 0u);
    EXPECT_EQ(projection.lights.capacity(), capacity);
}

// Lights with equal directions share one entry. A light weighs the sum of its channels, so red and
// green weigh 1 each and white weighs 3, and the entry adds up both the weighted colours and the
// weights.
TEST(LightAccumulator, DirectionalLightsOfOneDirectionAreSummedByColourWeight) {
    LightAccumulator accumulator;
    accumulator.addDirectional(light(255, 0, 0, 0, 127, 0), false);
    accumulator.addDirectional(light(0, 255, 0, 0, 127, 0), false);
    ASSERT_EQ(accumulator.directional.size(), 1u);
    const LightAccumulator::Directional& entry = accumulator.directional[0];
    EXPECT_EQ(entry.colorSum.x, 1.0f);
    EXPECT_EQ(entry.colorSum.y, 1.0f);
    EXPECT_EQ(entry.colorSum.z, 0.0f);
    EXPECT_EQ(entry.weightSum, 2.0f);
    EXPECT_EQ(entry.direction.y, 1.0f);

    // The second argument says whether point lights are skipped; the same record is then added
    // with it off and opens a new entry, as its direction differs.
    accumulator.addDirectional(light(255, 255, 255, 127, 0, 0, 1), true);
    EXPECT_EQ(accumulator.directional.size(), 1u) << "point light skipped";
    accumulator.addDirectional(light(255, 255, 255, 127, 0, 0, 1), false);
    EXPECT_EQ(accumulator.directional.size(), 2u) << "point light taken when not skipped";
    EXPECT_EQ(accumulator.directional[1].weightSum, 3.0f);

    accumulator.addAmbient(light(51, 102, 255, 0, 0, 0));
    accumulator.addAmbient(light(51, 0, 0, 0, 0, 0));
    // Ambient colours are added up, not averaged: 51 / 255 is 0.2, and two of them make 0.4.
    // Neither value is exact in binary, hence the tolerant comparison.
    EXPECT_FLOAT_EQ(accumulator.ambient.x, 0.4f);
    EXPECT_FLOAT_EQ(accumulator.ambient.y, 0.4f);
    EXPECT_FLOAT_EQ(accumulator.ambient.z, 1.0f);
    EXPECT_EQ(accumulator.ambientCount, 2u);

    accumulator.clear();
    EXPECT_TRUE(accumulator.directional.empty());
    EXPECT_EQ(accumulator.ambientCount, 0u);
    EXPECT_EQ(accumulator.ambient.x, 0.0f);
}

// Colour is read from bytes 0 to 2, the point light mark from byte 3 and the direction from bytes
// 8 to 10. The 99s in between must not show up anywhere, and 0x81 has to come out as -127, not
// 129.
TEST(LightAccumulator, RecordBytesAreReadAtTheGuestOffsets) {
    struct Record {
        uint8_t bytes[16];
        // The reader gets at a record through byte(k) alone, so any type offering it will do, such
        // as this plain array.
        uint8_t byte(uint32_t k) const { return bytes[k]; }
    };
    const Record record = {{10, 20, 30, 1, 99, 99, 99, 0, 0x81, 0x7F, 0x00, 0}};
    const LightRecordBytes bytes = Tessera::lightRecordBytes(record);
    EXPECT_EQ(bytes.color[0], 10);
    EXPECT_EQ(bytes.color[1], 20);
    EXPECT_EQ(bytes.color[2], 30);
    EXPECT_EQ(bytes.pointLight, 1);
    EXPECT_EQ(bytes.direction[0], -127);
    EXPECT_EQ(bytes.direction[1], 127);
    EXPECT_EQ(bytes.direction[2], 0);
}

// The winner is the entry with the largest weight sum, and its colour is the weighted sum divided
// by that weight. Yellow (weight 2) beats red (weight 1) and still comes out as (1, 1, 0).
TEST(LightAccumulator, EstimatePlacesTheHeaviestLightFarAway) {
    struct Case {
        const char* label;
        std::vector<LightRecordBytes> lights;
        // Direction before normalising, as the estimate reports it; only the position uses the
        // unit vector.
        float direction[3];
        float color[3];
    };
    const Case cases[] = {
        {"empty accumulator gives the default light", {}, {0.5f, 1.0f, 0.0f}, {0.8f, 0.7f, 0.6f}},
        {"a black light has no weight", {light(0, 0, 0, 127, 0, 0)}, {0.5f, 1.0f, 0.0f}, {0.8f, 0.7f, 0.6f}},
        {"the heaviest entry wins",
         {light(255, 0, 0, 127, 0, 0), light(255, 255, 0, 0, 0, 127)}, {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f}},
        {"the first entry wins a tie",
         {light(0, 255, 0, 0, 127, 0), light(255, 0, 0, 127, 0, 0)}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        // A light without direction cannot be normalised: the default direction with its own colour.
        {"a zero direction takes the default one", {light(255, 0, 0, 0, 0, 0)}, {0.5f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
    };
    const float intensity = 2.0f;
    const float distance = 1000.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LightAccumulator accumulator;
        for (const LightRecordBytes& l : c.lights) accumulator.addDirectional(l, false);
        const EstimatedLight e = accumulator.estimate(intensity, distance);
        const float length =
            std::sqrt(c.direction[0] * c.direction[0] + c.direction[1] * c.direction[1] + c.direction[2] * c.direction[2]);
        for (int k = 0; k < 3; k++) {
            EXPECT_TRUE(std::isfinite(e.position[k]));
            // For the default direction (0.5, 1, 0) the length is about 1.118, which puts the
            // light near (447.2, 894.4, 0) at distance 1000. The finiteness check above catches a
            // division by zero length, the case of a record without direction.
            EXPECT_FLOAT_EQ(e.position[k], c.direction[k] / length * distance);
            EXPECT_FLOAT_EQ(e.direction[k], c.direction[k]);
            EXPECT_FLOAT_EQ(e.diffuseColor[k], c.color[k] * intensity);
            // Specular is half of diffuse: the default red of 0.8 at intensity 2 gives 1.6 diffuse
            // and 0.8 specular.
            EXPECT_FLOAT_EQ(e.specularColor[k], c.color[k] * intensity * 0.5f);
        }
        uint32_t radiusBits;
        // The radius is compared by its bits, so a value that is merely close fails. This and the
        // fields after it are the same in all cases, whether a light won or the default was used.
        std::memcpy(&radiusBits, &e.attenuationRadius, sizeof(radiusBits));
        EXPECT_EQ(radiusBits, 0x51BA43B7u);
        EXPECT_FLOAT_EQ(e.pointRadius, 10.0f);
        EXPECT_EQ(e.unit[0], 1.0f);
        EXPECT_EQ(e.unit[1], 1.0f);
        EXPECT_EQ(e.tail[0], 0.0f);
        EXPECT_EQ(e.tail[1], 1.0f);
        EXPECT_EQ(e.flags[0], 0u);
        EXPECT_EQ(e.flags[1], 1u);
    }
}

} // namespace
} // namespace framebuffer_pair_test
