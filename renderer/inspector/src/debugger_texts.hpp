// Texts and list limits that the debugger's tab and its draw-call panel share.
#pragma once
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "common/workload.hpp"

namespace Tessera::DebuggerTexts {

// `first` and `count` must both stay below 32, since a wider shift is undefined. For example,
// bits(0x00300000, 20, 2) gives 3.
inline uint32_t bits(uint32_t word, uint32_t first, uint32_t count) { return (word >> first) & ((1u << count) - 1u); }

// The live calls of a projection and the live projections of a pair: counts limited by the lists.
inline uint32_t liveCalls(const Projection& projection) {
    return std::min<uint32_t>(projection.drawCallCount, uint32_t(projection.drawCalls.size()));
}
inline uint32_t liveProjections(const FramebufferPair& pair) {
    return std::min<uint32_t>(pair.projectionCount, uint32_t(pair.projections.size()));
}
inline uint32_t livePairs(const Workload& workload) { return std::min<uint32_t>(workload.fbPairCount, uint32_t(workload.fbPairs.size())); }

inline void matrixRows(const Matrix4x4& m) {
    ImGui::Indent();
    for (int r = 0; r < 4; r++) ImGui::Text("%f %f %f %f", m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]);
    ImGui::Unindent();
}

// Returns either a literal or `buffer`, so the buffer must live as long as the result is used, and
// two results needed at once need two buffers. The value 1 has no name here and gives "Unknown
// (1)".
inline const char* formatName(uint32_t fmt, char* buffer, size_t size) {
    switch (fmt) {
    case 0: return "G_IM_FMT_RGBA";
    case 2: return "G_IM_FMT_CI";
    case 3: return "G_IM_FMT_IA";
    case 4: return "G_IM_FMT_I";
    default: std::snprintf(buffer, size, "Unknown (%d)", int(fmt)); return buffer;
    }
}

inline const char* sizeName(uint32_t siz, char* buffer, size_t size) {
    static const char* const Names[] = {"G_IM_SIZ_4b", "G_IM_SIZ_8b", "G_IM_SIZ_16b", "G_IM_SIZ_32b"};
    // This guard keeps the index inside the four names; larger values are written into the
    // caller's buffer, as in `formatName`.
    if (siz < 4) return Names[siz];
    std::snprintf(buffer, size, "Unknown (%d)", int(siz));
    return buffer;
}

inline void nameLine(const char* label, const char* name) {
    // Both strings go through "%s", so a percent sign in them is printed and not read as a format.
    ImGui::Text("%s", label);
    ImGui::SameLine();
    ImGui::Text("%s", name);
}

inline void drawTransformGroupLine(const TransformGroup& g) {
    ImGui::Text("0x%08X (POS %u ROT %u SCA %u SKEW %u PERSP %u VERT %u TC %u TILE %u LOOKAT %u ORDER %u ASPECT %u EDIT %u)", g.id, g.pos,
                g.rot, g.sca, g.skew, g.persp, g.vert, g.tc, g.tile, g.lookAt, g.order, g.aspect, g.edit);
}


} // namespace Tessera::DebuggerTexts
