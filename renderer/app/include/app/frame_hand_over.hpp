// Where a frame leaves the display-list thread: the closed workload stamped with its ids and
// rates and queued for the workload thread, and each VI tick's screen update, which records the
// VI, notices a changed colour image and queues a present.
#pragma once
#include <optional>

#include "emulation/emulation_state.hpp"
#include "emulation/neighbours.hpp"

namespace Tessera {

class PresentQueue;
class WorkloadQueue;

class QueueHandOver : public FrameHandOverInterface {
public:
    QueueHandOver(WorkloadQueue* workloadQueue, PresentQueue* presentQueue)
        : workloadQueue(workloadQueue), presentQueue(presentQueue) {}
    // Stamps the workload (ids, game rate, VI resolution, skip flag), queues it and starts the
    // next frame.
    void handOver(EmulationState& state, Workload& workload, const FrameSwitches& switches) override;

    // One VI tick: records the VI in the state's history and queues a present when it changed,
    // when the shown 16- or 32-bit colour image changed, or when forced. The colour image is
    // copied only as far as it lies inside guest memory. The present shows exactly one frame
    // while the state's forcedPresent, which the host sets before its screen updates, is set.
    void updateScreen(EmulationState& state, const VI& vi, bool forced);

    // "Present Early": the VI snapshot of the history that shows the closed frame's newest
    // framebuffer. The pairs are walked from the last, each colour address only at its last
    // pair, passing over pairs that are no finished picture; a snapshot matches by address,
    // width and pixel size. None when nothing matches.
    static std::optional<VI> earlyPresentSnapshot(const Workload& workload, const VIHistory& history);

    // The frame's draw data, transforms and replayed textures on the GPU, then old textures
    // evicted; runs first in handOver.
    void prepareGPU(EmulationState& state, Workload& workload);

    // Draw ranges and buffer slots of the transform uploads and the draw-call tiles.
    static constexpr size_t ViewProjTransformRange = 16;
    static constexpr size_t DrawTileRange = 20;
    static constexpr size_t WorldTransformSlot = 23;
    static constexpr size_t ViewProjTransformSlot = 24;

    // The bytes of the VI's colour image (16 and 32-bit images; 0 for others or an empty size).
    static uint32_t colorImageBytes(const VI& vi);

private:
    WorkloadQueue* workloadQueue;
    PresentQueue* presentQueue;
};

} // namespace Tessera
