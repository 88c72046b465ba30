// The per-frame interpolation stages and the world pass.
#include "workloads/interpolation_stages.hpp"

#include <cmath>

#include "emulation/matrix_math.hpp"
#include "gpu/render_worker.hpp"
#include "shader_library/shader_library.hpp"

namespace Tessera {

namespace {

// Returns the match for a ring slot, or null when the slot is out of range, has no valid match, or
// names a previous workload outside the ring. Callers index input.workloads with prevWorkloadIndex
// unchecked, so that last test must stay here.
const FrameMatcher::WorkloadMatch* validMatch(const InterpolationInput& input, uint32_t slot) {
    if (slot >= WorkloadRingSize || slot >= input.curMatcher->workloadMatches.size()) return nullptr;
    const FrameMatcher::WorkloadMatch& m = input.curMatcher->workloadMatches[slot];
    if (!m.valid || m.prevWorkloadIndex >= WorkloadRingSize) return nullptr;
    return &m;
}

// Builds a separate matrix, because swapping in place through the same loops would read elements
// already overwritten.
Matrix4x4 transpose(const Matrix4x4& m) {
    Matrix4x4 t;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) t.m[r][c] = m.m[c][r];
    return t;
}

// Halves away from zero.
int32_t nearest(float value) { return int32_t(std::round(value)); }

} // namespace

void InterpolationStage::setup(kiln::RenderDevice* device) {
    // Destroys the old uploader before the new one is built; assignment alone would keep both
    // alive for a moment.
    uploader.reset();
    uploader = std::make_unique<BufferUploader>(device);
}

// Queues a whole array, elements 0 to count, as one storage upload. Only the pointer is kept, so
// the source vector must not be resized or freed until the uploader has finished reading it.
void InterpolationStage::addUpload(const void* data, uint64_t count, uint64_t stride, BufferPair* pair) {
    uploads.emplace_back();
    BufferUpload& u = uploads.back();
    u.data = data;
    u.begin = 0;
    u.end = count;
    u.stride = stride;
    u.bufferFlags = kiln::RenderBufferFlag::STORAGE;
    u.bufferPair = pair;
}

void InterpolationStage::submit(RenderWorker* worker, bool evenWhenEmpty) {
    // Does nothing until setup has created an uploader. An empty list is normally dropped too, but
    // evenWhenEmpty still hands it to the uploader, as the world and view-projection stages
    // request.
    if (uploader == nullptr || (uploads.empty() && !evenWhenEmpty)) return;
    uploader->submit(worker, uploads);
}

// Inverse transpose of the matrix, which keeps normals perpendicular to surfaces under non-uniform
// scale: scaling x by 2 scales the normal's x by 0.5. Falls back to identity where no usable
// inverse exists.
Matrix4x4 normalMatrix(const Matrix4x4& m) {
    // Below this the cofactors over the determinant overflow or lose every digit.
    constexpr float SingularDeterminant = 1e-12f;
    float det;
    const Matrix4x4 inverted = inverse(m, det);
    // Written as a negated comparison so that a NaN determinant also takes the identity path; a
    // plain less-than test would let it through.
    if (!(std::fabs(det) >= SingularDeterminant)) return Matrix4x4::identity();
    const Matrix4x4 result = transpose(inverted);
    // An acceptable determinant does not rule out infinite or NaN elements, so each one is checked
    // before the matrix can reach the GPU.
    for (int k = 0; k < 16; k++) {
        if (!std::isfinite(result[k])) return Matrix4x4::identity();
    }
    return result;
}

void TileInterpolator::interpolate(const InterpolationInput& input) {
    for (uint32_t slot : input.curMatcher->workloadIndices) {
        const FrameMatcher::WorkloadMatch* m = validMatch(input, slot);
        if (m == nullptr) continue;
        DrawData& d = input.workloads[slot].drawData;
        // Starting from a full copy means tiles without a valid match, or beyond the end of the
        // match list, keep their current coordinates. The game's own rdpTiles stay untouched for
        // the next generated frame.
        d.rdpTilesInterpolated = d.rdpTiles;
        const float w = input.curFrameWeight;
        for (size_t i = 0; i < d.rdpTilesInterpolated.size() && i < m->tiles.size(); i++) {
            const TileInterpolation& t = m->tiles[i];
            if (!t.valid) continue;
            RDPTile& tile = d.rdpTilesInterpolated[i];
            float* coords[4] = {&tile.uls, &tile.ult, &tile.lrs, &tile.lrt};
            // Linear blend from the previous coordinate to the current one: previous 10, current
            // 14 and weight 0.25 give 11. Weight 0 yields the previous value and weight 1 the
            // current.
            for (int k = 0; k < 4; k++) *coords[k] = t.previous[k] + (*coords[k] - t.previous[k]) * w;
        }
    }
}

void TileInterpolator::upload(const InterpolationInput& input) {
    uploads.clear();
    for (uint32_t slot : input.curMatcher->workloadIndices) {
        // Skips the same slots as interpolate, whose interpolated list was not rebuilt for them.
        // For the others that list is a copy of rdpTiles, so the two sizes agree.
        if (validMatch(input, slot) == nullptr) continue;
        Workload& w = input.workloads[slot];
        addUpload(w.drawData.rdpTilesInterpolated.data(), w.drawData.rdpTiles.size(), sizeof(RDPTile), &w.drawBuffers.slots[17]);
    }
    submit(input.worker, false);
}

void LookAtInterpolator::interpolate(const InterpolationInput& input) {
    for (uint32_t slot : input.curMatcher->workloadIndices) {
        const FrameMatcher::WorkloadMatch* m = validMatch(input, slot);
        if (m == nullptr) continue;
        DrawData& d = input.workloads[slot].drawData;
        d.rspLookAtsInterpolated = d.rspLookAts;
        // The match stores deltas rather than previous values, so the blend walks back from the
        // current vector. At weight 0.25, an x of 0.8 with a delta of 0.4 becomes 0.8 - 0.75 * 0.4
        // = 0.5; at weight 1 nothing moves. The result is not renormalized.
        const float back = 1.0f - input.curFrameWeight;
        for (size_t i = 0; i < d.rspLookAtsInterpolated.size() && i < m->lookAts.size(); i++) {
            const LookAtInterpolation& l = m->lookAts[i];
            if (!l.valid) continue;
            RSPLookAt& look = d.rspLookAtsInterpolated[i];
            for (int k = 0; k < 3; k++) {
                look.x[k] -= back * l.deltaX[k];
                look.y[k] -= back * l.deltaY[k];
            }
        }
    }
}

void LookAtInterpolator::upload(const InterpolationInput& input) {
    uploads.clear();
    for (uint32_t slot : input.curMatcher->workloadIndices) {
        if (validMatch(input, slot) == nullptr) continue;
        Workload& w = input.workloads[slot];
        addUpload(w.drawData.rspLookAtsInterpolated.data(), w.drawData.rspLookAts.size(), sizeof(RSPLookAt),
                  &w.drawBuffers.slots[22]);
    }
    submit(input.worker, false);
}

// Rebuilds three lists per workload: transforms at the current weight, transforms at the previous
// weight, and normal matrices of the current ones. Must run before upload, which takes the length
// of worldTransforms as the length of each list it sends.
void WorldTransformInterpolator::interpolate(const InterpolationInput& input) {
    for (uint32_t slot : input.curMatcher->workloadIndices) {
        if (slot >= WorkloadRingSize) continue;
        DrawData& d = input.workloads[slot].drawData;
        // Cleared before the match is looked up, so a slot without one does not keep entries from
        // an earlier call.
        d.worldTransformsPrev.clear();
        d.normalTransforms.clear();
        d.worldTransformsCur.clear();
        const FrameMatcher::WorkloadMatch* m = validMatch(input, slot);
        // Without a match only the normal matrices are built; the other two lists stay empty and
        // upload sends worldTransforms in their place.
        if (m == nullptr) {
            for (const Matrix4x4& cur : d.worldTransforms) d.normalTransforms.push_back(normalMatrix(cur));
            continue;
        }
        // Reads the previous workload's original transforms, never its interpolated ones, so the
        // order in which slots are processed does not affect the result.
        const DrawData& pd = input.workloads[m->prevWorkloadIndex].drawData;
        for (size_t i = 0; i < d.worldTransforms.size(); i++) {
            const Matrix4x4& cur = d.worldTransforms[i];
            const TransformInterpolation* t = i < m->worldTransforms.size() ? &m->worldTransforms[i] : nullptr;
            if (t != nullptr && t->matched && t->prevIndex < pd.worldTransforms.size()) {
                const Matrix4x4& prev = pd.worldTransforms[t->prevIndex];
                // Both results blend the same pair of game transforms and differ only in weight.
                // Each branch pushes exactly one entry to each list, which keeps index i aligned
                // with worldTransforms.
                d.worldTransformsPrev.push_back(t->interpolate(input.prevFrameWeight, prev, cur, true));
                const Matrix4x4 k = t->interpolate(input.curFrameWeight, prev, cur, true);
                d.worldTransformsCur.push_back(k);
                d.normalTransforms.push_back(normalMatrix(k));
            } else {
                // An unmatched transform gets the same matrix for both times, so it shows no
                // movement between them.
                d.worldTransformsCur.push_back(cur);
                d.worldTransformsPrev.push_back(cur);
                d.normalTransforms.push_back(normalMatrix(cur));
            }
        }
    }
}

void WorldTransformInterpolator::upload(const InterpolationInput& input) {
    uploads.clear();
    for (uint32_t slot : input.curMatcher->workloadIndices) {
        if (slot >= WorkloadRingSize) continue;
        Workload& w = input.workloads[slot];
        DrawData& d = w.drawData;
        const bool valid = validMatch(input, slot) != nullptr;
        const uint64_t count = d.worldTransforms.size();
        // These three slots are the ones RSPWorldProcessor::prepare binds: 23 for current, 25 for
        // previous and 26 for normal matrices. The stride of 64 is sixteen 4-byte floats.
        addUpload(valid ? d.worldTransformsCur.data() : d.worldTransforms.data(), count, 64, &w.drawBuffers.slots[23]);
        addUpload(valid ? d.worldTransformsPrev.data() : d.worldTransforms.data(), count, 64, &w.drawBuffers.slots[25]);
        addUpload(d.normalTransforms.data(), count, 64, &w.drawBuffers.slots[26]);
    }
    submit(input.worker, true);
}

// Rebuilds view, projection and combined matrices for both weights, one projection reference at a
// time. Aspect correction and the free camera apply even to workloads without a match; only the
// blending needs one.
void ViewProjectionInterpolator::interpolate(const InterpolationInput& input) {
    for (uint32_t slot : input.curMatcher->workloadIndices) {
        if (slot >= WorkloadRingSize) continue;
        DrawData& d = input.workloads[slot].drawData;
        // Transforms that no projection reference reaches keep these copies. They also give the
        // output vectors the lengths that the index checks below rely on, so the groups should
        // refer only to slots listed in workloadIndices.
        d.viewTransformsCur = d.viewTransforms;
        d.viewTransformsPrev = d.viewTransforms;
        d.projTransformsCur = d.projTransforms;
        d.projTransformsPrev = d.projTransforms;
        d.viewProjTransformsCur = d.viewProjTransforms;
        d.viewProjTransformsPrev = d.viewProjTransforms;
    }
    // A zero scale means no correction instead of a division by zero. A scale of 4/3 gives 0.75.
    const float inverseAspect = input.aspectRatioScale != 0.0f ? 1.0f / input.aspectRatioScale : 1.0f;
    auto run = [&](const std::vector<std::vector<FrameMatcher::ProjectionRef>>& groups) {
        for (uint32_t g = 0; g < groups.size(); g++) {
            for (const FrameMatcher::ProjectionRef& ref : groups[g]) {
                if (ref.workloadIndex >= WorkloadRingSize) continue;
                Workload& w = input.workloads[ref.workloadIndex];
                if (ref.framebufferPairIndex >= w.fbPairs.size()) continue;
                const FramebufferPair& pair = w.fbPairs[ref.framebufferPairIndex];
                if (ref.projectionIndex >= pair.projections.size()) continue;
                const Projection& p = pair.projections[ref.projectionIndex];
                DrawData& d = w.drawData;
                const uint32_t i = p.transformIndex;
                if (i >= d.viewTransforms.size() || i >= d.projTransforms.size() || i >= d.viewProjTransforms.size()) continue;
                if (p.scissorRect.isNull()) continue;

                const FrameMatcher::WorkloadMatch* m = validMatch(input, ref.workloadIndex);
                const TransformInterpolation* t = nullptr;
                const DrawData* pd = nullptr;
                // An enabled free camera turns off blending for the whole workload, so its
                // matrices are identical at both weights.
                if (m != nullptr && w.freeCamera.enabled == 0 && i < m->viewProjTransforms.size() && m->viewProjTransforms[i].matched) {
                    t = &m->viewProjTransforms[i];
                    pd = &input.workloads[m->prevWorkloadIndex].drawData;
                    // Dropping the match here sends the transform down the unblended path below,
                    // rather than reading past the previous workload's lists.
                    if (t->prevIndex >= pd->viewTransforms.size() || t->prevIndex >= pd->projTransforms.size()) t = nullptr;
                }

                // Horizontal scale for the projection, 1 meaning untouched. Group aspect 2 forces
                // the correction, 0 decides from the drawn area, and other values leave it alone.
                float h = 1.0f;
                const TransformGroup& group = i < d.viewProjTransformGroups.size() && d.viewProjTransformGroups[i] < d.transformGroups.size()
                                                  ? d.transformGroups[d.viewProjTransformGroups[i]]
                                                  : d.transformGroups[0];
                if (group.aspect == 2) {
                    h = inverseAspect;
                } else if (group.aspect == 0) {
                    FixedPointRect rect = p.scissorRect;
                    if ((p.type == 1 || p.type == 2) && i < d.rspViewports.size() && i < d.viewportClipRatios.size()) {
                        const RSPViewport& v = d.rspViewports[i];
                        const auto& ratios = d.viewportClipRatios[i];
                        // Viewport edges are converted to quarter-pixel units to match the scissor
                        // rectangle. With translate 160, scale 160 and ratios 1 and -1, the edges
                        // are 0 and 320 pixels, stored as 0 and 1280.
                        const int32_t x0 = nearest((v.translate[0] - ratios[0] * v.scale[0]) * 4.0f);
                        const int32_t y0 = nearest((v.translate[1] - ratios[1] * v.scale[1]) * 4.0f);
                        const int32_t x1 = nearest((v.translate[0] - ratios[2] * v.scale[0]) * 4.0f);
                        const int32_t y1 = nearest((v.translate[1] - ratios[3] * v.scale[1]) * 4.0f);
                        // A negative scale or swapped ratios can reverse the corners, so they are
                        // sorted before the intersection.
                        const FixedPointRect viewport(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
                        rect = rect.intersection(viewport);
                    }
                    const int16_t origin = i < d.viewportOrigins.size() ? d.viewportOrigins[i] : 2048;
                    // Corrects only an area that is wider than tall and reaches both side edges of
                    // the pair's scissor. A half-width view, such as 0 to 160 inside 0 to 320,
                    // keeps its original proportions.
                    if (!rect.isEmpty() && origin == 2048 && rect.width(true, true) > rect.height(true, true) &&
                        rect.ulx <= pair.scissorRect.ulx && rect.lrx >= pair.scissorRect.lrx) {
                        h = inverseAspect;
                    }
                }

                Matrix4x4& viewCur = d.viewTransformsCur[i];
                Matrix4x4& projCur = d.projTransformsCur[i];
                // Starts again from the game's matrices, since several references may share a
                // transform index. Otherwise a second visit would scale or blend an already
                // modified matrix; as it is, the last visit decides the result.
                viewCur = d.viewTransforms[i];
                projCur = d.projTransforms[i];
                d.viewProjTransformsCur[i] = d.viewProjTransforms[i];
                // The group index alone is ambiguous, because the lambda runs over two separate
                // lists that both count from 0; the type test narrows it. The replacement comes
                // before the aspect scale, so the free camera is corrected as well.
                if (w.freeCamera.enabled != 0 && p.type == 1 && g == w.freeCamera.groupIndex) {
                    viewCur = w.freeCamera.viewTransform;
                    projCur = w.freeCamera.projTransform;
                }
                // Vectors are rows here, as the view-times-projection order shows, so column 0
                // produces clip-space x. Scaling it narrows or widens the picture without touching
                // y, depth or w.
                for (int r = 0; r < 4; r++) projCur.m[r][0] *= h;

                if (t != nullptr) {
                    // A copy is needed because viewCur is a reference about to be overwritten, and
                    // the blend at the previous weight still needs the unblended matrix.
                    const Matrix4x4 current = viewCur;
                    const Matrix4x4& prevView = pd->viewTransforms[t->prevIndex];
                    viewCur = t->interpolate(input.curFrameWeight, prevView, current, true);
                    d.viewTransformsPrev[i] = t->interpolate(input.prevFrameWeight, prevView, current, true);
                    if (t->interpolatePosition || t->interpolateRotation) {
                        Matrix4x4 prevProj = pd->projTransforms[t->prevIndex];
                        // The previous workload's stored projection is unscaled. Without the same
                        // factor on both ends, the blend would drift between two aspect ratios as
                        // the weight changes.
                        for (int r = 0; r < 4; r++) prevProj.m[r][0] *= h;
                        const Matrix4x4 currentProj = projCur;
                        projCur = lerpMatrix(prevProj, currentProj, input.curFrameWeight);
                        d.projTransformsPrev[i] = lerpMatrix(prevProj, currentProj, input.prevFrameWeight);
                    } else {
                        // With neither position nor rotation interpolated, the projection takes
                        // its current value at both weights.
                        d.projTransformsPrev[i] = projCur;
                    }
                } else {
                    d.viewTransformsPrev[i] = viewCur;
                    d.projTransformsPrev[i] = projCur;
                }
                // The products are formed after blending the parts, because blending finished
                // view-projection matrices would mix camera motion with perspective.
                d.viewProjTransformsCur[i] = multiply(viewCur, projCur);
                d.viewProjTransformsPrev[i] = multiply(d.viewTransformsPrev[i], d.projTransformsPrev[i]);
            }
        }
    };
    run(input.curMatcher->perspectiveGroups);
    run(input.curMatcher->orthographicGroups);
}

void ViewProjectionInterpolator::upload(const InterpolationInput& input) {
    uploads.clear();
    for (uint32_t slot : input.curMatcher->workloadIndices) {
        if (slot >= WorkloadRingSize) continue;
        Workload& w = input.workloads[slot];
        addUpload(w.drawData.viewProjTransformsCur.data(), w.drawData.viewProjTransforms.size(), 64, &w.drawBuffers.slots[24]);
    }
    submit(input.worker, true);
}

RSPWorldProcessor::RSPWorldProcessor(kiln::RenderDevice* device) : descriptorSet(std::make_unique<RSPWorldDescriptorSet>(device)) {}

RSPWorldProcessor::~RSPWorldProcessor() { descriptorSet.reset(); }

// Chooses the vertices still to be transformed, reserves their output space and binds the buffers.
// The constants and descriptor set are held for a following recordDispatch, so another prepare
// before it would replace them.
void RSPWorldProcessor::prepare(const DrawData& drawData, const DrawBuffers& drawBuffers, OutputBuffer* outputBuffers,
                                float curFrameWeight, float prevFrameWeight) {
    const BufferPair* s = drawBuffers.slots;
    // Output 3's used size tells how many 16-byte vertices are already accounted for. With 1600
    // bytes used and 250 indices, work starts at vertex 100 and covers 150.
    const uint32_t vertexStart = uint32_t(outputBuffers[3].usedSize / 16);
    const uint32_t vertices = uint32_t(drawData.worldIndices.size());
    constants.vertexStart = vertexStart;
    // The comparison guards an unsigned subtraction, which would wrap to a huge count if the
    // outputs were already ahead of the indices.
    constants.vertexCount = vertices > vertexStart ? vertices - vertexStart : 0;
    constants.curFrameWeight = curFrameWeight;
    constants.prevFrameWeight = prevFrameWeight;

    auto formatted = [&](uint32_t slot, size_t index) -> const kiln::RenderBufferFormattedView* {
        const BufferPair& pair = s[slot];
        return pair.defaultBuffer != nullptr && index < pair.formattedViews.size() ? pair.formattedViews[index].get() : nullptr;
    };
    bool complete = descriptorSet != nullptr && descriptorSet->get() != nullptr && formatted(0, 0) != nullptr &&
                    formatted(1, 0) != nullptr && formatted(4, 1) != nullptr && formatted(6, 0) != nullptr;
    for (uint32_t slot : {23u, 25u, 26u}) complete = complete && s[slot].defaultBuffer != nullptr;
    for (uint32_t i = 3; i < 6; i++) {
        complete = complete && outputBuffers[i].buffer != nullptr &&
                   outputBuffers[i].usedSize + 16ull * constants.vertexCount <= outputBuffers[i].allocatedSize;
    }
    // A missing buffer, view or descriptor set, or too little output space, becomes a zero count.
    // That leaves the used sizes unchanged and makes recordDispatch return early.
    if (!complete) constants.vertexCount = 0;
    if (constants.vertexCount == 0) return;
    // The three outputs advance together, which is what lets output 3 alone supply the start index
    // next time.
    for (uint32_t i = 3; i < 6; i++) outputBuffers[i].usedSize += 16ull * constants.vertexCount;

    RSPWorldDescriptorSet& d = *descriptorSet;
    kiln::RenderDescriptorSet* set = d.get();
    auto bindFormatted = [&](uint32_t binding, uint32_t slot, size_t index) {
        set->setBuffer(binding, s[slot].defaultBuffer.get(), s[slot].allocatedSize, nullptr, formatted(slot, index));
    };
    auto bindStructured = [&](uint32_t binding, kiln::RenderBuffer* buffer, uint64_t size, uint32_t stride) {
        const kiln::RenderBufferStructuredView view{stride, 0};
        set->setBuffer(binding, buffer, size, &view, nullptr);
    };
    bindFormatted(d.srcPos, 0, 0);
    bindFormatted(d.srcVel, 1, 0);
    bindFormatted(d.srcNorm, 4, 1);
    bindFormatted(d.srcIndices, 6, 0);
    bindStructured(d.worldMats, s[23].defaultBuffer.get(), s[23].allocatedSize, 64);
    bindStructured(d.invTWorldMats, s[26].defaultBuffer.get(), s[26].allocatedSize, 64);
    bindStructured(d.prevWorldMats, s[25].defaultBuffer.get(), s[25].allocatedSize, 64);
    bindStructured(d.dstPos, outputBuffers[3].buffer.get(), outputBuffers[3].allocatedSize, 16);
    bindStructured(d.dstNorm, outputBuffers[4].buffer.get(), outputBuffers[4].allocatedSize, 16);
    bindStructured(d.dstVel, outputBuffers[5].buffer.get(), outputBuffers[5].allocatedSize, 16);
}

void RSPWorldProcessor::recordDispatch(RenderWorker* worker, const ShaderLibrary* shaderLibrary, OutputBuffer* outputBuffers) {
    if (constants.vertexCount == 0 || shaderLibrary->rspWorld.pipeline == nullptr) return;
    kiln::RenderCommandList* list = worker->commandList.get();
    kiln::RenderBufferBarrier barriers[3];
    // The outputs are moved to write access before the dispatch and back to read access after it,
    // so later compute work sees the finished vertices.
    for (uint32_t i = 0; i < 3; i++) barriers[i] = {outputBuffers[3 + i].buffer.get(), kiln::RenderBufferAccess::WRITE};
    list->barriers(kiln::RenderBarrierStage::COMPUTE, barriers, 3, nullptr, 0);
    list->setPipeline(shaderLibrary->rspWorld.pipeline.get());
    list->setComputePipelineLayout(shaderLibrary->rspWorld.pipelineLayout.get());
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(descriptorSet->get(), 0);
    // Rounds up so that a partial last group still runs: 150 vertices give 213 / 64 = 3 groups.
    // The 64 must match the shader's group size.
    list->dispatch((constants.vertexCount + 63) / 64, 1, 1);
    for (uint32_t i = 0; i < 3; i++) barriers[i].access = kiln::RenderBufferAccess::READ;
    list->barriers(kiln::RenderBarrierStage::COMPUTE, barriers, 3, nullptr, 0);
}

} // namespace Tessera
