// The emulation state's construction, set-up, multisampling changes and its services for the
// command handlers.
#include <gtest/gtest.h>

#include "emulation_harness.hpp"

namespace emulation_state_test {
namespace {

using harness::Bench;
using Tessera::EmulationState;
using Tessera::UserConfiguration;

// The bench has already run setup and set the GBI, so the values checked are those that remain
// after both, not just those of the bare constructor.
TEST(EmulationState, ConstructionMarksEveryAttributeAndResetsTheDrawCall) {
    Bench bench;
    const EmulationState& state = bench.state;
    // The expected mask has the low 28 bits set and the top four clear.
    EXPECT_EQ(state.drawAttributeChanges.mask, 0x0FFFFFFFu);
    EXPECT_TRUE(state.drawCall.rect.isNull());
    EXPECT_TRUE(state.drawCall.scissor.isNull());
    EXPECT_EQ(state.drawCall.rectLeftOrigin, 2048);
    EXPECT_EQ(state.drawCall.scissorRightOrigin, 2048);
    // The start lies above the end, so the range holds no transform yet.
    EXPECT_EQ(state.drawCall.worldTransformStart, 0xFFFF);
    EXPECT_EQ(state.drawCall.worldTransformEnd, 0);
    EXPECT_EQ(state.drawCall.triangleCount, 0u);
    EXPECT_TRUE(state.checkRDRAMPending);
    EXPECT_EQ(state.sunLightIntensity, 1.5f);
    EXPECT_EQ(state.sunLightDistance, 25000.0f);
    EXPECT_EQ(state.rspLightDiffuseMix, 1.0f);
    EXPECT_EQ(state.interpolationWrap.x, 8092.0f);
    EXPECT_EQ(state.refreshRate, 0xFFFF);
    EXPECT_EQ(state.renderToRAM, -1);
    EXPECT_EQ(state.ditherNoiseStrength, 1.0f);
    EXPECT_FALSE(state.rdramDirectAddressing);
    EXPECT_EQ(state.drawCallTag.tag, nullptr);
    ASSERT_NE(state.rsp, nullptr);
    ASSERT_NE(state.rdp, nullptr);
    // The RSP points back to the state that owns it, so the state must not move in memory.
    EXPECT_EQ(state.rsp->state, &bench.state);
}

TEST(EmulationState, SetupCreatesItsObjectsAndAppliesMultisampling) {
    Bench bench;
    // The whole log is compared, so an extra, missing or reordered call fails the test. The eight
    // objects come first; the multisampling pattern and precision are applied only after the
    // target manager exists.
    const std::vector<std::string> expected = {"create dumper",      "create framebuffers",    "create pool",
                                               "create targets",     "create light estimator", "create processor",
                                               "create renderer",    "create cache",           "pattern 1 fixed",
                                               "targets.setMultisampling 1", "targets.setHighPrecision 0"};
    EXPECT_EQ(bench.log.calls, expected);
    EXPECT_NE(bench.state.framebufferRenderer, nullptr);
    EXPECT_NE(bench.state.renderFramebufferCache, nullptr);
    EXPECT_NE(bench.state.rspProcessor, nullptr);
    EXPECT_EQ(bench.state.sampleCountLog2, 0u);

    // Set up again: only the three GPU objects are replaced.
    bench.log.calls.clear();
    // Changed between the two set-ups to show that the precision is asked for again and not
    // remembered. The manager that receives it is the first one, since "create targets" is missing
    // from the second log.
    bench.factory.highPrecision = true;
    bench.state.setup(bench.external);
    EXPECT_EQ(bench.log.calls, (std::vector<std::string>{"create processor", "create renderer", "create cache", "pattern 1 fixed",
                                                         "targets.setMultisampling 1", "targets.setHighPrecision 1"}));
}

TEST(EmulationState, SampleCountLog2FollowsTheAntialiasing) {
    struct Case {
        UserConfiguration::Antialiasing antialiasing;
        uint32_t samples, log2;
    };
    // The sample count is two to the power of log2, for example 8 samples and 3. The last row
    // casts the number 7 to the enumeration and expects the same single sample as None.
    const Case cases[] = {{UserConfiguration::Antialiasing::None, 1, 0},
                          {UserConfiguration::Antialiasing::MSAA2X, 2, 1},
                          {UserConfiguration::Antialiasing::MSAA4X, 4, 2},
                          {UserConfiguration::Antialiasing::MSAA8X, 8, 3},
                          {UserConfiguration::Antialiasing(7), 1, 0}};
    for (const Case& c : cases) {
        // A fresh bench per case keeps one setting from leaking into the next. Its constructor has
        // already set up once with the default antialiasing, so the second setup below is what
        // picks up the new value.
        Bench bench;
        bench.userConfig.antialiasing = c.antialiasing;
        EXPECT_EQ(bench.userConfig.msaaSampleCount(), c.samples);
        bench.state.setup(bench.external);
        EXPECT_EQ(bench.state.sampleCountLog2, c.log2) << c.samples;
        EXPECT_EQ(bench.factory.targets->samples.sampleCount, c.samples);
    }
}

TEST(EmulationState, RepeatedMultisamplingChangesLeaveNoTargetBehind) {
    Bench bench;
    bench.userConfig.antialiasing = UserConfiguration::Antialiasing::MSAA4X;
    for (int round = 0; round < 2; round++) {
        // The target is put in by hand, as the bench itself creates none. Making a new one in each
        // round shows that the second change, with the same sample count, still goes through all
        // the steps.
        bench.state.dummyDepthTarget = std::make_unique<harness::FakeRenderTarget>(bench.log);
        bench.log.calls.clear();
        bench.state.updateMultisampling();
        // The order is the point: the framebuffer cache is emptied before the targets are
        // destroyed, and the new sample count is set only after that. The dummy depth target goes
        // next, and the renderer's own dummies last.
        EXPECT_EQ(bench.log.calls, (std::vector<std::string>{"pattern 4 fixed", "cache.clear", "targets.destroyAll",
                                                             "targets.setMultisampling 4", "target.destroyed",
                                                             "renderer.releaseDummyTargets"}))
            << round;
        EXPECT_EQ(bench.state.dummyDepthTarget, nullptr);
        EXPECT_EQ(bench.state.sampleCountLog2, 2u);
    }
    // The same sequence runs once more without a dummy depth target, so the six entries from above
    // become five: "target.destroyed" drops out.
    bench.log.calls.clear();
    bench.state.updateMultisampling();
    EXPECT_EQ(bench.log.calls.size(), 5u); // no dummy target to release this time
}

TEST(EmulationState, InterruptsRaiseTheirBitBeforeTheCheck) {
    Bench bench;
    // Both variables are static so that the lambda below can use them without a capture; only a
    // lambda without captures converts to a plain function pointer.
    static uint32_t* reg = nullptr;
    static uint32_t seenAtCheck = 0;
    reg = &bench.miRegister;
    // Takes the place of the bench's counter and copies the register at the moment of the check. A
    // bit raised only after the check would be missing from the copy.
    bench.state.checkInterrupts = [] { seenAtCheck = *reg; };
    bench.state.spInterrupt();
    EXPECT_EQ(seenAtCheck, 0x01u);
    bench.state.dpInterrupt();
    // 0x21 is 0x20 | 0x01: the second interrupt adds its bit, and the first one is still set
    // because nothing here has cleared it.
    EXPECT_EQ(seenAtCheck, 0x21u);
}

TEST(EmulationState, ExtendedSettersAndTheirFrameReset) {
    Bench bench;
    EmulationState& state = bench.state;
    // The low 16 bits are read as a signed number with two fraction bits: 0xFFFC is -4, and -4 / 4
    // = -1.0, while 8 / 4 = 2.0.
    state.setInterpolationWrap(0xFFFC, 8);
    EXPECT_EQ(state.interpolationWrap.x, -1.0f);
    EXPECT_EQ(state.interpolationWrap.y, 2.0f);
    EXPECT_EQ(state.interpolationWrap.tail[0], 0u);
    // The upper halves must be ignored: 0x12340010 leaves 0x0010, which is 16 / 4 = 4.0, and
    // 0xFFFF0000 leaves 0.
    state.setInterpolationWrap(0x12340010, 0xFFFF0000);
    EXPECT_EQ(state.interpolationWrap.x, 4.0f);
    EXPECT_EQ(state.interpolationWrap.y, 0.0f);
    // Zero is a value in its own right here, distinct from the -1 that the reset restores.
    state.setRenderToRAM(0);
    EXPECT_EQ(state.renderToRAM, 0);
    // These three values differ from the defaults, so the checks after the reset would fail if it
    // skipped one of them.
    state.setRefreshRate(20);
    state.setDitherNoiseStrength(0.5f);
    state.setRDRAMDirectAddressing(true);
    state.resetExtendedState();
    EXPECT_EQ(state.interpolationWrap.x, 8092.0f);
    EXPECT_EQ(state.interpolationWrap.y, 8092.0f);
    EXPECT_EQ(state.renderToRAM, -1);
    EXPECT_EQ(state.refreshRate, 0xFFFF);
    EXPECT_EQ(state.ditherNoiseStrength, 1.0f);
    EXPECT_FALSE(state.rdramDirectAddressing);
}

TEST(EmulationState, TaggedRangesOpenOnceAndCloseOnlyWithDrawCalls) {
    Bench bench;
    EmulationState& state = bench.state;
    // Only the addresses serve as tags; the integers themselves are not read.
    int tagA = 0, tagB = 0, tagC = 0;
    bench.workload().fbPairs[0].addProjection(0, 3);
    // The draw before the range is closed when it opens; the same tag again closes nothing.
    bench.pendTriangles(1);
    // One draw is pending and belongs before the range, so opening it raises the count from 0 to
    // 1. The range therefore starts at draw call index 1.
    state.beginTaggedRange(&tagA);
    EXPECT_EQ(bench.flushes(), 1u);
    // This draw belongs to the open range. Repeating the same tag must leave it pending, so the
    // count stays at 1 until the range ends.
    bench.pendTriangles(1);
    state.beginTaggedRange(&tagA);
    EXPECT_EQ(bench.flushes(), 1u);
    // Closing the range closes the draw inside it, which the range then holds.
    state.endTaggedRange();
    EXPECT_EQ(bench.flushes(), 2u);
    ASSERT_EQ(bench.workload().taggedDrawCallRanges.size(), 1u);
    EXPECT_EQ(bench.workload().taggedDrawCallRanges[0].tag, &tagA);
    EXPECT_EQ(bench.workload().taggedDrawCallRanges[0].drawCallIndex, 1u);
    EXPECT_EQ(bench.workload().taggedDrawCallRanges[0].drawCallCount, 1u);
    EXPECT_EQ(state.drawCallTag.tag, nullptr);
    bench.pendTriangles(1);
    state.endTaggedRange(); // nothing open: no flush
    EXPECT_EQ(bench.flushes(), 2u);
    // The pending triangles are dropped first; otherwise opening the next range would close them
    // as a draw.
    bench.pendTriangles(0);
    // A range without draw calls is not kept.
    state.beginTaggedRange(&tagC);
    state.endTaggedRange();
    EXPECT_EQ(bench.workload().taggedDrawCallRanges.size(), 1u);
    // Emptied so that the next range is again the only entry and can be checked at index 0.
    bench.workload().taggedDrawCallRanges.clear();

    state.beginTaggedRange(&tagB);
    state.drawCallTag.drawCallCount = 2; // as the flush counts draw calls into the range
    state.drawCallTag.drawCallIndex = 5;
    state.endTaggedRange();
    ASSERT_EQ(bench.workload().taggedDrawCallRanges.size(), 1u);
    EXPECT_EQ(bench.workload().taggedDrawCallRanges[0].tag, &tagB);
    EXPECT_EQ(bench.workload().taggedDrawCallRanges[0].drawCallCount, 2u);
}

TEST(EmulationState, GuestRecordsAreReachedOnlyInsideGuestMemory) {
    Bench bench;
    EmulationState& state = bench.state;
    EXPECT_EQ(state.fromRDRAM(0x1000, 64), harness::guestMemory() + 0x1000);
    // The last 64 bytes just fit, as the record ends exactly at the window's end. Starting one
    // byte later, as in the next check, goes past it and gives null.
    EXPECT_NE(state.fromRDRAM(Tessera::RDRAMWindowSize - 64, 64), nullptr);
    EXPECT_EQ(state.fromRDRAM(Tessera::RDRAMWindowSize - 63, 64), nullptr);
    // In 32 bits 0xFFFFFFF0 + 64 wraps around to 0x30, which looks like a small address. The
    // bounds check has to reject it all the same.
    EXPECT_EQ(state.fromRDRAM(0xFFFFFFF0u, 64), nullptr);
    // An empty record may start right at the end. The pointer is one past the last byte, so it can
    // be compared but not read.
    EXPECT_EQ(state.fromRDRAM(Tessera::RDRAMWindowSize, 0), harness::guestMemory() + Tessera::RDRAMWindowSize);
}

TEST(FileFilter, WellFormedTextOnly) {
    const auto filter = Tessera::FileFilter::make("TSZ Files", "tsz");
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(filter->name, u"TSZ Files");
    EXPECT_EQ(filter->pattern, u"tsz");
    // The bytes C3 A9 are the UTF-8 form of U+00E9, so two input bytes become one UTF-16 unit.
    EXPECT_EQ(Tessera::FileFilter::make("caf\xC3\xA9", "*")->name, u"caf\u00E9");
    // C3 announces a two-byte character, but 28 is not a continuation byte, which would lie
    // between 80 and BF. The whole filter is refused, with no replacement character put in.
    EXPECT_FALSE(Tessera::FileFilter::make("bad \xC3\x28", "tsz").has_value());
    // ED A0 80 would decode to the surrogate U+D800, which UTF-8 does not allow. Here the name is
    // fine and the pattern is bad, so both texts are checked.
    EXPECT_FALSE(Tessera::FileFilter::make("Packs", "\xED\xA0\x80").has_value());
}

} // namespace
} // namespace emulation_state_test
