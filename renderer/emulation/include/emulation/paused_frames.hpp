// The debugger's data on workloads and presents, and the screen update while the display-list
// debugger pauses: the workload and the present queued last are taken again, stamped with new
// ids and the debugger's current selection and camera, and both queue threads are sent back to
// them. Written over the queues' operations so that the application's queues and the tests'
// fakes serve alike.
#pragma once
#include "emulation/emulation_state.hpp"

namespace Tessera {

// What every workload and present carries of the debugger: the workload its camera and
// highlight, the present the framebuffer it views, shown in place of the VI's.
inline void stampDebuggerData(const EmulationState& state, Workload& workload) {
    workload.freeCamera = state.debuggerLink.freeCamera;
    workload.debuggerState = state.debuggerLink.highlight;
}
template <class PresentType>
void stampDebuggerData(const EmulationState& state, PresentType& present) {
    present.earlyAddress = state.debuggerLink.selectionValue;
    present.earlyPresent = state.debuggerLink.selectionIndex >= 0;
}

// Repeats the last frame once; true while the debugger is still paused (the screen update then
// ends), false when it resumed meanwhile (the screen update goes on as usual).
// `shownVI` is the VI of this screen update: the pause starts at a full sync, before the closed
// frame was ever presented, so the present queued last still shows the frame before it, which
// the replays never draw again. The repeated present shows what the VI shows now instead.
template <class WorkloadQueueType, class PresentQueueType>
bool repeatPausedFrame(EmulationState& state, WorkloadQueueType& workloadQueue, PresentQueueType& presentQueue,
                       const VI* shownVI = nullptr) {
    // Both threads finish what they were given and leave their locked sections before the
    // entries they read are rewritten.
    workloadQueue.waitForWorkloadId(state.lastWorkloadId);
    presentQueue.waitForPresentId(state.lastPresentId);
    workloadQueue.syncWithThread();
    presentQueue.syncWithThread();

    auto& workload = workloadQueue.workloads[workloadQueue.previousWriteCursor()];
    auto& present = presentQueue.presents[presentQueue.previousWriteCursor()];
    workload.workloadId = ++state.lastWorkloadId;
    workload.presentId = state.lastPresentId;
    stampDebuggerData(state, workload);
    workload.paused = 1;
    workload.skipMatching = state.skipInterpolation ? 1 : 0;
    state.skipInterpolation = false;

    if constexpr (requires { present.vi = *shownVI; }) {
        if (shownVI != nullptr) present.vi = *shownVI;
    }
    present.presentId = ++state.lastPresentId;
    present.workloadId = state.lastWorkloadId;
    present.paused = true;
    present.skipInterpolation = state.forcedPresent;
    stampDebuggerData(state, present);

    workloadQueue.repeatLastWorkload();
    presentQueue.repeatLastPresent();
    return state.debuggerLink.paused.load();
}

} // namespace Tessera
