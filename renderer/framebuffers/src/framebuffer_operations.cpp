// Framebuffer operations: RDRAM changes drawn into render targets, tile copies and
// reinterpretations, gathered so that each kind needs one barrier before and one after.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "framebuffers/framebuffer_manager.hpp"
#include "framebuffers/render_target.hpp"
#include "gpu/render_worker.hpp"
#include "shader_library/shader_library.hpp"
#include "platform/thread.hpp"

namespace Tessera {

namespace {

// Rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3. Scaled sizes and origins go
// through it before they are clamped, which keeps fractional scales from cutting off the last
// pixel.
int32_t nearest(float x) { return int32_t(std::lround(x)); }
// The lower bound of 1 means an empty or inverted tile still yields a texture size that can be
// created. The argument is 64-bit so that a widened size can be clamped before it is narrowed.
uint32_t clampSize(int64_t x) { return uint32_t(std::clamp<int64_t>(x, 1, 16384)); }
// Unlike a size, an origin may be 0. A tile that starts left of or above the framebuffer is moved
// to the edge, because the result is unsigned.
uint32_t clampOrigin(int64_t x) { return uint32_t(std::clamp<int64_t>(x, 0, 16384)); }

// One tile copy waiting to be drawn. The pointers are borrowed from the render target and the tile
// copy, which must stay alive until the draw has been recorded. The constants hold left, top,
// width and height of the source rectangle in target pixels, and the last two also size the
// viewport and scissor.
struct TileCopyDraw {
    kiln::RenderTexture* sourceTexture;
    kiln::RenderTexture* tileTexture;
    kiln::RenderFramebuffer* tileFramebuffer;
    kiln::RenderDescriptorSet* descriptorSet;
    float constants[4];
};

// One compute dispatch waiting to be recorded. The first two constants are the destination size,
// from which the group count is worked out. The descriptor set is filled in last, and an entry
// joins the list only once that has been done.
struct ReinterpretDispatch {
    kiln::RenderTexture* sourceTexture;
    kiln::RenderTexture* destinationTexture;
    uint32_t constants[13];
    kiln::RenderDescriptorSet* descriptorSet;
};

// Working lists for one call of performOperations. They hold raw pointers without owning anything,
// so their contents mean nothing after the call that filled them.
struct OperationScratch {
    std::vector<TileCopyDraw> tileCopyDraws;
    std::vector<ReinterpretDispatch> reinterpretDispatches;
    std::vector<kiln::RenderTexture*> newTextures;
    std::vector<RenderTarget*> targetsRead;
    std::vector<kiln::RenderTextureBarrier> barriers;

    // Clearing a vector keeps its capacity, so later calls can fill the lists again without
    // allocating.
    void clear() {
        tileCopyDraws.clear();
        reinterpretDispatches.clear();
        newTextures.clear();
        targetsRead.clear();
        barriers.clear();
    }
};

// Linear search that keeps the order of first insertion. It stops a texture or target used by
// several operations from appearing twice in one barrier batch.
template <typename T>
void appendOnce(std::vector<T>& list, T value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

} // namespace

// Makes sure the tile has a texture of at least the given size, keeping a larger one from earlier
// use. The texture may therefore exceed the tile, and copy.width and copy.height tell which part
// is in use. On failure the texture stays null, which the callers and performOperations test for.
void FramebufferManager::createTileCopyTexture(RenderWorker* worker, TileCopy& copy, uint32_t width, uint32_t height, bool usesHDR) {
    // One short dimension is enough to drop the texture. The new one follows the request alone, so
    // a wide, low texture is not kept wide when a narrow, tall tile arrives. The framebuffer goes
    // first because it refers to the texture.
    if (copy.textureWidth < width || copy.textureHeight < height) {
        copy.framebuffer.reset();
        copy.texture.reset();
    }
    if (copy.texture == nullptr) {
        copy.textureWidth = TemporaryTexturePool::roundUp32(width);
        copy.textureHeight = TemporaryTexturePool::roundUp32(height);
        kiln::RenderTextureDesc desc;
        desc.dimension = kiln::RenderTextureDimension::TEXTURE_2D;
        desc.width = copy.textureWidth;
        desc.height = copy.textureHeight;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.format = RenderTarget::colorBufferFormat(usesHDR);
        // The same texture may be drawn into by a tile copy or written by the reinterpretation
        // compute shader, so it needs both the render target and the storage uses.
        desc.flags = kiln::RenderTextureFlag::RENDER_TARGET | kiln::RenderTextureFlag::STORAGE |
                     kiln::RenderTextureFlag::UNORDERED_ACCESS;
        copy.texture = worker->device->createTexture(desc);
        // Marks the contents as undefined. performOperations takes the flag to put the texture
        // through its first barrier and discard, then lowers it so that later contents survive.
        copy.textureCreated = copy.texture != nullptr;
        if (copy.texture == nullptr) copy.textureWidth = copy.textureHeight = 0;
    }
}

// Sets up everything a tile copy needs before commands are recorded: the scaled rectangle, the
// tile texture with its framebuffer, and source targets large enough for the whole framebuffer.
// Targets that had to grow are flagged here, and performOperations refills them.
void FramebufferManager::prepareTileCopy(RenderWorker* worker, const FramebufferOperation& operation, const float scale[2],
                                         RenderTargetManager* targetManager, std::unordered_set<RenderTarget*>& resizedTargets) {
    const auto& op = operation.createTileCopy;
    // Creates the entry when the id is new. An id seen before keeps its texture, so the fields
    // below are all set again rather than trusted from the last use.
    TileCopy& copy = tileCopies[op.id];
    GPUFramebuffer* fb = find(op.address);
    if (fb == nullptr) {
        // performOperations skips a copy with this flag, so a tile whose framebuffer is gone keeps
        // whatever its texture held before.
        copy.ignore = true;
        return;
    }
    const FramebufferTile& tile = op.tile;
    // The size is scaled from the tile's extent, with right and bottom exclusive. A tile from 10
    // to 42 at a scale of 2 gives (42 - 10) * 2 = 64 pixels.
    const uint32_t width = clampSize(nearest(float(tile.right - tile.left) * scale[0]));
    const uint32_t height = clampSize(nearest(float(tile.bottom - tile.top) * scale[1]));
    copy.id = op.id;
    copy.address = op.address;
    copy.width = width;
    copy.height = height;
    copy.left = clampOrigin(nearest(float(tile.left) * scale[0]));
    copy.top = clampOrigin(nearest(float(tile.top) * scale[1]));
    copy.ulScaleS = 1;
    // A zero shift and a mask with all bits set leave texel coordinates unchanged. They must be
    // written again because the same entry may have served as a reinterpretation result with other
    // values.
    copy.texelShift[0] = copy.texelShift[1] = 0;
    copy.texelMask[0] = copy.texelMask[1] = 0xFFFFFFFFu;
    // The dither origin is the tile's place in the target. prepareReinterpretTile hands it on to
    // the reinterpreted tile, and from there it reaches the shader constants.
    copy.ditherOffset[0] = copy.left;
    copy.ditherOffset[1] = copy.top;
    copy.ditherPattern = tile.ditherPattern;
    copy.colorTargetResized = copy.depthTargetResized = false;
    copy.ignore = false;
    createTileCopyTexture(worker, copy, width, height, targetManager->usesHDR);
    // This has to follow createTileCopyTexture, which drops the framebuffer whenever it replaces
    // the texture. A framebuffer that is still present therefore matches the current texture.
    if (copy.framebuffer == nullptr && copy.texture != nullptr) {
        const kiln::RenderTexture* colors[] = {copy.texture.get()};
        kiln::RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        copy.framebuffer = worker->device->createFramebuffer(desc);
    }
    // The targets are sized for the whole framebuffer and not for the tile, since other tiles and
    // later draws share them.
    const ScaledSize size = RenderTarget::computeScaledSize(fb->width, fb->height, scale);
    RenderTarget* color = targetManager->get(RenderTargetKey{op.address, fb->width, fb->siz, RenderTarget::UsageColor});
    // resize returns true when the target's textures were replaced, which loses the old picture.
    // The scale is stored at that point, and copyFromChanges later uses it to place the RDRAM
    // contents.
    if (color->resize(worker, size.width, size.height)) {
        color->resolutionScale[0] = scale[0];
        color->resolutionScale[1] = scale[1];
        resizedTargets.insert(color);
        copy.colorTargetResized = true;
    }
    // The depth target shares address, width and siz with the colour target and differs in usage
    // alone. It is grown to the same size so that a depth-to-colour copy can use one rectangle for
    // both.
    if (fb->usedAsDepth) {
        RenderTarget* depth = targetManager->get(RenderTargetKey{op.address, fb->width, fb->siz, RenderTarget::UsageDepth});
        if (depth->resize(worker, size.width, size.height)) {
            depth->resolutionScale[0] = scale[0];
            depth->resolutionScale[1] = scale[1];
            resizedTargets.insert(depth);
            copy.depthTargetResized = true;
        }
    }
}

// Derives the size and sampling data of a reinterpreted tile from its source tile. The source must
// already have been prepared, either earlier in this list or by a previous call, because its
// width, height and dither values are read here.
void FramebufferManager::prepareReinterpretTile(RenderWorker* worker, const FramebufferOperation& operation, bool usesHDR) {
    const auto& op = operation.reinterpretTile;
    TileCopy& source = tileCopies[op.sourceId];
    // Without a source texture there is nothing to read. The flag on the source makes
    // performOperations skip the dispatch as well.
    if (source.texture == nullptr) {
        source.ignore = true;
        return;
    }
    int64_t width = source.width, height = source.height;
    const int32_t s = op.sourceSiz, d = op.destinationSiz;
    float sampleScale = 1.0f;
    // Each step in siz halves or doubles the number of texels that fit in the same row, while the
    // height stays. With a source width of 64, going from siz 1 to 2 gives width 32 and
    // sampleScale 2, and going from 1 to 0 gives width 128 and sampleScale 0.5.
    if (d > s) {
        width >>= (d - s);
        sampleScale = float(1u << (d - s));
    } else if (d < s) {
        width <<= (s - d);
        sampleScale = 1.0f / float(1u << (s - d));
    }
    // A right shift can reduce a narrow tile to 0, and a left shift can pass the texture limit.
    // The clamp handles both, and the 64-bit width keeps the shift from overflowing first.
    const uint32_t w = clampSize(width), h = clampSize(height);
    // Copied out before the destination is looked up, since that lookup may insert into
    // tileCopies. Nothing after it reads the source entry.
    const uint32_t ditherOffset[2] = {source.ditherOffset[0], source.ditherOffset[1]};
    const uint32_t ditherPattern = source.ditherPattern;
    TileCopy& destination = tileCopies[op.destinationId];
    destination.id = op.destinationId;
    destination.ulScaleS = op.ulScaleS;
    // The vertical UL scale travels with the horizontal one, so the renderer samples both alike.
    destination.ulScaleT = op.ulScaleT;
    destination.texelShift[0] = op.texelShift[0];
    destination.texelShift[1] = op.texelShift[1];
    destination.texelMask[0] = op.texelMask[0];
    destination.texelMask[1] = op.texelMask[1];
    destination.width = w;
    destination.height = h;
    destination.sampleScale = sampleScale;
    destination.ditherOffset[0] = ditherOffset[0];
    destination.ditherOffset[1] = ditherOffset[1];
    destination.ditherPattern = ditherPattern;
    destination.ignore = false;
    // No framebuffer is made for this texture, because the compute shader writes it as a storage
    // image.
    createTileCopyTexture(worker, destination, w, h, usesHDR);
}

// Runs over the whole list before any command of performOperations is recorded. List order
// matters: a reinterpretation takes its size from a tile that an earlier entry may have set up.
// Writing changes needs no preparation and is passed over.
void FramebufferManager::prepareOperations(RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
                                           const float resolutionScale[2], RenderTargetManager* targetManager,
                                           std::unordered_set<RenderTarget*>& resizedTargets) {
    for (const FramebufferOperation& operation : operations) {
        if (operation.type == FramebufferOperation::CreateTileCopy) {
            prepareTileCopy(worker, operation, resolutionScale, targetManager, resizedTargets);
        } else if (operation.type == FramebufferOperation::ReinterpretTile) {
            prepareReinterpretTile(worker, operation, targetManager->usesHDR);
        }
    }
}

// Works in two stages. The loop records RDRAM changes, clears, depth-to-colour copies and resolves
// at once, in list order, and only gathers tile draws and reinterpretations. After the loop come
// the tile draws and then the dispatches, so a reinterpretation can read a tile copied in the same
// call.
void FramebufferManager::performOperations(RenderWorker* worker, TemporaryTexturePool* operationPool, const RDRAMChangeLog* changeLog,
                                           const ShaderLibrary* shaderLibrary, TLUTTextureSource* tlutSource,
                                           const std::vector<FramebufferOperation>& operations, RenderTargetManager* targetManager,
                                           const float resolutionScale[2], uint32_t framebufferPairIndex,
                                           uint64_t textureCacheUseValue) {
    static platform::ThreadScratch<OperationScratch> scratchPerThread;
    OperationScratch& scratch = scratchPerThread.get();
    // The lists still hold pointers from the thread's previous call, and those textures may have
    // been freed since.
    scratch.clear();
    kiln::RenderCommandList* list = worker->commandList.get();

    for (const FramebufferOperation& operation : operations) {
        if (operation.type == FramebufferOperation::WriteChanges) {
            const auto& op = operation.writeChanges;
            GPUFramebuffer* fb = find(op.address);
            // A write type of 0 names no target to draw into, so the changes are dropped.
            if (fb == nullptr || fb->lastWriteType == 0 || operationPool == nullptr) continue;
            TemporaryTexture* changes = operationPool->find(op.temporaryTextureId);
            if (changes == nullptr) continue;
            // The last write type doubles as the usage in the key, so the changes land in
            // whichever of the colour and depth targets was written last.
            RenderTarget* target = targetManager->get(RenderTargetKey{op.address, fb->width, fb->siz, fb->lastWriteType});
            if (!target->isEmpty()) target->copyFromChanges(worker, *changes, fb->width, fb->height, 0, shaderLibrary);
        } else if (operation.type == FramebufferOperation::CreateTileCopy) {
            const auto& op = operation.createTileCopy;
            TileCopy& copy = tileCopies[op.id];
            GPUFramebuffer* fb = find(op.address);
            // Covers a failed preparation. The textureCreated flag is left raised on this path, so
            // a later call still gives the texture its first barrier and discard.
            if (copy.ignore || fb == nullptr || copy.texture == nullptr || copy.framebuffer == nullptr) continue;
            RenderTarget* color = targetManager->get(RenderTargetKey{op.address, fb->width, fb->siz, RenderTarget::UsageColor});
            if (color->isEmpty()) continue;
            // A target that has just grown holds no usable picture. It is cleared first and then
            // redrawn from the logged RDRAM contents, so pixels that the log does not cover are
            // black instead of undefined.
            if (copy.colorTargetResized) {
                color->clearColor(worker);
                if (changeLog != nullptr) {
                    TemporaryTexture* logged = fb->copyLoggedRAMToTexture(worker, *changeLog, &texturePool, 1, fb->fmt,
                                                                          framebufferPairIndex, 0, fb->height, shaderLibrary);
                    if (logged != nullptr) color->copyFromChanges(worker, *logged, fb->width, fb->height, 0, shaderLibrary);
                }
            }
            // Tiles are always copied from the colour target. When the framebuffer was last
            // written as depth, the depth values are therefore brought over into colour before the
            // copy.
            if (fb->lastWriteType == 2) {
                RenderTarget* depth = targetManager->get(RenderTargetKey{op.address, fb->width, fb->siz, RenderTarget::UsageDepth});
                if (copy.depthTargetResized) {
                    depth->clearDepth(worker);
                    if (changeLog != nullptr) {
                        TemporaryTexture* logged = fb->copyLoggedRAMToTexture(worker, *changeLog, &texturePool, 2, 5,
                                                                              framebufferPairIndex, 0, fb->height, shaderLibrary);
                        if (logged != nullptr) depth->copyFromChanges(worker, *logged, fb->width, fb->height, 0, shaderLibrary);
                    }
                }
                // Limiting the copy to the drawn area leaves the rest of the colour target as it
                // was.
                if (!fb->drawnRect.isNull() && !fb->drawnRect.isEmpty()) {
                    // The drawn area is kept in target pixels (the pairs stamp it scaled).
                    const FixedPointRect& rect = fb->drawnRect;
                    color->copyFromTarget(worker, depth, rect.left(false), rect.top(false), rect.width(false, true),
                                          rect.height(false, true), shaderLibrary);
                }
                // Done even when the drawn area was empty. The colour target now stands for the
                // framebuffer, so a later tile copy need not bring the same depth over again.
                fb->resetWriteType();
            }
            // The tile shader samples the single-sample texture, so pending draws have to be
            // resolved before the tile draws are recorded.
            color->resolve(worker, shaderLibrary);
            appendOnce(scratch.targetsRead, color);
            if (copy.textureCreated) {
                appendOnce(scratch.newTextures, copy.texture.get());
                copy.textureCreated = false;
            }
            // The set is kept with the target and reused by later copies. releaseTextures drops it
            // with the textures, so a resized target gets a new set here.
            if (color->tileCopyDescriptorSet == nullptr) {
                color->tileCopyDescriptorSet = std::make_unique<TextureCopyDescriptorSet>(worker->device);
                if (kiln::RenderDescriptorSet* set = color->tileCopyDescriptorSet->get()) {
                    set->setTexture(color->tileCopyDescriptorSet->gInput, color->getResolvedTexture(),
                                    kiln::RenderTextureLayout::SHADER_READ, color->getResolvedTextureView());
                }
            }
            // Cuts the rectangle at the target's edge. With left 300, width 64 and a target 320
            // wide, min(364, 320) - 300 leaves 20. Signed 64-bit arithmetic lets a rectangle
            // beyond the edge come out negative instead of wrapping to a huge size.
            const float scaleX = float(std::min<int64_t>(int64_t(copy.left) + copy.width, color->width) - int64_t(copy.left));
            const float scaleY = float(std::min<int64_t>(int64_t(copy.top) + copy.height, color->height) - int64_t(copy.top));
            // A rectangle that starts beyond the target copies nothing.
            if (scaleX <= 0.0f || scaleY <= 0.0f || color->tileCopyDescriptorSet->get() == nullptr) continue;
            scratch.tileCopyDraws.push_back(TileCopyDraw{color->getResolvedTexture(), copy.texture.get(), copy.framebuffer.get(),
                                                         color->tileCopyDescriptorSet->get(),
                                                         {float(copy.left), float(copy.top), scaleX, scaleY}});
        } else if (operation.type == FramebufferOperation::ReinterpretTile) {
            const auto& op = operation.reinterpretTile;
            // Uses find so that an unknown source id does not add an empty entry.
            auto sourceFound = tileCopies.find(op.sourceId);
            if (sourceFound == tileCopies.end() || sourceFound->second.ignore || sourceFound->second.texture == nullptr) continue;
            TileCopy& source = sourceFound->second;
            TileCopy& destination = tileCopies[op.destinationId];
            if (destination.texture == nullptr) continue;
            ReinterpretDispatch dispatch;
            dispatch.sourceTexture = source.texture.get();
            dispatch.destinationTexture = destination.texture.get();
            uint32_t* c = dispatch.constants;
            c[0] = destination.width;
            c[1] = destination.height;
            // Copies the bits of the float unchanged into the integer array. An assignment would
            // convert 0.5 to 0.
            std::memcpy(&c[2], &destination.sampleScale, 4);
            c[3] = op.sourceSiz;
            c[4] = op.sourceFmt;
            c[5] = op.destinationSiz;
            c[6] = op.destinationFmt;
            // Zero means no palette, so the palette type is shifted up by one to keep type 0
            // distinct. Type 1 is passed as 2.
            c[7] = op.tlutHash == 0 ? 0 : op.tlutType + 1;
            c[8] = destination.ditherPattern;
            c[9] = uint32_t(destination.id) + uint32_t(writeTimestamp);
            c[10] = destination.ditherOffset[0];
            c[11] = destination.ditherOffset[1];
            c[12] = shaderLibrary->usesHDR ? 1 : 0;
            if (destination.textureCreated) {
                appendOnce(scratch.newTextures, destination.texture.get());
                destination.textureCreated = false;
            }
            // Each dispatch takes a descriptor set of its own. The GPU reads the sets when the
            // list executes, so rewriting one set for several dispatches would give them all the
            // last textures. Sets from earlier calls are reused by index.
            if (reinterpretDescriptorSets.size() <= reinterpretCount) reinterpretDescriptorSets.resize(reinterpretCount + 1);
            std::unique_ptr<FbReinterpretDescriptorSet>& setHolder = reinterpretDescriptorSets[reinterpretCount];
            reinterpretCount++;
            if (setHolder == nullptr) setHolder = std::make_unique<FbReinterpretDescriptorSet>(worker->device);
            kiln::RenderDescriptorSet* set = setHolder->get();
            if (set == nullptr) continue;
            set->setTexture(setHolder->gInputColor, source.texture.get(), kiln::RenderTextureLayout::SHADER_READ);
            set->setTexture(setHolder->gOutput, destination.texture.get(), kiln::RenderTextureLayout::GENERAL);
            kiln::RenderTexture* palette =
                (op.tlutHash != 0 && tlutSource != nullptr) ? tlutSource->findTLUT(op.tlutHash, textureCacheUseValue) : nullptr;
            if (palette == nullptr) {
                // Without a palette (or one the cache lacks) the set binds the dummy, never a stale one.
                if (dummyTLUTTexture == nullptr) {
                    kiln::RenderTextureDesc desc;
                    desc.dimension = kiln::RenderTextureDimension::TEXTURE_1D;
                    desc.width = 4;
                    desc.height = 1;
                    desc.depth = 1;
                    desc.mipLevels = 1;
                    desc.arraySize = 1;
                    desc.format = kiln::RenderFormat::R8_UINT;
                    dummyTLUTTexture = worker->device->createTexture(desc);
                    if (dummyTLUTTexture != nullptr) {
                        // The layout change is needed once, when the dummy is created. It is
                        // recorded straight away and so precedes every dispatch that binds it.
                        const kiln::RenderTextureBarrier barrier{dummyTLUTTexture.get(), kiln::RenderTextureLayout::SHADER_READ};
                        list->barriers(kiln::RenderBarrierStage::COMPUTE, nullptr, 0, &barrier, 1);
                    }
                }
                palette = dummyTLUTTexture.get();
                // Tells the shader that no palette is bound although one was asked for. It must
                // happen before the dispatch is pushed, because the list stores a copy.
                if (op.tlutHash != 0) c[7] = 0;
            }
            if (palette == nullptr) continue;
            set->setTexture(setHolder->gInputTLUT, palette, kiln::RenderTextureLayout::SHADER_READ);
            dispatch.descriptorSet = set;
            scratch.reinterpretDispatches.push_back(dispatch);
        }
    }

    std::vector<kiln::RenderTextureBarrier>& barriers = scratch.barriers;
    // Fresh textures are moved to a known layout and then discarded, which declares their old
    // contents meaningless. This precedes the tile draws, or the discard would throw away what
    // they wrote. Reinterpretation results pass through here too and change to the general layout
    // further down.
    if (!scratch.newTextures.empty()) {
        barriers.clear();
        for (kiln::RenderTexture* texture : scratch.newTextures) barriers.push_back({texture, kiln::RenderTextureLayout::COLOR_WRITE});
        list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        for (kiln::RenderTexture* texture : scratch.newTextures) list->discardTexture(texture);
    }
    if (!scratch.tileCopyDraws.empty() && shaderLibrary->textureCopy.isValid()) {
        barriers.clear();
        for (const TileCopyDraw& draw : scratch.tileCopyDraws) {
            // Several draws may fill the same tile, and one texture must not be listed twice in a
            // batch.
            const bool listed = std::any_of(barriers.begin(), barriers.end(), [&](const auto& b) { return b.texture == draw.tileTexture; });
            if (!listed) barriers.push_back({draw.tileTexture, kiln::RenderTextureLayout::COLOR_WRITE});
        }
        // Added to the same batch as the tiles, so one barrier call readies both sides of the
        // copies. targetsRead holds no duplicates.
        for (RenderTarget* target : scratch.targetsRead) barriers.push_back({target->getResolvedTexture(), kiln::RenderTextureLayout::SHADER_READ});
        list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        list->setPipeline(shaderLibrary->textureCopy.pipeline.get());
        list->setGraphicsPipelineLayout(shaderLibrary->textureCopy.pipelineLayout.get());
        list->setVertexBuffers(0, nullptr, 0, nullptr);
        // Consecutive copies from one target share a descriptor set, and this saves binding it
        // again.
        const kiln::RenderDescriptorSet* bound = nullptr;
        for (const TileCopyDraw& draw : scratch.tileCopyDraws) {
            list->setFramebuffer(draw.tileFramebuffer);
            // The draw fills the tile from its top left corner, whatever the source position. The
            // source origin reaches the shader through the push constants alone.
            const kiln::RenderViewport viewport{0.0f, 0.0f, draw.constants[2], draw.constants[3], 0.0f, 1.0f};
            const kiln::RenderRect scissor{0, 0, nearest(draw.constants[2]), nearest(draw.constants[3])};
            list->setViewports(&viewport, 1);
            list->setScissors(&scissor, 1);
            if (draw.descriptorSet != bound) {
                list->setGraphicsDescriptorSet(draw.descriptorSet, 0);
                bound = draw.descriptorSet;
            }
            list->setGraphicsPushConstants(0, draw.constants, 0, sizeof(draw.constants));
            // Three vertices with no vertex buffer: the vertex shader has to produce one triangle
            // that covers the viewport.
            list->drawInstanced(3, 1, 0, 0);
        }
        // Built again from the tiles alone, because the previous batch also listed the source
        // targets, which stay readable. The compute stage is included since the dispatches below
        // may read these tiles.
        barriers.clear();
        for (const TileCopyDraw& draw : scratch.tileCopyDraws) {
            const bool listed = std::any_of(barriers.begin(), barriers.end(), [&](const auto& b) { return b.texture == draw.tileTexture; });
            if (!listed) barriers.push_back({draw.tileTexture, kiln::RenderTextureLayout::SHADER_READ});
        }
        list->barriers(kiln::RenderBarrierStage::GRAPHICS | kiln::RenderBarrierStage::COMPUTE, nullptr, 0, barriers.data(),
                       uint32_t(barriers.size()));
    }
    if (!scratch.reinterpretDispatches.empty() && shaderLibrary->fbReinterpret.isValid()) {
        barriers.clear();
        for (const ReinterpretDispatch& dispatch : scratch.reinterpretDispatches) {
            const bool listed =
                std::any_of(barriers.begin(), barriers.end(), [&](const auto& b) { return b.texture == dispatch.destinationTexture; });
            if (!listed) barriers.push_back({dispatch.destinationTexture, kiln::RenderTextureLayout::GENERAL});
        }
        list->barriers(kiln::RenderBarrierStage::COMPUTE, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        list->setPipeline(shaderLibrary->fbReinterpret.pipeline.get());
        list->setComputePipelineLayout(shaderLibrary->fbReinterpret.pipelineLayout.get());
        for (const ReinterpretDispatch& dispatch : scratch.reinterpretDispatches) {
            list->setComputeDescriptorSet(dispatch.descriptorSet, 0);
            list->setComputePushConstants(0, dispatch.constants, 0, sizeof(dispatch.constants));
            // Rounds up to whole groups of 8 by 8 so that the right and bottom edges are covered.
            // A width of 60 gives 67 / 8 = 8 groups, and 65 gives 72 / 8 = 9.
            list->dispatch((dispatch.constants[0] + 7) / 8, (dispatch.constants[1] + 7) / 8, 1);
        }
        // The list still names each destination once, so changing the layout in place is enough to
        // make the results readable.
        for (kiln::RenderTextureBarrier& barrier : barriers) barrier.layout = kiln::RenderTextureLayout::SHADER_READ;
        list->barriers(kiln::RenderBarrierStage::GRAPHICS | kiln::RenderBarrierStage::COMPUTE, nullptr, 0, barriers.data(),
                       uint32_t(barriers.size()));
    }
}

// Entry point that keeps the two halves in order: textures and target sizes are settled first,
// then commands are recorded against them. Targets that grew are reported through resizedTargets,
// so the caller can act on anything it built from their old textures.
void FramebufferManager::prepareAndPerformOperations(RenderWorker* worker, TemporaryTexturePool* operationPool,
                                                     const RDRAMChangeLog* changeLog, const ShaderLibrary* shaderLibrary,
                                                     TLUTTextureSource* tlutSource, const std::vector<FramebufferOperation>& operations,
                                                     RenderTargetManager* targetManager, const float resolutionScale[2],
                                                     uint32_t framebufferPairIndex, uint64_t textureCacheUseValue,
                                                     std::unordered_set<RenderTarget*>& resizedTargets) {
    // Starts handing out reinterpretation descriptor sets from the first one again, which
    // overwrites those used by the previous call.
    reinterpretCount = 0;
    prepareOperations(worker, operations, resolutionScale, targetManager, resizedTargets);
    performOperations(worker, operationPool, changeLog, shaderLibrary, tlutSource, operations, targetManager, resolutionScale,
                      framebufferPairIndex, textureCacheUseValue);
}

} // namespace Tessera
