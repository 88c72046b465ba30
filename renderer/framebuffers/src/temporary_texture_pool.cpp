// The temporary texture pool.
#include "framebuffers/temporary_texture_pool.hpp"

#include "framebuffers/render_target.hpp"
#include "gpu/render_worker.hpp"

namespace Tessera {

// Lends out textures for short-term work and keeps them for reuse. A get marks an entry used,
// release or resetUsed clears that mark, and a later get for the same kind and rounded size can
// take the entry again instead of creating one. The map owns each entry through a unique_ptr, so a
// returned pointer stays valid while other entries are added. An entry's descriptor sets refer to
// its own two textures, so they are destroyed before them.
TemporaryTexture::~TemporaryTexture() {
    outputSet.reset();
    drawSet.reset();
    maskTexture.reset();
    valueTexture.reset();
}

TemporaryTexture* TemporaryTexturePool::get(RenderWorker* worker, bool depth, uint32_t width, uint32_t height, bool usesHDR) {
    const uint32_t kind = depth ? 1 : 0;
    // Rounding comes before the search, so requests that differ slightly but round to the same
    // size can share an entry.
    const uint32_t w = roundUp32(width), h = roundUp32(height);
    for (auto& [id, texture] : textures) {
        if (!texture->used && texture->kind == kind && texture->width == w && texture->height == h) {
            texture->used = true;
            return texture.get();
        }
    }
    auto texture = std::make_unique<TemporaryTexture>();
    texture->id = nextId++;
    texture->kind = kind;
    texture->width = w;
    texture->height = h;
    texture->used = true;
    kiln::RenderTextureDesc desc;
    desc.dimension = kiln::RenderTextureDimension::TEXTURE_2D;
    desc.width = w;
    desc.height = h;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.flags = kiln::RenderTextureFlag::STORAGE | kiln::RenderTextureFlag::UNORDERED_ACCESS;
    desc.format = depth ? kiln::RenderFormat::R32_FLOAT : RenderTarget::colorBufferFormat(usesHDR);
    texture->valueTexture = worker->device->createTexture(desc);
    // The same description is used again with only the format changed, so the mask always matches
    // the value texture in size.
    desc.format = kiln::RenderFormat::R8_UINT;
    texture->maskTexture = worker->device->createTexture(desc);
    // If either texture is null, both sets stay null, yet the entry is still returned; callers
    // have to check the members.
    if (texture->valueTexture != nullptr && texture->maskTexture != nullptr) {
        texture->drawSet = std::make_unique<FbChangesDrawDescriptorSet>(worker->device);
        texture->outputSet = std::make_unique<FbChangesTextureDescriptorSet>(worker->device);
        if (kiln::RenderDescriptorSet* set = texture->drawSet->get()) {
            // Colour and depth slots both take the one value texture, since an entry holds only
            // one of the two, as kind tells.
            set->setTexture(texture->drawSet->gColor, texture->valueTexture.get(), kiln::RenderTextureLayout::SHADER_READ);
            set->setTexture(texture->drawSet->gDepth, texture->valueTexture.get(), kiln::RenderTextureLayout::SHADER_READ);
            set->setTexture(texture->drawSet->gBoolean, texture->maskTexture.get(), kiln::RenderTextureLayout::SHADER_READ);
        }
        if (kiln::RenderDescriptorSet* set = texture->outputSet->get()) {
            // These are the same textures as in drawSet but in the GENERAL layout, so they need a
            // transition between being written and being sampled.
            set->setTexture(texture->outputSet->gOutputChangeColor, texture->valueTexture.get(), kiln::RenderTextureLayout::GENERAL);
            set->setTexture(texture->outputSet->gOutputChangeDepth, texture->valueTexture.get(), kiln::RenderTextureLayout::GENERAL);
            set->setTexture(texture->outputSet->gOutputChangeBoolean, texture->maskTexture.get(),
                            kiln::RenderTextureLayout::GENERAL);
        }
    }
    TemporaryTexture* result = texture.get();
    textures.emplace(result->id, std::move(texture));
    return result;
}

TemporaryTexture* TemporaryTexturePool::find(uint64_t id) {
    auto found = textures.find(id);
    return found != textures.end() ? found->second.get() : nullptr;
}

void TemporaryTexturePool::release(uint64_t id) {
    if (TemporaryTexture* texture = find(id)) texture->used = false;
}

void TemporaryTexturePool::resetUsed() {
    // Only the marks are cleared; the textures stay allocated, and pointers from earlier gets may
    // now be handed to someone else.
    for (auto& [id, texture] : textures) texture->used = false;
}

} // namespace Tessera
