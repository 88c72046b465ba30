// Picking the draw calls under the cursor, the free camera's start from a projection, and the
// view block the workload takes.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "common/workload.hpp"
#include "emulation/matrix_math.hpp"
#include "inspector/debugger.hpp"

namespace Tessera {

namespace {

// Barycentric weights of vertices 1 and 2 at (px, py); a degenerate triangle gives non-finite
// weights, which fail every comparison.
bool pointInTriangle(float px, float py, const float* v0, const float* v1, const float* v2, float& depth) {
    // Dividing by the signed double area `d` cancels the winding, so triangles of either
    // orientation can be hit. For (0,0), (4,0), (0,4) and the point (1,1), `d` is 16 and both
    // weights are 4 / 16 = 0.25, which is inside.
    const float x0 = v0[0], y0 = v0[1], x1 = v1[0], y1 = v1[1], x2 = v2[0], y2 = v2[1];
    const float d = x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1);
    const float w1 = ((y2 - y0) * px + (x0 - x2) * py + x2 * y0 - y2 * x0) / d;
    const float w2 = ((y0 - y1) * px + (x1 - x0) * py + y1 * x0 - x1 * y0) / d;
    // The test is written positively and then negated so that a not-a-number weight ends in false;
    // testing for the opposite conditions would let it through.
    if (!(w1 >= 0.0f && w2 >= 0.0f && w1 + w2 <= 1.0f)) return false;
    // Vertex 0 has the remaining weight 1 - w1 - w2. `depth` is written only on a hit.
    depth = v0[2] + (v1[2] - v0[2]) * w1 + (v2[2] - v0[2]) * w2;
    return true;
}

} // namespace

// Appends at most one candidate per live call, in drawing order, and does not clear the list.
// Rectangles get a depth from their place in that order, triangles from their interpolated z.
void DebuggerInspector::collectPickCandidates(const Workload& workload, float x, float y, std::vector<PickCandidate>& candidates) {
    // Rectangles are held in quarter pixels, so the cursor is scaled to match: 10.3 becomes 41.
    const int32_t px4 = int32_t(std::lround(x * 4.0f));
    const int32_t py4 = int32_t(std::lround(y * 4.0f));
    const DrawData& data = workload.drawData;
    // At least 1, so that a list with more calls than its count gives no not-a-number depth.
    const float total = float(std::max<uint32_t>(workload.drawCallCount, 1));
    uint32_t visited = 0;
    const uint32_t pairCount = std::min<uint32_t>(workload.fbPairCount, uint32_t(workload.fbPairs.size()));
    for (uint32_t i = 0; i < pairCount; i++) {
        const FramebufferPair& pair = workload.fbPairs[i];
        const uint32_t projectionCount = std::min<uint32_t>(pair.projectionCount, uint32_t(pair.projections.size()));
        for (uint32_t j = 0; j < projectionCount; j++) {
            const Projection& projection = pair.projections[j];
            const uint32_t callCount = std::min<uint32_t>(projection.drawCallCount, uint32_t(projection.drawCalls.size()));
            // `visited` advances in the loop header, so calls left by `continue` still count
            // towards the drawing order.
            for (uint32_t k = 0; k < callCount; k++, visited++) {
                const DrawCall& call = projection.drawCalls[k];
                if (projection.type == 3) {
                    const FixedPointRect& r = call.rect;
                    if (r.lrx >= r.ulx && r.lry >= r.uly && px4 >= r.ulx && px4 <= r.lrx && py4 >= r.uly && py4 <= r.lry) {
                        // Later rectangles get smaller depths and so sort in front: of 4 calls the
                        // first gets 1.0 and the fourth 0.25.
                        candidates.push_back({i, j, k, 1.0f - float(visited) / total});
                    }
                    continue;
                }
                // A call whose triangles run past the workload's lists is skipped whole.
                const uint64_t vertexCount = uint64_t(call.triangleCount) * 3;
                float vertices[3][3];
                if (projection.usesViewport()) {
                    if (uint64_t(call.faceIndicesStart) + vertexCount > data.faceIndices.size()) continue;
                } else {
                    // Each vertex takes four floats here. Start 6 with 2 triangles needs (6 + 6) *
                    // 4 = 48 of them; the 64-bit sum cannot wrap.
                    if ((uint64_t(call.cpuVertexStart) + vertexCount) * 4 > data.rectPositions.size()) continue;
                }
                bool valid = true;
                for (uint32_t t = 0; t < call.triangleCount && valid; t++) {
                    for (uint32_t v = 0; v < 3; v++) {
                        if (projection.usesViewport()) {
                            const uint32_t index = data.faceIndices[call.faceIndicesStart + 3 * t + v];
                            if (index >= data.screenPositions.size()) {
                                valid = false;
                                // This leaves only the vertex loop; `valid` carries the exit on to
                                // the triangle loop.
                                break;
                            }
                            const Vector4& p = data.screenPositions[index];
                            vertices[v][0] = p.x, vertices[v][1] = p.y, vertices[v][2] = p.z;
                        } else {
                            const float* p = &data.rectPositions[size_t(call.cpuVertexStart + 3 * t + v) * 4];
                            vertices[v][0] = p[0], vertices[v][1] = p[1], vertices[v][2] = p[2];
                        }
                    }
                    if (!valid) break;
                    float depth = 0.0f;
                    if (pointInTriangle(x, y, vertices[0], vertices[1], vertices[2], depth) && depth >= 0.0f && depth <= 1.0f) {
                        candidates.push_back({i, j, k, depth});
                        // The first triangle hit settles the call, so its depth is not necessarily
                        // the nearest one within the call.
                        break;
                    }
                }
            }
        }
    }
}

// When nothing is hit, the previous popup list stays as it was and no popup opens.
void DebuggerInspector::pickDrawCalls(const Workload& workload, const float point[2]) {
    std::vector<PickCandidate> candidates;
    collectPickCandidates(workload, point[0], point[1], candidates);
    if (candidates.empty()) return;
    popupCandidates.clear();
    // Nearest first. The sort is not stable, so calls of equal depth may come in either order.
    std::sort(candidates.begin(), candidates.end(), [](const PickCandidate& a, const PickCandidate& b) { return a.depth < b.depth; });
    for (const PickCandidate& candidate : candidates) {
        const CallIndices indices{candidate.framebufferPair, candidate.projection, candidate.call};
        if (std::find(popupCandidates.begin(), popupCandidates.end(), indices) == popupCandidates.end()) {
            popupCandidates.push_back(indices);
        }
    }
    // ImGui derives the popup's ID from the current ID stack, so the popup must be begun at the
    // same stack level.
    ImGui::OpenPopup(PopupName);
}

// The pair and projection indices must be valid, as they are used unchecked. A transform index
// outside either list leaves the camera untouched.
void DebuggerInspector::setCameraFromProjection(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex) {
    const uint32_t t = workload.fbPairs[pairIndex].projections[projectionIndex].transformIndex;
    const DrawData& data = workload.drawData;
    if (t >= data.viewTransforms.size() || t >= data.projTransforms.size()) return;
    camera.enabled = true;
    camera.targetIndex = 0;
    camera.viewMatrix = data.viewTransforms[t];
    // This and the three projection values below are derived from the matrices just copied, so
    // those assignments must come first.
    camera.worldMatrix = inverse(camera.viewMatrix);
    camera.projectionMatrix = data.projTransforms[t];
    camera.nearPlane = projectionNear(camera.projectionMatrix);
    camera.farPlane = projectionFar(camera.projectionMatrix);
    camera.fov = projectionFov(camera.projectionMatrix);
}

void DebuggerInspector::copyViewInto(Workload& workload) const { copyViewInto(workload.debuggerState, workload.freeCamera); }

// The matrices are written even while the camera is off; `enabled` alone tells the reader whether
// it is on.
void DebuggerInspector::copyViewInto(DebuggerState& state, FreeCamera& freeCamera) const {
    state.lastFramebufferPair = viewFramebufferIndex;
    state.lastDrawCall = viewDrawCall;
    state.pausedWeight = interpolationWeight;
    freeCamera.enabled = camera.enabled ? 1 : 0;
    freeCamera.groupIndex = camera.targetIndex;
    freeCamera.viewTransform = camera.viewMatrix;
    freeCamera.projTransform = camera.projectionMatrix;
}

} // namespace Tessera
