// Render targets: texture set-up, copies between colour and depth, drawing RDRAM changes,
// clears, resolves and the box-filtered downsample; the manager and the framebuffer cache.
#include "framebuffers/render_target.hpp"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "framebuffers/temporary_texture_pool.hpp"
#include "gpu/render_worker.hpp"
#include "shader_library/shader_library.hpp"

namespace Tessera {

namespace {

// Halves go away from zero: 160.5 becomes 161. Truncation would make a target one pixel short for
// many fractional scales.
int32_t nearest(float x) { return int32_t(std::lround(x)); }
// Keeps a zero width or height, or a very large scale, from reaching texture creation.
uint32_t clampSize(int64_t x) { return uint32_t(std::clamp<int64_t>(x, 1, 16384)); }

// A committed 2D target of one mip level and one layer.
kiln::RenderTextureDesc targetDesc(uint32_t width, uint32_t height, const kiln::RenderMultisampling& multisampling,
                                   kiln::RenderFormat format, kiln::RenderTextureFlags flags) {
    kiln::RenderTextureDesc desc;
    desc.dimension = kiln::RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.multisampling = multisampling;
    desc.format = format;
    desc.flags = flags;
    desc.committed = true;
    return desc;
}

// Accepts a null texture and returns a null view, so it can follow a creation that failed.
std::unique_ptr<kiln::RenderTextureView> makeView(kiln::RenderTexture* texture, kiln::RenderFormat format) {
    if (texture == nullptr) return nullptr;
    kiln::RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = kiln::RenderTextureViewDimension::TEXTURE_2D;
    return texture->createTextureView(desc);
}

// Either attachment may be null. The colour array lives on the stack, and the description points
// to it just for the duration of the create call. With depthReadOnly set, the framebuffer can be
// used for depth tests without depth writes.
std::unique_ptr<kiln::RenderFramebuffer> makeFramebuffer(kiln::RenderDevice* device, kiln::RenderTexture* color,
                                                          kiln::RenderTexture* depth, bool depthReadOnly = false) {
    const kiln::RenderTexture* colors[] = {color};
    kiln::RenderFramebufferDesc desc;
    desc.colorAttachments = color != nullptr ? colors : nullptr;
    desc.colorAttachmentsCount = color != nullptr ? 1 : 0;
    desc.depthAttachment = depth;
    desc.depthAttachmentReadOnly = depthReadOnly;
    return device->createFramebuffer(desc);
}

// The viewport may have fractional edges, while the scissor is given separately in whole pixels.
// Callers decide how to round it.
void setViewportAndScissor(kiln::RenderCommandList* list, float x, float y, float w, float h, const kiln::RenderRect& scissor) {
    const kiln::RenderViewport viewport{x, y, w, h, 0.0f, 1.0f};
    list->setViewports(&viewport, 1);
    list->setScissors(&scissor, 1);
}

} // namespace

// Hashes the raw bytes of the key. Equal keys must therefore have equal bytes, including any
// padding, so a new field must not leave uninitialised gaps.
uint64_t RenderTargetKey::hash() const { return XXH3_64bits(this, sizeof(*this)); }

// The same rule on raw bytes holds for this key.
size_t RenderFramebufferKeyHash::operator()(const RenderFramebufferKey& key) const {
    return size_t(XXH3_64bits(&key, sizeof(key)));
}

// Creates no GPU resources; the textures come with the first resize. The usage is fixed for the
// life of the object and decides whether it is set up as depth or colour. The address serves for
// debug names.
RenderTarget::RenderTarget(uint32_t address, uint32_t usage, const kiln::RenderMultisampling& multisampling, bool usesHDR)
    : multisampling(multisampling), addressForName(int32_t(address)), usage(usage), usesHDR(usesHDR) {}

RenderTarget::~RenderTarget() { releaseTextures(); }

kiln::RenderFormat RenderTarget::colorBufferFormat(bool usesHDR) { return colorTargetFormat(usesHDR); }
kiln::RenderFormat RenderTarget::depthBufferFormat() { return depthTargetFormat(); }

// Releases dependants before what they refer to: descriptor sets and framebuffers first, then
// views, then textures. Sets and framebuffers are created on demand elsewhere, so dropping them
// here is what makes them match the next textures. Anything new that refers to a texture must be
// reset here as well.
void RenderTarget::releaseTextures() {
    textureWriteDescriptorSet.reset();
    downsampleDescriptorSet.reset();
    textureResolveDescriptorSet.reset();
    tileCopyDescriptorSet.reset();
    textureCopyDescriptorSet.reset();
    resolvedTextureFramebuffer.reset();
    textureFramebuffer.reset();
    dummyTexture.reset();
    downsampledTexture.reset();
    resolvedTextureView.reset();
    textureView.reset();
    resolvedTexture.reset();
    texture.reset();
}

// Targets grow and never shrink. A true result means that the textures were replaced and the
// picture is lost, so the caller has to clear and refill the target.
bool RenderTarget::resize(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    if (width >= newWidth && height >= newHeight) return false;
    // Takes the larger value per dimension, so a request cannot undo earlier growth. A 640x240
    // target asked for 320x480 becomes 640x480.
    const uint32_t w = std::max(width, newWidth), h = std::max(height, newHeight);
    if (usage == UsageDepth) {
        setupDepth(worker, w, h);
    } else {
        setupColor(worker, w, h);
    }
    return true;
}

// Replaces all textures of a colour target. If creation fails, the target is left without a
// texture and its generation does not change.
void RenderTarget::setupColor(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    releaseTextures();
    width = newWidth;
    height = newHeight;
    // The downsampled texture has just been released, and 0 records that none exists.
    downsampledTextureMultiplier = 0;
    format = colorBufferFormat(usesHDR);
    // The same colour that clearColor uses, since an optimised clear value helps only when the
    // actual clear matches it. The description stores its address, so it has to outlive both
    // texture creations below.
    kiln::RenderClearValue clear;
    clear.format = format;
    clear.color = kiln::RenderColor{0.0f, 0.0f, 0.0f, 1.0f};
    kiln::RenderTextureDesc desc = targetDesc(width, height, multisampling, format, kiln::RenderTextureFlag::RENDER_TARGET);
    desc.optimizedClearValue = &clear;
    texture = worker->device->createTexture(desc);
    if (texture == nullptr) return;
    textureView = makeView(texture.get(), format);
    texture->setName("Render Target Color #" + std::to_string(uint32_t(addressForName)));
    // Counts replacements of the texture. The framebuffer cache stores the number with each entry,
    // which shows which texture the entry was built from.
    generation++;
    // A multisampled target gets a second texture with one sample per pixel for shaders to read.
    // With a single sample none is made, and resolve returns at once because resolvedTexture is
    // null.
    if (multisampling.sampleCount >= 2) {
        desc.multisampling = kiln::RenderMultisampling();
        resolvedTexture = worker->device->createTexture(desc);
        if (resolvedTexture != nullptr) {
            resolvedTextureView = makeView(resolvedTexture.get(), format);
            resolvedTexture->setName("Render Target Color Resolved #" + std::to_string(uint32_t(addressForName)));
        }
    }
}

// The depth counterpart of setupColor. It makes no resolved texture, even with multisampling, so
// resolve has no effect on depth targets and copyFromTarget has to read the samples with its own
// shader variant.
void RenderTarget::setupDepth(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    releaseTextures();
    width = newWidth;
    height = newHeight;
    downsampledTextureMultiplier = 0;
    format = depthBufferFormat();
    kiln::RenderClearValue clear;
    clear.format = format;
    // Must stay equal to the value used in clearDepth.
    clear.depth = 1.0f;
    clear.stencil = 0;
    kiln::RenderTextureDesc desc = targetDesc(width, height, multisampling, format, kiln::RenderTextureFlag::DEPTH_TARGET);
    desc.optimizedClearValue = &clear;
    texture = worker->device->createTexture(desc);
    if (texture == nullptr) return;
    textureView = makeView(texture.get(), format);
    texture->setName("Render Target Depth #" + std::to_string(uint32_t(addressForName)));
    generation++;
}

// A colour attachment to stand beside the depth texture when depth is written by a draw. It takes
// the target's size and sample count because the attachments of one framebuffer have to agree.
// releaseTextures drops it on a resize, so it is made again to fit.
void RenderTarget::setupDummy(RenderWorker* worker) {
    if (dummyTexture != nullptr) return;
    const kiln::RenderTextureDesc desc =
        targetDesc(width, height, multisampling, colorBufferFormat(usesHDR), kiln::RenderTextureFlag::RENDER_TARGET);
    dummyTexture = worker->device->createTexture(desc);
    if (dummyTexture != nullptr) dummyTexture->setName("Render Target Dummy");
}

// Built on first use and kept until the textures are released. A failed creation leaves it null,
// so callers test it afterwards.
void RenderTarget::ensureColorFramebuffer(kiln::RenderDevice* device) {
    if (textureFramebuffer == nullptr) textureFramebuffer = makeFramebuffer(device, texture.get(), nullptr);
}

// Shares textureFramebuffer with the colour variant, which works because a target has one usage.
// The dummy has to exist first; if it could not be created, the framebuffer stays null and the
// caller gives up.
void RenderTarget::ensureDepthFramebuffer(RenderWorker* worker) {
    setupDummy(worker);
    if (textureFramebuffer == nullptr && dummyTexture != nullptr) {
        textureFramebuffer = makeFramebuffer(worker->device, dummyTexture.get(), texture.get());
    }
}

// Draws the given rectangle of the source into this target and converts between depth and colour
// on the way. The direction follows from this target's usage alone, so the source must be of the
// other kind. Pixels outside the rectangle are left as they are.
void RenderTarget::copyFromTarget(RenderWorker* worker, RenderTarget* source, int32_t x, int32_t y, int32_t copyWidth,
                                  int32_t copyHeight, const ShaderLibrary* shaderLibrary) {
    if (isEmpty() || source == nullptr || source->isEmpty()) return;
    const bool toDepth = usage == UsageDepth;
    const bool multisampledSource = source->multisampling.sampleCount > 1;
    // The shader also depends on the source's sample count, because a multisampled texture needs a
    // different kind of shader input.
    const ShaderRecord& record = toDepth ? (multisampledSource ? shaderLibrary->renderTargetCopyColorToDepthMS
                                                               : shaderLibrary->renderTargetCopyColorToDepth)
                                         : (multisampledSource ? shaderLibrary->renderTargetCopyDepthToColorMS
                                                               : shaderLibrary->renderTargetCopyDepthToColor);
    if (!record.isValid()) return;
    if (toDepth) {
        ensureDepthFramebuffer(worker);
    } else {
        ensureColorFramebuffer(worker->device);
    }
    if (textureFramebuffer == nullptr) return;
    // The set describes the source texture and is therefore stored in the source. It serves copies
    // into any target and is released when the source's textures are.
    if (source->textureCopyDescriptorSet == nullptr) {
        source->textureCopyDescriptorSet = std::make_unique<RenderTargetCopyDescriptorSet>(worker->device);
        if (source->textureCopyDescriptorSet->get() != nullptr) {
            source->textureCopyDescriptorSet->get()->setTexture(source->textureCopyDescriptorSet->gInput, source->texture.get(),
                                                                kiln::RenderTextureLayout::SHADER_READ, source->textureView.get());
        }
    }
    if (source->textureCopyDescriptorSet->get() == nullptr) return;

    kiln::RenderCommandList* list = worker->commandList.get();
    // Three entries suffice: the depth texture, its dummy and the source. The colour direction
    // uses two.
    kiln::RenderTextureBarrier barriers[3];
    uint32_t count = 0;
    if (toDepth) {
        barriers[count++] = {texture.get(), kiln::RenderTextureLayout::DEPTH_WRITE};
        barriers[count++] = {dummyTexture.get(), kiln::RenderTextureLayout::COLOR_WRITE};
    } else {
        barriers[count++] = {texture.get(), kiln::RenderTextureLayout::COLOR_WRITE};
    }
    barriers[count++] = {source->texture.get(), kiln::RenderTextureLayout::SHADER_READ};
    list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, count);
    list->setFramebuffer(textureFramebuffer.get());
    // Viewport and scissor are the same rectangle, since the coordinates are already whole target
    // pixels.
    setViewportAndScissor(list, float(x), float(y), float(copyWidth), float(copyHeight),
                          kiln::RenderRect{x, y, x + copyWidth, y + copyHeight});
    list->setPipeline(record.pipeline.get());
    list->setGraphicsPipelineLayout(record.pipelineLayout.get());
    list->setGraphicsDescriptorSet(source->textureCopyDescriptorSet->get(), 0);
    const uint32_t constants = usesHDR ? 1 : 0;
    list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
    // Later reads use the resolved texture, so it has to be brought up to date first.
    resolvePending = true;
}

// Draws RDRAM changes over the target. The size is given in unscaled framebuffer pixels and
// enlarged by resolutionScale, with rowOffset as the first row. The changes carry a mask beside
// the values, so that unchanged pixels can be left alone.
void RenderTarget::copyFromChanges(RenderWorker* worker, const TemporaryTexture& changes, uint32_t changesWidth, uint32_t rows,
                                   uint32_t rowOffset, const ShaderLibrary* shaderLibrary) {
    // Any missing piece of the changes means that nothing is drawn, and the target keeps its
    // picture.
    if (isEmpty() || changes.valueTexture == nullptr || changes.maskTexture == nullptr || changes.drawSet == nullptr ||
        changes.drawSet->get() == nullptr) {
        return;
    }
    const bool depth = usage == UsageDepth;
    const ShaderRecord& record = depth ? shaderLibrary->fbChangesDrawDepth : shaderLibrary->fbChangesDrawColor;
    if (!record.isValid()) return;
    if (depth) {
        ensureDepthFramebuffer(worker);
    } else {
        ensureColorFramebuffer(worker->device);
    }
    if (textureFramebuffer == nullptr) return;

    kiln::RenderCommandList* list = worker->commandList.get();
    kiln::RenderTextureBarrier barriers[4];
    uint32_t count = 0;
    barriers[count++] = {texture.get(), depth ? kiln::RenderTextureLayout::DEPTH_WRITE : kiln::RenderTextureLayout::COLOR_WRITE};
    barriers[count++] = {changes.valueTexture.get(), kiln::RenderTextureLayout::SHADER_READ};
    barriers[count++] = {changes.maskTexture.get(), kiln::RenderTextureLayout::SHADER_READ};
    // The dummy is attached in the depth case alone, and ensureDepthFramebuffer has made sure that
    // it exists by now.
    if (depth) barriers[count++] = {dummyTexture.get(), kiln::RenderTextureLayout::COLOR_WRITE};
    list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, count);

    const float sx = resolutionScale[0], sy = resolutionScale[1];
    const float w = float(changesWidth), h = float(rows), r = float(rowOffset);
    float x, y, drawnWidth, drawnHeight;
    // Changes are drawn at the smaller of the two scales on both axes, which keeps their
    // proportions, and centred along the other axis. With width 320 and scales 3 and 2, x is (960
    // - 640) / 2 = 160 and the drawn width is 640.
    if (sx > sy) {
        x = (w * sx - w * sy) / 2.0f;
        y = r * sy;
        drawnWidth = w * sy;
        drawnHeight = h * sy;
    } else {
        x = 0.0f;
        // The vertical case, which also covers equal scales. With 240 rows from row 0 and scales 2
        // and 3, y is (720 - 480) / 2 = 120 and the height is 480. With equal scales the centring
        // term is 0.
        y = r * sy + (h * sy - h * sx) / 2.0f;
        drawnWidth = w * sx;
        drawnHeight = h * sx;
    }
    list->setFramebuffer(textureFramebuffer.get());
    // The edges can fall between pixels, so the scissor is rounded outwards. From x 10.5 with a
    // width of 20 it spans 10 to 31, and no partly covered pixel is cut off.
    setViewportAndScissor(list, x, y, drawnWidth, drawnHeight,
                          kiln::RenderRect{int32_t(std::floor(x)), int32_t(std::floor(y)), int32_t(std::ceil(x + drawnWidth)),
                                           int32_t(std::ceil(y + drawnHeight))});
    list->setPipeline(record.pipeline.get());
    list->setGraphicsPipelineLayout(record.pipelineLayout.get());
    // Passed unscaled, because the value and mask textures hold one texel per framebuffer pixel.
    const uint32_t constants[2] = {changesWidth, rows};
    list->setGraphicsPushConstants(0, constants, 0, sizeof(constants));
    list->setGraphicsDescriptorSet(changes.drawSet->get(), 0);
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
    resolvePending = true;
}

void RenderTarget::clearColor(RenderWorker* worker) {
    if (isEmpty()) return;
    // The clear acts on the bound framebuffer, so one is needed even though nothing is drawn.
    ensureColorFramebuffer(worker->device);
    if (textureFramebuffer == nullptr) return;
    kiln::RenderCommandList* list = worker->commandList.get();
    const kiln::RenderTextureBarrier barrier{texture.get(), kiln::RenderTextureLayout::COLOR_WRITE};
    list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
    list->setFramebuffer(textureFramebuffer.get());
    // Opaque black, equal to the optimised clear value given in setupColor.
    list->clearColor(0, kiln::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
    resolvePending = true;
}

void RenderTarget::clearDepth(RenderWorker* worker) {
    if (isEmpty()) return;
    ensureDepthFramebuffer(worker);
    if (textureFramebuffer == nullptr) return;
    kiln::RenderCommandList* list = worker->commandList.get();
    // The dummy belongs to the bound framebuffer and needs its own layout change, although it is
    // not cleared.
    const kiln::RenderTextureBarrier barriers[2] = {{texture.get(), kiln::RenderTextureLayout::DEPTH_WRITE},
                                                    {dummyTexture.get(), kiln::RenderTextureLayout::COLOR_WRITE}};
    list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
    list->setFramebuffer(textureFramebuffer.get());
    list->clearDepth(true, false, 1.0f, 0);
    resolvePending = true;
}

// Brings the single-sample texture up to date after drawing. Draws and clears in this class set
// resolvePending; code that draws into the target from elsewhere has to set it too, or readers get
// the old picture.
void RenderTarget::resolve(RenderWorker* worker, const ShaderLibrary* shaderLibrary) {
    if (!resolvePending || resolvedTexture == nullptr) return;
    kiln::RenderCommandList* list = worker->commandList.get();
    // A hardware resolve is a copy between two dedicated layouts. The alternative samples the
    // multisampled texture in a shader and draws the result, which needs the ordinary read and
    // colour-write layouts.
    if (shaderLibrary->usesHardwareResolve) {
        const kiln::RenderTextureBarrier barriers[2] = {{texture.get(), kiln::RenderTextureLayout::RESOLVE_SOURCE},
                                                        {resolvedTexture.get(), kiln::RenderTextureLayout::RESOLVE_DEST}};
        list->barriers(kiln::RenderBarrierStage::COPY, nullptr, 0, barriers, 2);
        list->resolveTexture(resolvedTexture.get(), texture.get());
    } else {
        // Leaves resolvePending set, so a later call tries again once the shader is available.
        if (!shaderLibrary->textureCopyMS.isValid()) return;
        const kiln::RenderTextureBarrier barriers[2] = {{texture.get(), kiln::RenderTextureLayout::SHADER_READ},
                                                        {resolvedTexture.get(), kiln::RenderTextureLayout::COLOR_WRITE}};
        list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
        if (textureResolveDescriptorSet == nullptr) {
            textureResolveDescriptorSet = std::make_unique<TextureCopyDescriptorSet>(worker->device);
            if (textureResolveDescriptorSet->get() != nullptr) {
                textureResolveDescriptorSet->get()->setTexture(textureResolveDescriptorSet->gInput, texture.get(),
                                                               kiln::RenderTextureLayout::SHADER_READ, textureView.get());
            }
        }
        if (textureResolveDescriptorSet->get() == nullptr) return;
        drawResolvePass(worker, textureResolveDescriptorSet->get(), 0, 0, int32_t(width), int32_t(height), shaderLibrary);
    }
    // Further calls return early until something is drawn again.
    resolvePending = false;
}

// Draws a multisampled texture into a single-sample one. The caller has already recorded the
// barriers for both and supplies the set that describes the source, so this method records none.
void RenderTarget::drawResolvePass(RenderWorker* worker, kiln::RenderDescriptorSet* descriptorSet, int32_t x, int32_t y,
                                   int32_t passWidth, int32_t passHeight, const ShaderLibrary* shaderLibrary) {
    const ShaderRecord& record = shaderLibrary->textureCopyMS;
    if (!record.isValid()) return;
    kiln::RenderFramebuffer* framebuffer;
    // resolve comes here with a resolved texture and takes the first branch. resolveFromTarget on
    // a single-sample target takes the second and draws into the target's own texture.
    if (resolvedTexture != nullptr) {
        if (resolvedTextureFramebuffer == nullptr) {
            resolvedTextureFramebuffer = makeFramebuffer(worker->device, resolvedTexture.get(), nullptr);
        }
        framebuffer = resolvedTextureFramebuffer.get();
    } else {
        ensureColorFramebuffer(worker->device);
        framebuffer = textureFramebuffer.get();
    }
    if (framebuffer == nullptr) return;
    kiln::RenderCommandList* list = worker->commandList.get();
    list->setFramebuffer(framebuffer);
    list->setPipeline(record.pipeline.get());
    list->setGraphicsPipelineLayout(record.pipelineLayout.get());
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    setViewportAndScissor(list, float(x), float(y), float(passWidth), float(passHeight),
                          kiln::RenderRect{x, y, x + passWidth, y + passHeight});
    list->setGraphicsDescriptorSet(descriptorSet, 0);
    // The same origin and size as the viewport, so the pass reads the source at the pixels it
    // writes.
    const float constants[4] = {float(x), float(y), float(passWidth), float(passHeight)};
    list->setGraphicsPushConstants(0, constants, 0, sizeof(constants));
    list->drawInstanced(3, 1, 0, 0);
}

// Fills this target with the averaged samples of another one and takes over its scale and
// alignment. The source's own resolved texture is neither used nor changed.
void RenderTarget::resolveFromTarget(RenderWorker* worker, RenderTarget* source, const ShaderLibrary* shaderLibrary) {
    if (isEmpty() || source == nullptr || source->isEmpty()) return;
    // The two targets may have grown differently, so the copy is limited to the area they share.
    const int32_t w = int32_t(std::min(source->width, width)), h = int32_t(std::min(source->height, height));
    kiln::RenderCommandList* list = worker->commandList.get();
    // Resolving part of a texture with a chosen mode is an optional device feature, hence the
    // capability test on top of the library's own setting. Without it the shader pass does the
    // work.
    if (shaderLibrary->usesHardwareResolve && worker->device->getCapabilities().resolveModes) {
        const kiln::RenderTextureBarrier barriers[2] = {{source->texture.get(), kiln::RenderTextureLayout::RESOLVE_SOURCE},
                                                        {texture.get(), kiln::RenderTextureLayout::RESOLVE_DEST}};
        list->barriers(kiln::RenderBarrierStage::COPY, nullptr, 0, barriers, 2);
        const kiln::RenderRect rect{0, 0, w, h};
        list->resolveTextureRegion(texture.get(), 0, 0, source->texture.get(), &rect, kiln::RenderResolveMode::AVERAGE);
    } else {
        const kiln::RenderTextureBarrier barriers[2] = {{source->texture.get(), kiln::RenderTextureLayout::SHADER_READ},
                                                        {texture.get(), kiln::RenderTextureLayout::COLOR_WRITE}};
        list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
        // The same set that the source uses for its own resolve, created by whichever needs it
        // first.
        if (source->textureResolveDescriptorSet == nullptr) {
            source->textureResolveDescriptorSet = std::make_unique<TextureCopyDescriptorSet>(worker->device);
            if (source->textureResolveDescriptorSet->get() != nullptr) {
                source->textureResolveDescriptorSet->get()->setTexture(source->textureResolveDescriptorSet->gInput,
                                                                       source->texture.get(), kiln::RenderTextureLayout::SHADER_READ,
                                                                       source->textureView.get());
            }
        }
        if (source->textureResolveDescriptorSet->get() != nullptr) {
            drawResolvePass(worker, source->textureResolveDescriptorSet->get(), 0, 0, w, h, shaderLibrary);
        }
    }
    // Copied on both paths, so later size and sampling calculations treat this target like the
    // source.
    resolutionScale[0] = source->resolutionScale[0];
    resolutionScale[1] = source->resolutionScale[1];
    downsampleMultiplier = source->downsampleMultiplier;
    misalignX = source->misalignX;
    invMisalignX = source->invMisalignX;
}

// Shrinks the picture by downsampleMultiplier with a box filter in a compute shader. The result is
// left in the general layout, so it needs a barrier before it is sampled.
void RenderTarget::downsample(RenderWorker* worker, const ShaderLibrary* shaderLibrary) {
    if (isEmpty()) return;
    // The filter reads the resolved texture, so pending draws must reach it first.
    resolve(worker, shaderLibrary);
    // The output size depends on the multiplier. The descriptor set goes too, because it refers to
    // the texture being dropped.
    if (downsampledTextureMultiplier != downsampleMultiplier) {
        downsampleDescriptorSet.reset();
        downsampledTexture.reset();
        downsampledTextureMultiplier = 0;
    }
    // A multiplier of 0 is treated as 1, which avoids a division by zero below.
    const uint32_t m = std::max<uint32_t>(downsampleMultiplier, 1);
    // Rounds down but never to 0. A width of 1280 with m = 4 gives 320, and a width of 3 gives 1.
    const uint32_t outWidth = width < m ? 1 : width / m, outHeight = height < m ? 1 : height / m;
    if (downsampledTexture == nullptr) {
        kiln::RenderTextureDesc desc;
        desc.dimension = kiln::RenderTextureDimension::TEXTURE_2D;
        desc.width = outWidth;
        desc.height = outHeight;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.format = colorBufferFormat(usesHDR);
        desc.flags = kiln::RenderTextureFlag::STORAGE | kiln::RenderTextureFlag::UNORDERED_ACCESS;
        downsampledTexture = worker->device->createTexture(desc);
        // downsampledTextureMultiplier is still 0 here, so the next call attempts the creation
        // again.
        if (downsampledTexture == nullptr) return;
        downsampledTexture->setName("Render Target Downsampled");
        downsampledTextureMultiplier = downsampleMultiplier;
    }
    // Refers to both input and output, so it must be dropped whenever either is replaced.
    // releaseTextures does so on a resize, and the multiplier check above does so for a new
    // output.
    if (downsampleDescriptorSet == nullptr) {
        downsampleDescriptorSet = std::make_unique<BoxFilterDescriptorSet>(worker->device);
        if (downsampleDescriptorSet->get() != nullptr) {
            downsampleDescriptorSet->get()->setTexture(downsampleDescriptorSet->gInput, getResolvedTexture(),
                                                       kiln::RenderTextureLayout::SHADER_READ, getResolvedTextureView());
            downsampleDescriptorSet->get()->setTexture(downsampleDescriptorSet->gOutput, downsampledTexture.get(),
                                                       kiln::RenderTextureLayout::GENERAL);
        }
    }
    const ShaderRecord& record = shaderLibrary->boxFilter;
    if (!record.isValid() || downsampleDescriptorSet->get() == nullptr) return;
    const int32_t constants[6] = {int32_t(width), int32_t(height), int32_t(m), int32_t(m), int32_t(invMisalignX), 0};
    kiln::RenderCommandList* list = worker->commandList.get();
    const kiln::RenderTextureBarrier barriers[2] = {{getResolvedTexture(), kiln::RenderTextureLayout::SHADER_READ},
                                                    {downsampledTexture.get(), kiln::RenderTextureLayout::GENERAL}};
    list->barriers(kiln::RenderBarrierStage::COMPUTE, nullptr, 0, barriers, 2);
    list->setPipeline(record.pipeline.get());
    list->setComputePipelineLayout(record.pipelineLayout.get());
    list->setComputePushConstants(0, constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(downsampleDescriptorSet->get(), 0);
    // Whole groups of 8 by 8 output pixels, rounded up. An output width of 320 gives 327 / 8 = 40
    // groups.
    list->dispatch(width < m ? 1 : (outWidth + 7) / 8, height < m ? 1 : (outHeight + 7) / 8, 1);
}

// Scales a framebuffer size to target pixels and works out how far the side margin of a centred
// picture is from a multiple of the vertical scale.
ScaledSize RenderTarget::computeScaledSize(uint32_t width, uint32_t height, const float resolutionScale[2]) {
    ScaledSize size;
    size.width = clampSize(nearest(float(width) * resolutionScale[0]));
    size.height = clampSize(nearest(float(height) * resolutionScale[1]));
    const int32_t reference = int32_t(clampSize(nearest(float(width) * resolutionScale[1])));
    // The reference is the width at the vertical scale, so d is the margin on one side. For width
    // 320 with scales 4 and 3, this is (1280 - 960) / 2 = 160.
    const int32_t d = std::abs(int32_t(size.width) - reference) / 2;
    int32_t s = nearest(resolutionScale[1]);
    // Below 2 every margin is aligned. Setting s to 1 makes the result 0 and keeps the modulo from
    // dividing by zero.
    if (s < 2) s = 1;
    // The number of pixels to add to reach the next multiple. With d = 160 and s = 3 the remainder
    // is 1 and the result 2, since 162 divides by 3. The outer modulo turns a full s into 0 when
    // the margin already fits.
    size.misalignment = (s - (d % s)) % s;
    return size;
}

// Adjusts the horizontal scale in place so that the scaled width is even. For width 320 and scale
// 2.003 the width rounds to 641, becomes 642, and the scale becomes 2.00625. The vertical scale is
// untouched.
float RenderTarget::alignResolutionScale(uint32_t width, float resolutionScale[2]) {
    // There is no width to align, and the division below would fail.
    if (width == 0) return resolutionScale[0];
    uint32_t w = clampSize(nearest(resolutionScale[0] * float(width)));
    // Cannot pass the size limit, since 16384 is itself even.
    if (w & 1) w++;
    resolutionScale[0] = float(w) / float(width);
    return resolutionScale[0];
}

// Returns the override for the key if there is one, otherwise the manager's own target, created on
// first request. The result is never null for an owned target, but a new one has no textures until
// it is resized. ignoreOverrides gives access to the owned target behind an override.
RenderTarget* RenderTargetManager::get(const RenderTargetKey& key, bool ignoreOverrides) {
    if (!ignoreOverrides) {
        auto found = overrideTargets.find(key);
        if (found != overrideTargets.end()) return found->second;
    }
    // The map holds owning pointers, so the addresses handed out stay valid when the map grows.
    std::unique_ptr<RenderTarget>& target = targets[key];
    if (target == nullptr) target = std::make_unique<RenderTarget>(key.address, key.usage, targetMultisampling, usesHDR);
    return target.get();
}

// Replaces an earlier override for the same key. The target is not owned here and must outlive its
// entry in the table.
void RenderTargetManager::setOverride(const RenderTargetKey& key, RenderTarget* target) { overrideTargets[key] = target; }

// Returns the number of entries removed, which is 0 when the key had no override.
size_t RenderTargetManager::removeOverride(const RenderTargetKey& key) { return overrideTargets.erase(key); }

// Frees the owned targets with their textures, so pointers obtained from get must not be used
// afterwards.
void RenderTargetManager::destroyAll() { targets.clear(); }

// Affects targets created from now on. Existing ones keep the sample count they were built with,
// so a change takes full effect only after destroyAll.
void RenderTargetManager::setMultisampling(const kiln::RenderMultisampling& multisampling) { targetMultisampling = multisampling; }

// Each target copies this flag when it is created, so existing ones keep their format. Tile copies
// take their format from it as well.
void RenderTargetManager::setHighPrecision(bool highPrecision) { usesHDR = highPrecision; }

// Finds or builds the framebuffers for a pair of targets. On a hit the targets passed in are
// ignored and the entry is returned as it was built, so the key must identify the pair, and
// entries have to be dropped with removeTarget once a target's texture is replaced.
RenderFramebufferCache::Entry& RenderFramebufferCache::get(const RenderFramebufferKey& key, RenderTarget* colorTarget,
                                                           RenderTarget* depthTarget) {
    Entry& entry = entries[key];
    // An entry with neither target has just been inserted by the lookup above and is filled in
    // now.
    if (entry.colorTarget == nullptr && entry.depthTarget == nullptr) {
        entry.key = key;
        entry.colorTarget = colorTarget;
        entry.depthTarget = depthTarget;
        entry.colorGeneration = colorTarget != nullptr ? colorTarget->generation : 0;
        entry.depthGeneration = depthTarget != nullptr ? depthTarget->generation : 0;
        kiln::RenderTexture* color = colorTarget != nullptr ? colorTarget->texture.get() : nullptr;
        kiln::RenderTexture* depth = depthTarget != nullptr ? depthTarget->texture.get() : nullptr;
        // Without a device or any texture the entry is still recorded, but its framebuffers stay
        // null.
        if (device != nullptr && (color != nullptr || depth != nullptr)) {
            entry.framebuffer = makeFramebuffer(device, color, depth);
            // A second framebuffer over the same textures, for draws that test depth without
            // writing it.
            if (depth != nullptr) entry.readOnlyDepthFramebuffer = makeFramebuffer(device, color, depth, true);
        }
    }
    return entry;
}

// Drops every entry that uses the target in either role. The pointer is compared and never
// followed.
void RenderFramebufferCache::removeTarget(const RenderTarget* target) {
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second.colorTarget == target || it->second.depthTarget == target) {
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns.
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace Tessera
