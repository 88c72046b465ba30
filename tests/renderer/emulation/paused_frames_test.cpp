// The paused debugger's screen update: it waits for both threads to finish the last ids and to
// leave their locked sections, stamps the last workload and present with new ids, the selection
// and the camera, sends both threads back to them, and tells whether the pause still holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulation/paused_frames.hpp"
#include "emulation_harness.hpp"

namespace {

// Holds the fields of a present that the update writes. They start at zero or false, so a slot
// that was not touched can be told from a stamped one.
struct FakePresent {
    uint64_t presentId = 0;
    uint64_t workloadId = 0;
    bool paused = false;
    bool skipInterpolation = false;
    uint32_t earlyAddress = 0;
    bool earlyPresent = false;
    Tessera::VI vi;
};

// One log is shared by both queues, so the order of calls across them is recorded, not just the
// order within each.
struct Calls {
    std::vector<std::string> log;
};

// repeatPausedFrame is called with this type, so the member names and signatures here are what it
// relies on. The waits and syncs just log and return; no thread runs in this test. The log is held
// by reference and must outlive the queue.
struct FakeWorkloads {
    explicit FakeWorkloads(Calls& calls) : calls(calls) {}
    Tessera::Workload workloads[4];
    uint32_t writeCursor = 0;
    // The ring has four slots, and adding 3 modulo 4 steps back one without going below zero:
    // cursor 0 gives slot 3.
    uint32_t previousWriteCursor() const { return (writeCursor + 3) & 3; }
    void waitForWorkloadId(uint64_t id) { calls.log.push_back("wait workload " + std::to_string(id)); }
    void syncWithThread() { calls.log.push_back("sync workload"); }
    void repeatLastWorkload() { calls.log.push_back("repeat workload"); }
    Calls& calls;
};

struct FakePresents {
    explicit FakePresents(Calls& calls) : calls(calls) {}
    FakePresent presents[4];
    uint32_t writeCursor = 0;
    uint32_t previousWriteCursor() const { return (writeCursor + 3) & 3; }
    void waitForPresentId(uint64_t id) { calls.log.push_back("wait present " + std::to_string(id)); }
    void syncWithThread() { calls.log.push_back("sync present"); }
    void repeatLastPresent() { calls.log.push_back("repeat present"); }
    Calls& calls;
};

TEST(PausedFrames, LastWorkloadAndPresentAreShownAgainWithNewIds) {
    struct Case {
        const char* name;
        uint32_t writeCursor;
        uint32_t repeatedSlot;
        int32_t selectionIndex;
        bool stillPaused;
    };
    const Case cases[] = {
        {"ring start wraps to the last slot", 0, 3, 2, true},
        {"middle of the ring", 2, 1, -1, true},
        {"resumed meanwhile", 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Bench bench;
        Tessera::EmulationState& state = bench.state;
        Calls calls;
        FakeWorkloads workloads(calls);
        FakePresents presents(calls);
        // Both rings stand at the same slot, so one repeatedSlot serves for the workload and the
        // present.
        workloads.writeCursor = presents.writeCursor = c.writeCursor;
        state.lastWorkloadId = 7;
        state.lastPresentId = 20;
        state.skipInterpolation = true;
        state.forcedPresent = true;
        state.debuggerLink.paused = c.stillPaused;
        state.debuggerLink.selectionIndex = c.selectionIndex;
        state.debuggerLink.selectionValue = 42;
        state.debuggerLink.freeCamera.enabled = 1;
        state.debuggerLink.highlight.lastDrawCall = 5;

        // The VI of this screen update: the repeated present shows what it shows.
        Tessera::VI shown;
        shown.origin = 0x100280;
        // The return value is the link's paused flag. In the resumed case it is false, yet the
        // frame is still repeated in full, as the checks below run for each case.
        EXPECT_EQ(Tessera::repeatPausedFrame(state, workloads, presents, &shown), c.stillPaused);
        // Both waits and both syncs come before the first repeat: the slots about to be stamped
        // may still be in use by the threads until then. The workload is repeated before the
        // present that refers to it.
        const std::vector<std::string> expected = {"wait workload 7", "wait present 20", "sync workload", "sync present",
                                                   "repeat workload", "repeat present"};
        EXPECT_EQ(calls.log, expected);

        const Tessera::Workload& w = workloads.workloads[c.repeatedSlot];
        EXPECT_EQ(w.workloadId, 8u);
        // The workload gets a new id, 7 + 1, but names the present that was last before this
        // update, 20, not the new 21.
        EXPECT_EQ(w.presentId, 20u);
        EXPECT_EQ(w.paused, 1);
        EXPECT_EQ(w.skipMatching, 1);
        EXPECT_EQ(w.freeCamera.enabled, 1);
        EXPECT_EQ(w.debuggerState.lastDrawCall, 5);
        // The request to skip interpolation is used up: it is cleared in the state and shows up in
        // the repeated present below.
        EXPECT_FALSE(state.skipInterpolation);

        const FakePresent& p = presents.presents[c.repeatedSlot];
        EXPECT_EQ(p.presentId, 21u);
        EXPECT_EQ(p.workloadId, 8u);
        EXPECT_TRUE(p.paused);
        EXPECT_TRUE(p.skipInterpolation);
        EXPECT_EQ(p.earlyAddress, 42u);
        // Index 0 is a valid selection and -1 means none. The address is filled with the
        // selection's value in both cases, so this flag tells whether it counts.
        EXPECT_EQ(p.earlyPresent, c.selectionIndex >= 0);
        EXPECT_EQ(p.vi.origin, 0x100280u);
        EXPECT_EQ(state.lastWorkloadId, 8u);
        EXPECT_EQ(state.lastPresentId, 21u);
        // The entries at the write cursors are left for the next frame.
        EXPECT_EQ(workloads.workloads[c.writeCursor].workloadId, 0u);
    }
}

} // namespace
