// A test bench ready to draw: a 320-pixel 16-bit colour image and a depth image, a full-screen
// scissor, one-cycle mode, and helpers that draw RDP triangles and read back what the frame holds.
#pragma once
#include <algorithm>
#include <vector>

#include "emulation_harness.hpp"

namespace harness {

inline constexpr uint32_t ColorImageAt = 0x100000;
inline constexpr uint32_t DepthImageAt = 0x200000;
inline constexpr uint32_t OtherModeDepthUpdate = 0x20;
inline constexpr uint32_t OtherModeDepthCompare = 0x10;

struct DrawBench : Bench {
    DrawBench() {
        Tessera::RDP& r = rdp();
        r.setColorImage(0, 2, 320, ColorImageAt);
        r.setDepthImage(DepthImageAt);
        r.setScissor(0, 0, 0, 1280, 960);
        r.setOtherMode(0, 0);
    }
    Tessera::RDP& rdp() { return *state.rdp; }
    Tessera::FramebufferPair& pair(uint32_t index) { return workload().fbPairs[index]; }
    Tessera::FramebufferPair& currentPair() { return workload().currentFramebufferPair(); }

    // One RDP triangle with the given corners (pixels), untextured tile 0.
    void triangle(float x0, float y0, float x1, float y1, float x2, float y2) {
        const float positions[12] = {x0, y0, 0, 1, x1, y1, 0, 1, x2, y2, 0, 1};
        const float texcoords[6] = {};
        const float colors[12] = {};
        rdp().drawTriangles(1, positions, texcoords, colors, 0, 0);
    }
    void triangle() { triangle(10, 10, 20, 10, 10, 20); }

    // Every draw call of the frame, in order.
    std::vector<Tessera::DrawCall> drawCalls() {
        std::vector<Tessera::DrawCall> calls;
        Tessera::Workload& w = workload();
        const uint32_t pairs = std::max<uint32_t>(w.fbPairCount, 1);
        for (uint32_t p = 0; p < pairs; p++) {
            const Tessera::FramebufferPair& fp = w.fbPairs[p];
            for (uint32_t j = 0; j < fp.projectionCount; j++) {
                const Tessera::Projection& projection = fp.projections[j];
                calls.insert(calls.end(), projection.drawCalls.begin(), projection.drawCalls.begin() + projection.drawCallCount);
            }
        }
        return calls;
    }
};

} // namespace harness
