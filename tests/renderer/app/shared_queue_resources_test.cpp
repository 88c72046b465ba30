/*
 * Checks the record through which the host, the present thread and the workload thread share the
 * configuration and the swap chain's size and rate. The cases cover its starting state, the flag
 * raised by a new size, the hand-over of a configuration and reads during writes. After a setter
 * has run, fields are read directly under configMutex, and the lock is released before the next
 * setter is called.
 */
#include "app/shared_queue_resources.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace shared_queue_resources_test {
namespace {

using Tessera::SharedQueueResources;

TEST(SharedQueueResources, FreshRecordAsksForATargetReset) {
    SharedQueueResources shared;
    EXPECT_TRUE(shared.newConfig);
    EXPECT_TRUE(shared.discardTargets);
    EXPECT_FALSE(shared.configApplied);
    EXPECT_FALSE(shared.swapChainSizeChanged);
    EXPECT_EQ(shared.resolutionScale[0], 1.0f);
    EXPECT_EQ(shared.resolutionScale[1], 1.0f);
    EXPECT_EQ(shared.interpolationRecordIndex, 0u);
    for (const Tessera::InterpolationRecord& record : shared.interpolationRecords) {
        EXPECT_EQ(record.presented + record.rendered + record.total, 0u);
        EXPECT_FALSE(record.done);
    }
}

TEST(SharedQueueResources, SwapChainSizeChangeIsRaisedOnlyWhenTheSizeDiffers) {
    SharedQueueResources shared;
    struct Step {
        uint32_t width, height;
        bool raised;
    };
    // A change of height alone (720 to 721) and of width alone (1280 to 1920) must each raise the
    // flag; a repeated size must not.
    const Step steps[] = {{1280, 720, true}, {1280, 720, false}, {1280, 721, true}, {1920, 721, true}, {1920, 721, false}};
    for (const Step& step : steps) {
        shared.setSwapChainSize(step.width, step.height);
        std::lock_guard<std::mutex> lock(shared.configMutex);
        EXPECT_EQ(shared.swapChainSizeChanged, step.raised) << step.width << "x" << step.height;
        // The workload thread consumes the flag.
        shared.swapChainSizeChanged = false;
    }
    shared.setSwapChainRate(144);
    const SharedQueueResources::SwapChainFacts facts = shared.swapChainFacts();
    // Setting the rate leaves the last size of the steps in place.
    EXPECT_EQ(facts.width, 1920u);
    EXPECT_EQ(facts.height, 721u);
    EXPECT_EQ(facts.rate, 144u);
}

TEST(SharedQueueResources, HandOverCopiesTheConfigurationAndRaisesTheFlags) {
    SharedQueueResources shared;
    {
        std::lock_guard<std::mutex> lock(shared.configMutex);
        // Both flags are set opposite to what the hand-over should leave, so the checks cannot
        // pass on old values.
        shared.newConfig = false;
        shared.configApplied = true;
    }
    Tessera::UserConfiguration config;
    config.refreshRateTarget = 120;
    config.antialiasing = Tessera::UserConfiguration::Antialiasing::MSAA4X;
    // A fresh record has discardTargets set, so the pass with false shows that it is overwritten
    // and the pass with true that it is raised again.
    for (bool discard : {false, true}) {
        shared.handOverUserConfig(config, discard);
        std::lock_guard<std::mutex> lock(shared.configMutex);
        EXPECT_TRUE(shared.newConfig);
        EXPECT_EQ(shared.discardTargets, discard);
        EXPECT_FALSE(shared.configApplied);
        EXPECT_EQ(shared.userConfig.refreshRateTarget, 120);
        EXPECT_EQ(shared.userConfig.antialiasing, Tessera::UserConfiguration::Antialiasing::MSAA4X);
        // Set again so that the second pass can see it cleared.
        shared.configApplied = true;
    }
}

// The host and the present thread at once; run under ThreadSanitizer too.
TEST(SharedQueueResources, SwapChainFactsAreReadWhileThePresentThreadWritesThem) {
    SharedQueueResources shared;
    std::thread present([&] {
        for (uint32_t i = 1; i <= 5000; i++) {
            shared.setSwapChainSize(i, i * 2);
            shared.setSwapChainRate(i);
        }
    });
    for (int i = 0; i < 5000; i++) {
        const SharedQueueResources::SwapChainFacts facts = shared.swapChainFacts();
        // The writer keeps the height at twice the width, so a read that mixed two writes, such as
        // width 7 with height 12, would fail here.
        ASSERT_EQ(facts.height, facts.width * 2);
    }
    // Joined before the last read, so the rate is that of the final pass.
    present.join();
    EXPECT_EQ(shared.swapChainFacts().rate, 5000u);
}

} // namespace
} // namespace shared_queue_resources_test
