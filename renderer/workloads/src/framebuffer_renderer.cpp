// The framebuffer renderer: recording a workload's pairs once, then uploading, setting up and
// replaying them for every output frame.
#include "workloads/framebuffer_renderer.hpp"

#include <algorithm>
#include <cstring>

#include "framebuffers/framebuffer_manager.hpp"
#include "gpu/render_worker.hpp"
#include "presets/conversions.hpp"
#include "raster/raster_shader_cache.hpp"
#include "shader_library/shader_library.hpp"
#include "textures/texture_cache.hpp"
#include "workloads/interpolation_stages.hpp"
#include "workloads/rsp_processor.hpp"

namespace Tessera {

namespace {

using Layout = kiln::RenderTextureLayout;

// Value of the depth mode field for decals. Such draws need to read the depth target, so
// recordGroup makes it read-only for them.
constexpr uint32_t DepthModeDecal = 3;

// Bits 20 and 21 of the high mode word: 0 is one cycle, 1 two cycles, 2 copy and 3 fill.
// addFramebuffer turns fill calls into clears and keeps depth out of copy calls.
uint32_t cycleTypeOf(uint32_t otherModeH) { return (otherModeH >> 20) & 3; }
uint32_t depthModeOf(uint32_t otherModeL) { return (otherModeL >> 10) & 3; }
bool updatesDepth(uint32_t otherModeL) { return (otherModeL & (1u << 5)) != 0; }
bool comparesDepth(uint32_t otherModeL) { return (otherModeL & (1u << 4)) != 0; }

// Inverted rectangles count as empty too. They arise when a scissor is intersected with a
// projection's clamp that it does not touch.
bool isEmpty(const PixelRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// What a target can take: scissors and clear rectangles outside it are invalid on the GPU.
PixelRect clampToTarget(const PixelRect& r, uint32_t width, uint32_t height) {
    // Clamping each edge by itself keeps their order, so a rectangle wholly outside the target
    // collapses to zero size and isEmpty then catches it. On a target 1280 wide, -5 to 2000
    // becomes 0 to 1280.
    PixelRect c;
    c.left = std::clamp(r.left, 0, int32_t(width));
    c.right = std::clamp(r.right, 0, int32_t(width));
    c.top = std::clamp(r.top, 0, int32_t(height));
    c.bottom = std::clamp(r.bottom, 0, int32_t(height));
    return c;
}

kiln::RenderRect toRenderRect(const PixelRect& r) { return kiln::RenderRect{r.left, r.top, r.right, r.bottom}; }

std::unique_ptr<kiln::RenderTexture> dummyTarget(kiln::RenderDevice* device, kiln::RenderFormat format, kiln::RenderTextureFlags flags,
                                                 const kiln::RenderMultisampling& multisampling, const char* name,
                                                 std::unique_ptr<kiln::RenderTextureView>& view) {
    kiln::RenderTextureDesc desc;
    desc.dimension = kiln::RenderTextureDimension::TEXTURE_2D;
    desc.width = 4;
    desc.height = 4;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.multisampling = multisampling;
    desc.format = format;
    desc.flags = flags;
    std::unique_ptr<kiln::RenderTexture> texture = device->createTexture(desc);
    view.reset();
    if (texture == nullptr) return nullptr;
    texture->setName(name);
    kiln::RenderTextureViewDesc viewDesc;
    viewDesc.format = format;
    viewDesc.dimension = kiln::RenderTextureViewDimension::TEXTURE_2D;
    view = texture->createTextureView(viewDesc);
    return texture;
}

bool drawUsesTileCopy(const DrawData& d, const DrawCall& dc) {
    // The sum is formed in size_t so that a large start and count cannot wrap at 32 bits. It is
    // capped at the tile list, and a start beyond the list simply yields false.
    const size_t end = std::min<size_t>(size_t(dc.tileStart) + dc.tileCount, d.drawTiles.size());
    for (size_t t = dc.tileStart; t < end; t++) {
        if (d.drawTiles[t].tileCopyUsed) return true;
    }
    return false;
}

// The tile sampled when its tile copy is gone: unit scales, no shift or mask, one texel.
void neutralTile(GPUTile& g) {
    g.ulScale[0] = g.ulScale[1] = 1.0f;
    g.tcScale[0] = g.tcScale[1] = 1.0f;
    g.texelShift[0] = g.texelShift[1] = 0;
    g.texelMask[0] = g.texelMask[1] = 0xFFFFFFFFu;
    g.textureIndex = 0;
    g.textureDimensions[0] = g.textureDimensions[1] = g.textureDimensions[2] = 1.0f;
    // Only the six low flag bits are cleared; the higher ones belong to the tile and stay as they
    // were.
    g.flags &= ~0x3Fu;
}

} // namespace

FramebufferRenderer::FramebufferRenderer(RenderWorker* worker, const ShaderLibrary* shaderLibrary)
    : shaderLibrary(shaderLibrary), device(worker->device) {
    uploader = std::make_unique<BufferUploader>(device);
    commonSet = std::make_unique<RasterCommonDescriptorSet>(shaderLibrary, device->getCapabilities().raytracing, device);
    // The strides 16, 8 and 16 must agree with those addFramebuffer uses to size the vertex views,
    // since both the processed and the CPU vertices are read through these slots.
    inputSlots[0] = {0, 16, kiln::RenderInputSlotClassification::PER_VERTEX_DATA};
    inputSlots[1] = {1, 8, kiln::RenderInputSlotClassification::PER_VERTEX_DATA};
    inputSlots[2] = {2, 16, kiln::RenderInputSlotClassification::PER_VERTEX_DATA};
    // A zeroed block that upload binds in place of a missing buffer. It carries both the storage
    // and the constant flag because it may stand in for either kind of binding.
    kiln::RenderBufferDesc desc;
    desc.size = 256;
    desc.heapType = kiln::RenderHeapType::UPLOAD;
    desc.flags = kiln::RenderBufferFlag::STORAGE | kiln::RenderBufferFlag::CONSTANT;
    placeholderBuffer = device->createBuffer(desc);
    if (placeholderBuffer != nullptr) {
        if (void* bytes = placeholderBuffer->map()) {
            std::memset(bytes, 0, 256);
            placeholderBuffer->unmap();
        }
    }
}

FramebufferRenderer::~FramebufferRenderer() {
    // The descriptor sets and views go before the textures and buffers they point at.
    vertexTestZSet.reset();
    records.clear();
    dummyDepthView.reset();
    dummyColorView.reset();
    dummyDepthTexture.reset();
    dummyColorTexture.reset();
    textureSet.reset();
    commonSet.reset();
    frameParamsBuffer = BufferPair();
    renderIndicesBuffer = BufferPair();
    uploader.reset();
    placeholderBuffer.reset();
}

// Starts a new frame's recording and must come before the first addFramebuffer. The lists are
// emptied, but the records keep their buffers and descriptor sets for reuse. Dummy targets that
// exist are left alone, so a change of multisampling only reaches them after releaseDummyTargets.
void FramebufferRenderer::resetFramebuffers(RenderWorker* worker, bool ubershadersVisible, float ditherNoiseStrength,
                                            const kiln::RenderMultisampling& multisampling) {
    instances.clear();
    renderIndices.clear();
    uploads.clear();
    frameParams.viewUbershaders = ubershadersVisible ? 1 : 0;
    frameParams.ditherNoiseStrength = ditherNoiseStrength;
    recordCount = 0;
    vertexTestIndexCount = 0;
    // Kept for recordGroup, which picks the multisampled vertex test shader from 2 samples
    // upwards.
    sampleCount = multisampling.sampleCount;
    if (dummyColorTexture == nullptr) {
        const kiln::RenderFormat format = RenderTarget::colorBufferFormat(shaderLibrary != nullptr && shaderLibrary->usesHDR);
        dummyColorTexture = dummyTarget(worker->device, format, kiln::RenderTextureFlag::RENDER_TARGET, multisampling,
                                        "Framebuffer Renderer Color Dummy", dummyColorView);
        // A new texture has not yet been moved to a readable layout; recordSetup does that once
        // and then sets the flag.
        dummyColorReady = false;
    }
    if (dummyDepthTexture == nullptr) {
        dummyDepthTexture = dummyTarget(worker->device, kiln::RenderFormat::D32_FLOAT, kiln::RenderTextureFlag::DEPTH_TARGET,
                                        multisampling, "Framebuffer Renderer Depth Dummy", dummyDepthView);
        dummyDepthReady = false;
    }
}

// Takes a snapshot of the texture map, to be called before updateGPUTiles and upload. Those two
// then work on the copies without holding the lock. The copied entries are pointers, so the
// textures behind them have to live until upload has bound them.
void FramebufferRenderer::updateTextureCache(TextureCache* textureCache) {
    {
        std::lock_guard<std::mutex> lock(textureCache->textureMutex);
        const TextureMap& map = textureCache->textureMap;
        cacheTextureVersions = map.versions;
        cacheTextures = map.textures;
        cacheReplacements = map.replacementTextures;
        // The tile copies take their indices from this private copy, so the cache's own list of
        // free places is not consumed.
        freeTextureIndices = map.freeSpaces;
        cacheVersion = map.globalVersion;
        replacementMode = map.replacementMapEnabled.load() ? 1 : 0;
    }
    // Starts at the size of the cache and grows in updateGPUTiles whenever a tile copy needs a
    // place past the end.
    textureCount = uint32_t(cacheTextures.size());
    tileCopyBindings.clear();
    tileCopyBarriers.clear();
}

// Hands out the list that the next groupOrder entry will name, cleared but with its memory kept.
// It does not add that entry: the caller does so once the group has content, and otherwise the
// same list is handed out again. The returned reference may dangle after a further call that grows
// the groups.
std::vector<uint32_t>& FramebufferRenderer::nextGroup(FramebufferRecord& record) {
    const size_t index = record.groupOrder.size();
    if (record.groups.size() <= index) record.groups.resize(index + 1);
    record.groups[index].clear();
    return record.groups[index];
}

// Turns one pair into instances grouped by projection, with pipelines, placements and scissors
// already settled, so that recordFramebuffer only has to replay them. Each call takes the next
// record; the order of the calls therefore gives the recordIndex to use later. resetFramebuffers
// must have run first, since the descriptor sets are pointed at its dummy targets.
void FramebufferRenderer::addFramebuffer(const DrawParams& p) {
    recordCount++;
    // Records are only ever added, and those of earlier frames are taken over with their buffer
    // and sets. The loop creates what is lacking for this frame.
    while (records.size() < recordCount) {
        FramebufferRecord& made = records.emplace_back();
        kiln::RenderBufferDesc desc;
        desc.size = 256;
        desc.heapType = kiln::RenderHeapType::UPLOAD;
        desc.flags = kiln::RenderBufferFlag::CONSTANT;
        made.framebufferParamsBuffer = device->createBuffer(desc);
        made.depthReadSet = std::make_unique<RasterFramebufferDescriptorSet>(device);
        made.depthWriteSet = std::make_unique<RasterFramebufferDescriptorSet>(device);
    }
    // Taken after the loop because adding records may move the existing ones.
    FramebufferRecord& rec = records[recordCount - 1];
    Workload& workload = *p.workload;
    const DrawData& d = workload.drawData;

    const float s[2] = {p.resolutionScale[0], p.resolutionScale[1]};
    if (rec.framebufferParamsBuffer != nullptr) {
        if (void* mapped = rec.framebufferParamsBuffer->map()) {
            // Five floats, which is the 20 bytes bound below. The target size is divided by the
            // scale and so is given in N64 pixels: 1280 at scale 4 becomes 320. Both scales must
            // be nonzero.
            const FramebufferParams params = {{float(p.targetWidth) / s[0], float(p.targetHeight) / s[1]}, {s[0], s[1]},
                                              p.horizontalMisalignment};
            std::memcpy(mapped, &params, sizeof(params));
            rec.framebufferParamsBuffer->unmap();
        }
    }

    // Set 3 of the raster pipelines: the colour target (or the dummy) and, for read-only depth,
    // the pass's own depth target, else the dummy depth.
    const RenderFramebufferCache::Entry* entry = p.renderFramebuffer;
    const RenderTarget* colorTarget = entry != nullptr ? entry->colorTarget : nullptr;
    const RenderTarget* depthTarget = entry != nullptr ? entry->depthTarget : nullptr;
    kiln::RenderTexture* colorTexture = dummyColorTexture.get();
    kiln::RenderTextureView* colorView = dummyColorView.get();
    if (colorTarget != nullptr && colorTarget->getResolvedTexture() != nullptr) {
        colorTexture = colorTarget->getResolvedTexture();
        colorView = colorTarget->getResolvedTextureView();
    }
    // The two sets differ only in their depth texture. A depth target cannot be sampled while
    // draws write to it, so just the read set names the pass's own depth and the write set gets
    // the dummy.
    for (RasterFramebufferDescriptorSet* set : {rec.depthReadSet.get(), rec.depthWriteSet.get()}) {
        kiln::RenderDescriptorSet* gpuSet = set->get();
        if (gpuSet == nullptr) continue;
        if (rec.framebufferParamsBuffer != nullptr) gpuSet->setBuffer(set->FbParams, rec.framebufferParamsBuffer.get(), 20);
        if (colorTexture != nullptr) gpuSet->setTexture(set->unusedTexture, colorTexture, Layout::SHADER_READ, colorView);
        const bool own = set == rec.depthReadSet.get() && depthTarget != nullptr && depthTarget->texture != nullptr;
        kiln::RenderTexture* depth = own ? depthTarget->texture.get() : dummyDepthTexture.get();
        kiln::RenderTextureView* depthView = own ? depthTarget->textureView.get() : dummyDepthView.get();
        if (depth != nullptr) gpuSet->setTexture(set->gBackgroundDepth, depth, Layout::DEPTH_READ, depthView);
    }

    const RasterShaderUber* uber = p.shaderCache != nullptr ? p.shaderCache->getUber() : nullptr;
    // Without an ubershader the layout and the post-blend pipelines keep their earlier values. If
    // there has been no layout so far, recordGroup draws nothing.
    if (uber != nullptr) {
        pipelineLayout = uber->layout();
        postBlendPipelines[0] = uber->postBlendPipeline(RasterShaderUber::PostBlendAdd);
        postBlendPipelines[1] = uber->postBlendPipeline(RasterShaderUber::PostBlendSub);
        postBlendPipelines[2] = uber->postBlendPipeline(RasterShaderUber::PostBlendSubNegative);
    }

    // The vertex and index views of the workload's buffers.
    const uint32_t n = uint32_t(d.vertexCount());
    const uint32_t strides[3] = {16, 8, 16};
    // Four floats make one vertex position, so 48 floats count as 12 vertices. The same number
    // sizes the two companion streams.
    const uint32_t m = uint32_t(d.rectPositions.size() * sizeof(float) / 16);
    // These views belong to the renderer and not to the record, and each call overwrites them. The
    // replay uses the last ones set, so the pairs added for one frame must come from the same
    // workload.
    for (uint32_t k = 0; k < 3; k++) {
        processedVertexViews[k] = {kiln::RenderBufferReference(workload.outputBuffers[k].buffer.get()), strides[k] * n};
        cpuVertexViews[k] = {kiln::RenderBufferReference(workload.drawBuffers.slots[27 + k].defaultBuffer.get()), strides[k] * m};
    }
    indexViews[0] = {kiln::RenderBufferReference(workload.drawBuffers.slots[11].defaultBuffer.get()),
                     uint32_t(d.faceIndices.size() * sizeof(uint32_t)) & ~3u, kiln::RenderFormat::R32_UINT};
    // Output buffer 6 receives the indices written by the vertex depth test. Draws that belong to
    // a test group are indexed from here and not from the workload's face indices.
    indexViews[1] = {kiln::RenderBufferReference(workload.outputBuffers[6].buffer.get()), uint32_t(workload.outputBuffers[6].allocatedSize),
                     kiln::RenderFormat::R32_UINT};

    // Must come before the early return below: a reused record would otherwise replay the groups
    // of a former frame.
    rec.groupOrder.clear();
    rec.renderFramebuffer = entry;
    rec.targetWidth = p.targetWidth;
    rec.targetHeight = p.targetHeight;
    // An unknown pair leaves a record without groups. It still holds its place, so the indices of
    // the records after it do not shift.
    if (p.pairIndex >= workload.fbPairs.size()) return;
    const FramebufferPair& pair = workload.fbPairs[p.pairIndex];

    const FrameGeometry g = frameGeometry(s[0], s[1], p.imageWidth, p.targetHeight, p.originalAspectRatio, p.targetAspectRatio,
                                          p.extAspectPercentage, pair.scissorRect);
    rec.viewport = kiln::RenderViewport{0.0f, 0.0f, g.vpW, g.vpH, 0.0f, 1.0f};

    const bool hasColor = colorTarget != nullptr;
    // Counts draw calls over the whole pair, so the limit can cut off in the middle of a
    // projection. Calls of skipped projections are not counted.
    uint32_t recorded = 0;
    // Index in instances of the vertex depth test whose group is being filled, or -1. It is
    // declared outside the loop over the projections, so a group stays open from one projection to
    // the next until a call closes it.
    int64_t openGroup = -1;
    // The stored count may differ from the length of the list; the smaller one bounds the loop.
    // The draw calls below are treated the same way.
    const uint32_t projectionCount = std::min<uint32_t>(pair.projectionCount, uint32_t(pair.projections.size()));
    for (uint32_t pi = 0; pi < projectionCount && recorded < p.drawCallLimit; pi++) {
        const Projection& projection = pair.projections[pi];
        if (projection.scissorRect.isNull()) continue;
        const ProjectionPlacement place = placeProjection(g, projection, d, pair.scissorRect);
        std::vector<uint32_t>& group = nextGroup(rec);
        const uint32_t drawCount = std::min<uint32_t>(projection.drawCallCount, uint32_t(projection.drawCalls.size()));
        for (uint32_t di = 0; di < drawCount && recorded < p.drawCallLimit; di++, recorded++) {
            const DrawCall& dc = projection.drawCalls[di];
            // One entry goes in here and one into instances on each pass of this loop, also for
            // calls that draw nothing. recordGroup relies on that: it pushes the instance's index,
            // which must name the matching entry of this list.
            renderIndices.push_back({dc.instanceIndex, dc.faceIndicesStart, dc.tileStart, dc.tileCount, dc.highlightColor});
            RenderInstance inst;
            inst.triangleCount = dc.triangleCount;
            if (cycleTypeOf(dc.otherModeH) == 3) {
                inst.kind = RenderInstance::Clear;
                std::array<float, 4> color;
                // A highlight colour takes precedence over the fill colour. Otherwise colour size
                // 3 reads the fill word as one 32-bit pixel, while other sizes use its low 16
                // bits. For a pair without a colour target those 16 bits are a depth value,
                // carried in the first component for clearDepth.
                if (dc.highlightColor != 0) {
                    color = colorRGBA32ToFloat4(dc.highlightColor);
                } else if (hasColor) {
                    color = pair.colorSize == 3 ? colorRGBA32ToFloat4(dc.fillColor) : colorRGBA16ToFloat4(uint16_t(dc.fillColor));
                } else {
                    color = {depthZ16ToFloat(uint16_t(dc.fillColor)), 0.0f, 0.0f, 0.0f};
                }
                std::copy(color.begin(), color.end(), inst.clearColor);
                // A fill that spans the pair's scissor keeps factor 1 and so covers the widened
                // image as well. One that stops short, such as 40 to 1280 within a scissor of 0 to
                // 1280, is moved and narrowed like the rest of the picture.
                const bool narrower = dc.rect.ulx > pair.scissorRect.ulx || dc.rect.lrx < pair.scissorRect.lrx;
                const float factor = narrower ? g.wide : 1.0f;
                const float misalignment = narrower ? p.horizontalMisalignment : 0.0f;
                inst.clearRect = clampToTarget(scaledRect(g, dc.rect, factor, misalignment, dc.rectLeftOrigin, dc.rectRightOrigin),
                                               p.targetWidth, p.targetHeight);
            } else if (dc.vertexTestZ == 2) {
                // This call closes the test group. It draws nothing, yet it still gets an instance
                // so that the two lists stay aligned.
                inst.kind = RenderInstance::None;
                openGroup = -1;
            } else if (dc.vertexTestZ == 1) {
                inst.kind = RenderInstance::VertexTestZ;
                // The index count starts at 0 and is raised by the draws that follow in the group.
                // The destination start is the running total, so several groups lie one after the
                // other in the output buffer. The source starts 3 indices past this call's own
                // first index.
                inst.vertexTestZ = {{s[0], s[1]}, dc.vertexTestZIndex, dc.faceIndicesStart + 3, vertexTestIndexCount, 0};
                // The instance is pushed at the end of the loop body, so the present size is the
                // index it will have.
                openGroup = int64_t(instances.size());
            } else {
                // recordGroup reads the depth mode and the depth update bit from this description
                // when it decides whether the depth target has to be readable or writable.
                inst.shaderDesc = dc.shaderDesc;
                // Copy mode works without depth, so both depth flags are forced off whatever the
                // mode bits say.
                const bool copy = cycleTypeOf(dc.otherModeH) == 2;
                const bool depthWrite = !copy && updatesDepth(dc.otherModeL);
                // Decals do not use the pipeline's depth test; the depth target is made readable
                // for them during the replay.
                const bool depthTest = !copy && comparesDepth(dc.otherModeL) && depthModeOf(dc.otherModeL) != DepthModeDecal;
                // A specialised pipeline is preferred when it exists and is allowed, with the
                // ubershader as the fallback. If neither is there the pipeline remains null, and
                // recordGroup leaves the draw out.
                const RasterShader* specialised =
                    !p.ubershadersOnly && p.shaderCache != nullptr ? p.shaderCache->getGPUShader(dc.shaderDesc) : nullptr;
                if (specialised != nullptr && specialised->pipeline != nullptr) {
                    inst.pipeline = specialised->pipeline.get();
                } else if (uber != nullptr) {
                    inst.pipeline = uber->getPipeline(depthTest, depthWrite, (dc.otherModeL & (1u << 8)) != 0);
                }
                if (openGroup >= 0) inst.flags |= RenderInstance::VertexTestGroup;
                // The defaults hold for RDP triangles; the two other kinds replace the factor
                // below. Whatever is chosen here also places the scissor, so the scissor moves
                // together with what it cuts.
                float factor = g.wide, misalignment = 0.0f;
                inst.screenScale[0] = place.screenScale[0];
                inst.screenScale[1] = place.screenScale[1];
                inst.screenOffset[0] = place.screenOffset[0];
                inst.screenOffset[1] = place.screenOffset[1];
                if (projection.usesViewport()) {
                    inst.kind = RenderInstance::RSPTriangles;
                    // Inside a test group the draw reads from the place where its tested indices
                    // land. With draws of 2 and 5 triangles in a first group, the first starts at
                    // 0, the second at 6, and the group ends with 21 indices.
                    inst.first = openGroup >= 0 ? vertexTestIndexCount : dc.faceIndicesStart;
                    factor = place.factor;
                    inst.horizontalFactor = factor;
                } else if (projection.type == 3) {
                    inst.kind = RenderInstance::Rectangle;
                    inst.first = dc.cpuVertexStart;
                    // A rectangle without origins that spans the pair's scissor is a full-width
                    // one, such as a background, and is left stretched in automatic mode.
                    const bool fullWidth = dc.rectLeftOrigin == NoOrigin && dc.rectRightOrigin == NoOrigin &&
                                           dc.rect.ulx <= pair.scissorRect.ulx && dc.rect.lrx >= pair.scissorRect.lrx;
                    // Mode 2 forces the adjustment. Mode 0 decides by content: rectangles that
                    // sample a tile copy or span the scissor stay as they are. Other modes switch
                    // the adjustment off.
                    const bool adjust = dc.rectAdjustMode == 2 || (dc.rectAdjustMode == 0 && !drawUsesTileCopy(d, dc) && !fullWidth);
                    factor = adjust ? g.wide : 1.0f;
                    misalignment = adjust ? p.horizontalMisalignment : 0.0f;
                    const RectanglePlacement r = placeRectangle(g, dc.rect, dc.rectLeftOrigin, dc.rectRightOrigin, factor, misalignment);
                    inst.horizontalFactor = factor;
                    inst.screenScale[0] = r.screenScale[0];
                    inst.screenScale[1] = r.screenScale[1];
                    inst.screenOffset[0] = r.screenOffset[0];
                    inst.screenOffset[1] = r.screenOffset[1];
                    // Bits 6 and 7 select the colour dither, and 2 is the noise pattern. The extra
                    // noise passes are limited to rectangles that neither test nor write depth.
                    const bool noiseDither = ((dc.otherModeH >> 6) & 3) == 2;
                    if (p.postBlendNoise && noiseDither && !depthTest && !depthWrite) inst.flags |= RenderInstance::PostBlendNoise;
                    // Has an effect only together with PostBlendNoise, since recordGroup looks at
                    // it inside that case.
                    if (p.postBlendNoiseNegative) inst.flags |= RenderInstance::PostBlendNegative;
                } else {
                    inst.kind = RenderInstance::RDPTriangles;
                    inst.first = dc.cpuVertexStart;
                }
                PixelRect scissor = scaledRect(g, dc.scissor, factor, misalignment, dc.scissorLeftOrigin, dc.scissorRightOrigin);
                // Cuts the scissor down to the projection's viewport. When the two do not meet,
                // the result is inverted or empty, and recordGroup skips the draw.
                if (projection.usesViewport() && place.clamped) {
                    scissor.left = std::max(scissor.left, place.clamp.left);
                    scissor.top = std::max(scissor.top, place.clamp.top);
                    scissor.right = std::min(scissor.right, place.clamp.right);
                    scissor.bottom = std::min(scissor.bottom, place.clamp.bottom);
                }
                inst.scissor = clampToTarget(scissor, p.targetWidth, p.targetHeight);
                // Must follow the choice of inst.first above, which needs the total as it was
                // before this draw. The test instance is reached through its index because
                // instances may move while it grows.
                if (openGroup >= 0) {
                    instances[size_t(openGroup)].vertexTestZ.indexCount += 3 * dc.triangleCount;
                    vertexTestIndexCount += 3 * dc.triangleCount;
                }
            }
            group.push_back(uint32_t(instances.size()));
            instances.push_back(inst);
        }
        // Groups without instances get no entry, so the replay does not switch state for them. The
        // entry's index equals the one nextGroup has just used.
        if (!group.empty()) rec.groupOrder.push_back({uint32_t(rec.groupOrder.size()), 0});
    }
}

// Completes the GPU tiles that share an index with the draw tiles, so gpuTiles needs at least
// count entries. It runs after updateTextureCache, which clears the bindings collected here, and
// before upload, which puts them into the descriptor set.
void FramebufferRenderer::updateGPUTiles(const DrawCallTile* drawTiles, uint32_t count, GPUTile* gpuTiles,
                                         FramebufferManager* framebufferManager, TextureCache* textureCache,
                                         uint64_t textureUseFrame) {
    for (uint32_t i = 0; i < count; i++) {
        const DrawCallTile& tile = drawTiles[i];
        // Tiles that are not marked valid keep whatever the GPU tile held.
        if (tile.valid != 1) continue;
        GPUTile& g = gpuTiles[i];
        if (tile.tileCopyUsed) {
            const TileCopy* found = nullptr;
            if (framebufferManager != nullptr) {
                const auto it = framebufferManager->tileCopies.find(tile.textureHash);
                if (it != framebufferManager->tileCopies.end() && it->second.texture != nullptr) found = &it->second;
            }
            // A tile copy that is gone (or never got its texture) samples a neutral tile rather
            // than whatever the record held from another frame.
            if (found == nullptr) {
                neutralTile(g);
                continue;
            }
            const TileCopy& copy = *found;
            // Ratio of the copy's size to the size the tile expects: a copy 1280 wide for a tile
            // of 320 gives 4.0. A tile size of 0 falls back to 1, which avoids the division.
            const float tcScale[2] = {tile.tileCopyWidth != 0 ? float(copy.width) / float(tile.tileCopyWidth) : 1.0f,
                                      tile.tileCopyHeight != 0 ? float(copy.height) / float(tile.tileCopyHeight) : 1.0f};
            g.tcScale[0] = tcScale[0];
            g.tcScale[1] = tcScale[1];
            // The tile's upper left corner is scaled per axis only if the copy asks for it;
            // texture coordinates are scaled in either case.
            g.ulScale[0] = copy.ulScaleS ? tcScale[0] : 1.0f;
            g.ulScale[1] = copy.ulScaleT ? tcScale[1] : 1.0f;
            g.texelShift[0] = copy.texelShift[0];
            g.texelShift[1] = copy.texelShift[1];
            g.texelMask[0] = copy.texelMask[0];
            g.texelMask[1] = copy.texelMask[1];
            uint32_t index;
            // A gap in the cache's indices is used first, then the place past the end. With 100
            // cached textures and no gaps, the first tile copy gets 100 and textureCount becomes
            // 101. Two tiles that show the same copy each take an index of their own.
            if (!freeTextureIndices.empty()) {
                index = freeTextureIndices.back();
                freeTextureIndices.pop_back();
            } else {
                index = textureCount++;
            }
            tileCopyBindings.push_back({copy.texture.get(), index, nullptr});
            // Only noted here; recordSetup issues these barriers before the draws sample the
            // copies.
            tileCopyBarriers.push_back({copy.texture.get(), Layout::SHADER_READ});
            g.textureIndex = index;
            g.textureDimensions[0] = float(copy.textureWidth);
            g.textureDimensions[1] = float(copy.textureHeight);
            g.textureDimensions[2] = 1.0f;
            g.flags = (g.flags & ~0x1Fu) | ((uint32_t(tile.tileCopyFmt) ^ 7u) & 0x1Fu);
        } else {
            // Without a cache the tile gets the values of a default TextureUse. The cached size
            // and scale are taken together, so a replacement of another size is sampled with
            // matching coordinates.
            const TextureUse use = textureCache != nullptr ? textureCache->useTexture(tile.textureHash, textureUseFrame) : TextureUse();
            g.ulScale[0] = g.tcScale[0] = use.scale[0];
            g.ulScale[1] = g.tcScale[1] = use.scale[1];
            g.texelShift[0] = g.texelShift[1] = 0;
            g.texelMask[0] = g.texelMask[1] = 0xFFFFFFFFu;
            g.textureIndex = use.index;
            g.textureDimensions[0] = use.size[0];
            g.textureDimensions[1] = use.size[1];
            g.textureDimensions[2] = use.size[2];
            // The six low bits are rebuilt from scratch and the higher ones kept. Raw TMEM is set
            // only if there is no replacement, so those two bits exclude each other.
            uint32_t flags = g.flags & ~0x3Fu;
            if (use.hasReplacement) flags |= 1u << 1;
            if (!use.hasReplacement && tile.rawTMEM) flags |= 1u << 3;
            if (use.hasMipmaps) flags |= 1u << 4;
            if (use.shiftHalf) flags |= 1u << 5;
            g.flags = flags;
        }
    }
}

// Submits the frame's own lists and brings the descriptor sets up to date. It comes after the
// addFramebuffer and updateGPUTiles calls, whose results it reads. The output buffers are
// remembered by pointer for recordGroup, so the caller has to keep them until the framebuffers are
// recorded.
void FramebufferRenderer::upload(RenderWorker* worker, const DrawBuffers& drawBuffers, const OutputBuffer* outputBuffers) {
    frameDrawBuffers = &drawBuffers;
    frameOutputBuffers = outputBuffers;
    uploads.resize(2);
    // The uploads point straight into renderIndices and frameParams. Neither may change before
    // waitForUploaders has returned.
    uploads[0] = {renderIndices.data(), 0, renderIndices.size(), sizeof(RenderIndices), kiln::RenderBufferFlag::STORAGE, {},
                  &renderIndicesBuffer};
    uploads[1] = {&frameParams, 0, 1, sizeof(FrameParams), kiln::RenderBufferFlag::CONSTANT, {}, &frameParamsBuffer};
    uploader->submit(worker, uploads);

    // A new set is made with about half as much room again, so that it is not rebuilt for each
    // added texture: 100 textures give (300 + 3) / 2 = 151 places. The new set is empty, so the
    // bound versions are forgotten and the textures are bound afresh.
    if (textureSet == nullptr || textureSet->textureCount < textureCount + 1) {
        textureSet = std::make_unique<RasterTextureDescriptorSet>(device, (3 * textureCount + 3) / 2);
        boundTextureVersions.clear();
        boundCacheVersion = 0;
        boundReplacementMode = replacementMode;
    } else if (boundReplacementMode != replacementMode) {
        boundTextureVersions.clear();
        boundCacheVersion = 0;
        boundReplacementMode = replacementMode;
    }

    // Every binding gets a buffer: a list that has none yet is bound to the placeholder.
    if (kiln::RenderDescriptorSet* common = commonSet->get()) {
        auto bind = [&](uint32_t index, const kiln::RenderBuffer* buffer, uint64_t size, uint32_t stride) {
            if (buffer == nullptr) {
                buffer = placeholderBuffer.get();
                size = 256;
            }
            if (buffer == nullptr) return;
            // Stride 0 marks a constant buffer, which is bound without a structured view.
            if (stride == 0) {
                common->setBuffer(index, buffer, size);
            } else {
                const kiln::RenderBufferStructuredView view{stride, 0};
                common->setBuffer(index, buffer, size, &view);
            }
        };
        auto slot = [&](uint32_t k) { return drawBuffers.slots[k].defaultBuffer.get(); };
        auto slotSize = [&](uint32_t k) { return drawBuffers.slots[k].allocatedSize; };
        bind(commonSet->FrParams, frameParamsBuffer.defaultBuffer.get(), sizeof(FrameParams), 0);
        // The stride is that of the five 32-bit values pushed for each instance. It has to change
        // together with RenderIndices, as do the strides below with their own records.
        bind(commonSet->instanceRenderIndices, renderIndicesBuffer.defaultBuffer.get(), renderIndicesBuffer.allocatedSize, 20);
        bind(commonSet->instanceRDPParams, slot(13), slotSize(13), 128);
        bind(commonSet->RDPTiles, slot(17), slotSize(17), 64);
        bind(commonSet->GPUTiles, slot(18), slotSize(18), 52);
        bind(commonSet->DynamicRenderParams, slot(16), slotSize(16), 20);
    }

    // Places added since the last frame start at version 0, which stands for nothing bound.
    boundTextureVersions.resize(textureCount, 0);
    kiln::RenderDescriptorSet* textures = textureSet->get();
    // An unchanged global version skips the walk over the textures. When it has changed, only
    // entries whose own version differs are bound again.
    if (cacheVersion != boundCacheVersion) {
        // The three lists can differ in length, and textureCount may already include tile copies
        // past the end of the cache, so the shortest one sets the limit.
        const size_t count = std::min({cacheTextureVersions.size(), cacheTextures.size(), boundTextureVersions.size()});
        for (size_t i = 0; i < count; i++) {
            if (cacheTextureVersions[i] == boundTextureVersions[i]) continue;
            boundTextureVersions[i] = cacheTextureVersions[i];
            const Texture* entry = cacheTextures[i];
            if (entry == nullptr || textures == nullptr) continue;
            const Texture* replacement = i < cacheReplacements.size() ? cacheReplacements[i] : nullptr;
            // The replacement is bound only in replacement mode and once its texture exists; until
            // then the original serves.
            const kiln::RenderTexture* bound =
                replacementMode == 1 && replacement != nullptr && replacement->texture != nullptr ? replacement->texture.get()
                                                                                                   : entry->texture.get();
            if (bound != nullptr) textures->setTexture(textureSet->gTextures + uint32_t(i), bound, Layout::SHADER_READ);
        }
        boundCacheVersion = cacheVersion;
    }
    // Runs after the cached textures, so a tile copy holds its index for this frame. Setting the
    // version back to 0 lets a cached texture that later takes the same index be seen as not yet
    // bound.
    for (const TileCopyBinding& binding : tileCopyBindings) {
        if (textures != nullptr && binding.texture != nullptr && binding.index < textureSet->textureCount) {
            textures->setTexture(textureSet->gTextures + binding.index, binding.texture, Layout::SHADER_READ, binding.view);
        }
        if (binding.index < boundTextureVersions.size()) boundTextureVersions[binding.index] = 0;
    }

    // Made on first use. The set reads the processed positions and the face indices and writes
    // output buffer 6, the same buffer the index view for test groups reads.
    if (vertexTestZSet == nullptr) vertexTestZSet = std::make_unique<RSPVertexTestZDescriptorSet>(device);
    if (kiln::RenderDescriptorSet* set = vertexTestZSet->get()) {
        const kiln::RenderBufferStructuredView view16{16, 0}, view4{4, 0};
        if (outputBuffers[0].buffer != nullptr) set->setBuffer(vertexTestZSet->screenPos, outputBuffers[0].buffer.get(),
                                                               outputBuffers[0].allocatedSize, &view16);
        if (drawBuffers.slots[11].defaultBuffer != nullptr) {
            set->setBuffer(vertexTestZSet->srcFaceIndices, drawBuffers.slots[11].defaultBuffer.get(), drawBuffers.slots[11].allocatedSize,
                           &view4);
        }
        if (outputBuffers[6].buffer != nullptr) set->setBuffer(vertexTestZSet->dstFaceIndices, outputBuffers[6].buffer.get(),
                                                               outputBuffers[6].allocatedSize, &view4);
    }
}

// Records the work that has to precede the draws, so it must run before recordFramebuffer on the
// same command list. The order is fixed: barriers before the copies, the copies, barriers after
// them, and then the processors, whose results the draws use as vertices.
void FramebufferRenderer::recordSetup(RenderWorker* worker, const std::vector<BufferUploader*>& uploaderList, RSPProcessor* rspProcessor,
                                      RSPWorldProcessor* worldProcessor, OutputBuffer* outputBuffers) {
    kiln::RenderCommandList* list = worker->commandList.get();
    // Needed once for each newly made dummy. The flag saves the barrier in later frames, and
    // releaseDummyTargets clears it.
    if (!dummyColorReady && dummyColorTexture != nullptr) {
        const kiln::RenderTextureBarrier barrier{dummyColorTexture.get(), Layout::SHADER_READ};
        list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        dummyColorReady = true;
    }
    if (!dummyDepthReady && dummyDepthTexture != nullptr) {
        const kiln::RenderTextureBarrier barrier{dummyDepthTexture.get(), Layout::DEPTH_READ};
        list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        dummyDepthReady = true;
    }
    for (BufferUploader* u : uploaderList) u->commandListBeforeBarriers(worker);
    uploader->commandListBeforeBarriers(worker);
    for (BufferUploader* u : uploaderList) u->commandListCopyResources(worker);
    uploader->commandListCopyResources(worker);
    for (BufferUploader* u : uploaderList) u->commandListAfterBarriers(worker);
    // Either processor may be absent. Both dispatch after the callers' uploads have been copied
    // and made readable.
    if (rspProcessor != nullptr) rspProcessor->recordCommandList(worker, shaderLibrary, outputBuffers);
    if (worldProcessor != nullptr) worldProcessor->recordDispatch(worker, shaderLibrary, outputBuffers);
    uploader->commandListAfterBarriers(worker);
    // waitForUploaders goes through this list later, so the uploaders must outlive that call.
    lastUploaders = uploaderList;
    // The copies may have been left in another layout by whatever wrote them; from here on they
    // are sampled.
    if (!tileCopyBarriers.empty()) {
        list->barriers(kiln::RenderBarrierStage::GRAPHICS | kiln::RenderBarrierStage::COMPUTE, nullptr, 0, tileCopyBarriers.data(),
                       uint32_t(tileCopyBarriers.size()));
    }
}

// Replays one record. It reads what addFramebuffer stored and does not alter it, so the same
// record can be replayed for several output frames. An index beyond those recorded this frame does
// nothing.
void FramebufferRenderer::recordFramebuffer(RenderWorker* worker, uint32_t recordIndex) {
    if (recordIndex >= recordCount || recordIndex >= records.size()) return;
    const FramebufferRecord& rec = records[recordIndex];
    const RenderFramebufferCache::Entry* entry = rec.renderFramebuffer;
    // A pass needs its depth target and framebuffers; without them nothing can be drawn.
    if (entry == nullptr || entry->depthTarget == nullptr || entry->depthTarget->texture == nullptr || entry->framebuffer == nullptr ||
        entry->readOnlyDepthFramebuffer == nullptr) {
        return;
    }
    kiln::RenderCommandList* list = worker->commandList.get();
    kiln::RenderTextureBarrier barriers[2];
    // A pass may have depth only, in which case one barrier is issued and not two.
    uint32_t barrierCount = 0;
    if (entry->colorTarget != nullptr && entry->colorTarget->texture != nullptr) {
        barriers[barrierCount++] = {entry->colorTarget->texture.get(), Layout::COLOR_WRITE};
    }
    barriers[barrierCount++] = {entry->depthTarget->texture.get(), Layout::DEPTH_WRITE};
    list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, barrierCount);
    bool depthReadOnly = false;
    list->setFramebuffer(entry->framebuffer.get());
    for (const FramebufferRecord::GroupEntry& order : rec.groupOrder) {
        // A group may end with the depth target read-only. The next one is to start with a
        // writable target, so the layout and framebuffer are switched back first. recordGroup
        // reports its final state through the reference.
        if (depthReadOnly) {
            const kiln::RenderTextureBarrier toWrite{entry->depthTarget->texture.get(), Layout::DEPTH_WRITE};
            list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
            list->setFramebuffer(entry->framebuffer.get());
            depthReadOnly = false;
        }
        recordGroup(worker, rec, rec.groups[order.groupIndex], depthReadOnly);
    }
}

// Binds what the raster pipelines share, at the start of a group and again after a compute
// dispatch. Sets 1 and 2 are the same texture set, seen twice by the shaders. The depth state
// decides which set 3 is used, so it must match the framebuffer that is currently set.
void FramebufferRenderer::bindGraphicsState(kiln::RenderCommandList* list, const FramebufferRecord& rec, bool depthReadOnly) {
    list->setGraphicsPipelineLayout(pipelineLayout);
    list->setGraphicsDescriptorSet(commonSet->get(), 0);
    list->setGraphicsDescriptorSet(textureSet->get(), 1);
    list->setGraphicsDescriptorSet(textureSet->get(), 2);
    list->setGraphicsDescriptorSet(depthReadOnly ? rec.depthReadSet->get() : rec.depthWriteSet->get(), 3);
    list->setViewports(&rec.viewport, 1);
}

// Walks the group's instances in order and sets pipeline, buffers, scissor and depth state only
// when they change. The order must be kept: a vertex test has to come before the draws that use
// its indices and after those whose depth it looks at.
void FramebufferRenderer::recordGroup(RenderWorker* worker, const FramebufferRecord& rec, const std::vector<uint32_t>& group,
                                      bool& depthReadOnly) {
    kiln::RenderCommandList* list = worker->commandList.get();
    const RenderFramebufferCache::Entry* entry = rec.renderFramebuffer;
    kiln::RenderTexture* depthTexture = entry->depthTarget->texture.get();
    // Draws need the raster layout and its sets; a pass without a colour target only clears.
    const bool canDraw = entry->colorTarget != nullptr && entry->colorTarget->texture != nullptr && pipelineLayout != nullptr &&
                         commonSet->get() != nullptr && textureSet != nullptr && textureSet->get() != nullptr &&
                         rec.depthReadSet->get() != nullptr && rec.depthWriteSet->get() != nullptr;
    if (canDraw) bindGraphicsState(list, rec, depthReadOnly);

    // The layout and the framebuffer have to change together. Set 3 is not touched here, so the
    // caller must bind the matching one afterwards.
    auto toDepthRead = [&] {
        const kiln::RenderTextureBarrier barrier{depthTexture, Layout::DEPTH_READ};
        list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        list->setFramebuffer(entry->readOnlyDepthFramebuffer.get());
        depthReadOnly = true;
    };
    auto toDepthWrite = [&] {
        const kiln::RenderTextureBarrier barrier{depthTexture, Layout::DEPTH_WRITE};
        list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        list->setFramebuffer(entry->framebuffer.get());
        depthReadOnly = false;
    };

    // Sizes in bytes divided by 4 give the number of 32-bit indices, used below to check the end
    // of a draw.
    const uint64_t faceIndexCount = indexViews[0].size / 4;
    const uint64_t groupIndexCount = indexViews[1].size / 4;
    // The starting values match no draw, so the first one sets its full state.
    uint32_t lastKind = RenderInstance::None;
    int32_t lastGroupFlag = -1;
    bool scissorSet = false;
    PixelRect lastScissor;
    const kiln::RenderPipeline* lastPipeline = nullptr;
    for (uint32_t i : group) {
        const RenderInstance& inst = instances[i];
        switch (inst.kind) {
        case RenderInstance::RSPTriangles:
        case RenderInstance::RDPTriangles:
        case RenderInstance::Rectangle: {
            // Leaves the switch and not the loop, so one draw that cannot be made does not stop
            // those after it.
            if (!canDraw || inst.pipeline == nullptr) break;
            const bool rsp = inst.kind == RenderInstance::RSPTriangles;
            const bool fromGroup = (inst.flags & RenderInstance::VertexTestGroup) != 0;
            const kiln::RenderVertexBufferView* views = rsp ? processedVertexViews : cpuVertexViews;
            // A draw whose vertices or indices are not in a buffer is left out.
            if (views[0].buffer.ref == nullptr || views[1].buffer.ref == nullptr || views[2].buffer.ref == nullptr) break;
            // Computed in 64 bits so that a large start and count cannot wrap and slip past the
            // checks below.
            const uint64_t end = uint64_t(inst.first) + 3 * uint64_t(inst.triangleCount);
            if (rsp) {
                const kiln::RenderIndexBufferView& indices = indexViews[fromGroup ? 1 : 0];
                if (indices.buffer.ref == nullptr || end > (fromGroup ? groupIndexCount : faceIndexCount)) break;
            } else if (end > views[0].size / 16) {
                break;
            }
            // The buffers change with the kind of draw and, for RSP triangles, also when indices
            // switch between the workload's list and the tested ones. CPU vertices are drawn
            // without an index buffer.
            if (inst.kind != lastKind || (rsp && int32_t(fromGroup) != lastGroupFlag)) {
                list->setVertexBuffers(0, views, 3, inputSlots);
                list->setIndexBuffer(rsp ? &indexViews[fromGroup ? 1 : 0] : nullptr);
                lastKind = inst.kind;
                if (rsp) lastGroupFlag = int32_t(fromGroup);
            }
            if (isEmpty(inst.scissor)) break;
            // Decals read the depth target, so it must be read-only for them. It goes back only
            // when a draw that updates depth follows; draws that do neither keep the current
            // state, which saves barriers between neighbouring decals.
            if (depthModeOf(inst.shaderDesc.omL) == DepthModeDecal) {
                if (!depthReadOnly) {
                    toDepthRead();
                    list->setGraphicsDescriptorSet(rec.depthReadSet->get(), 3);
                }
            } else if (updatesDepth(inst.shaderDesc.omL) && depthReadOnly) {
                toDepthWrite();
                list->setGraphicsDescriptorSet(rec.depthWriteSet->get(), 3);
            }
            // The extra flag is needed because the default value of lastScissor could equal a real
            // scissor, which would then not be set.
            if (!scissorSet || !(inst.scissor == lastScissor)) {
                const kiln::RenderRect scissor = toRenderRect(inst.scissor);
                list->setScissors(&scissor, 1);
                lastScissor = inst.scissor;
                scissorSet = true;
            }
            if (inst.pipeline != lastPipeline) {
                list->setPipeline(inst.pipeline);
                lastPipeline = inst.pipeline;
            }
            // The first value is the instance's index. It leads to the matching entry of
            // renderIndices and from there to the call's tiles and parameters.
            const RasterParams params = {i, inst.horizontalFactor, {0, 0}, {inst.screenScale[0], inst.screenScale[1]},
                                         {inst.screenOffset[0], inst.screenOffset[1]}};
            list->setGraphicsPushConstants(0, &params, 0, sizeof(params));
            // Shared by the main draw and the noise passes, so that these cover exactly the same
            // triangles with the same push constants.
            auto draw = [&] {
                if (rsp) list->drawIndexedInstanced(3 * inst.triangleCount, 1, inst.first, 0, 0);
                else list->drawInstanced(3 * inst.triangleCount, 1, inst.first, 0);
            };
            draw();
            // The noise is blended over the finished rectangle by drawing it again: one pass with
            // the negative pipeline, or else an adding pass followed by a subtracting one. A
            // pipeline that is missing only drops its own pass.
            if (inst.flags & RenderInstance::PostBlendNoise) {
                if (inst.flags & RenderInstance::PostBlendNegative) {
                    if (postBlendPipelines[2] != nullptr) {
                        list->setPipeline(postBlendPipelines[2]);
                        draw();
                    }
                } else {
                    if (postBlendPipelines[0] != nullptr) {
                        list->setPipeline(postBlendPipelines[0]);
                        draw();
                    }
                    if (postBlendPipelines[1] != nullptr) {
                        list->setPipeline(postBlendPipelines[1]);
                        draw();
                    }
                }
                // Another pipeline may be bound now, so the next draw has to set its own even if
                // it equals the last one used.
                lastPipeline = nullptr;
            }
            break;
        }
        case RenderInstance::Clear: {
            if (isEmpty(inst.clearRect)) break;
            // A clear of the full target is passed without a rectangle, which stands for the whole
            // image. On a 1280x960 target this is the rectangle 0, 0, 1280, 960.
            const bool whole = inst.clearRect.left == 0 && inst.clearRect.top == 0 && inst.clearRect.right == int32_t(rec.targetWidth) &&
                               inst.clearRect.bottom == int32_t(rec.targetHeight);
            const kiln::RenderRect rect = toRenderRect(inst.clearRect);
            const bool hasColor = entry->colorTarget != nullptr && entry->colorTarget->texture != nullptr;
            // With a colour target the fill goes to the colour; without one it is a depth clear,
            // whose value sits in the first component. In such a pass canDraw is false, so nothing
            // has made the depth read-only by then.
            if (hasColor) {
                const kiln::RenderColor color{inst.clearColor[0], inst.clearColor[1], inst.clearColor[2], inst.clearColor[3]};
                list->clearColor(0, color, whole ? nullptr : &rect, whole ? 0 : 1);
            } else if (!depthReadOnly) {
                list->clearDepth(true, false, inst.clearColor[0], 0, whole ? nullptr : &rect, whole ? 0 : 1);
            }
            break;
        }
        case RenderInstance::VertexTestZ: {
            // A multisampled depth target needs its own shader variant. The count is the one given
            // to resetFramebuffers.
            const ShaderRecord& test = sampleCount >= 2 ? shaderLibrary->rspVertexTestZMS : shaderLibrary->rspVertexTestZ;
            const OutputBuffer* outputs = frameOutputBuffers;
            kiln::RenderBuffer* groupIndices = outputs != nullptr ? outputs[6].buffer.get() : nullptr;
            // End of the range the shader writes, checked below against the 32-bit indices that
            // output buffer 6 can hold. The count already covers the whole group, as recording was
            // completed before the replay.
            const uint64_t end = uint64_t(inst.vertexTestZ.dstIndexStart) + inst.vertexTestZ.indexCount;
            if (!canDraw || !test.isValid() || groupIndices == nullptr || vertexTestZSet == nullptr || vertexTestZSet->get() == nullptr ||
                end > outputs[6].allocatedSize / 4) {
                break;
            }
            // The shader reads the pass's depth through the read set, bound as its set 1, so the
            // draws so far must have finished writing it.
            if (!depthReadOnly) {
                toDepthRead();
                list->setGraphicsDescriptorSet(rec.depthReadSet->get(), 3);
            }
            // The write barrier before the dispatch and the read barrier after it keep the group's
            // draws from fetching indices that are not written yet.
            const kiln::RenderBufferBarrier toWrite{groupIndices, kiln::RenderBufferAccess::WRITE};
            list->barriers(kiln::RenderBarrierStage::COMPUTE, &toWrite, 1, nullptr, 0);
            list->setPipeline(test.pipeline.get());
            list->setComputePipelineLayout(test.pipelineLayout.get());
            list->setComputePushConstants(0, &inst.vertexTestZ, 0, sizeof(RSPVertexTestZCB));
            list->setComputeDescriptorSet(vertexTestZSet->get(), 0);
            list->setComputeDescriptorSet(rec.depthReadSet->get(), 1);
            list->dispatch(1, 1, 1);
            const kiln::RenderBufferBarrier toRead{groupIndices, kiln::RenderBufferAccess::READ};
            list->barriers(kiln::RenderBarrierStage::GRAPHICS, &toRead, 1, nullptr, 0);
            // The dispatch has replaced the pipeline, so the graphics state is bound again and the
            // remembered state forgotten. The next draw then sets its buffers, scissor and
            // pipeline anew.
            bindGraphicsState(list, rec, depthReadOnly);
            lastKind = RenderInstance::None;
            lastGroupFlag = -1;
            scissorSet = false;
            lastPipeline = nullptr;
            break;
        }
        default: break;
        }
    }
    // Done for the group as a whole, even if its instances were skipped. A depth-only pass marks
    // just the depth target.
    if (entry->colorTarget != nullptr) entry->colorTarget->markForResolve();
    entry->depthTarget->markForResolve();
}

// Covers the renderer's own uploader and those given to the last recordSetup. After it returns,
// the lists that upload handed over may be changed again.
void FramebufferRenderer::waitForUploaders() {
    uploader->wait();
    for (BufferUploader* u : lastUploaders) u->wait();
}

// To be called when the sample count or colour format changes, once the GPU no longer uses the
// dummies. The next resetFramebuffers makes new ones, and it must run before addFramebuffer binds
// them. The views go first because they refer to the textures.
void FramebufferRenderer::releaseDummyTargets() {
    dummyColorView.reset();
    dummyDepthView.reset();
    dummyColorTexture.reset();
    dummyDepthTexture.reset();
    dummyColorReady = false;
    dummyDepthReady = false;
}

} // namespace Tessera
