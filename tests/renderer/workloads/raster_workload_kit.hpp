// What the GPU workload tests share: the mode and combiner words of their draws, the raster shader
// cache built once a suite, and the textured rectangle's pieces (its random 8x8 texture in the
// texture cache, its six CPU vertices and its wrapping tile).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>

#include "common/workload.hpp"
#include "library_fixture.hpp"
#include "raster/raster_shader_cache.hpp"
#include "raster_model.hpp"
#include "textures/texture_cache.hpp"

namespace workload_test {

constexpr uint32_t OneCycle = 0, FillCycle = 3u << 20, NoConvert = 3u << 10, NoDither = 3u << 6;
constexpr uint32_t Rect = 1u, SmoothShade = 1u << 3, UsesTex0 = 1u << 17;
constexpr uint32_t TextureSize = 8;

inline Tessera::FixedPointRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return Tessera::FixedPointRect(left * 4, top * 4, right * 4, bottom * 4);
}

// The combiner's colour and alpha D input alone: (0 - 0) * 0 + D in both cycles.
inline std::pair<uint32_t, uint32_t> combinerD(uint32_t d) {
    const uint32_t a = 8, b = 8, c = 16, aa = 7, ab = 7, ac = 7;
    const uint32_t L = (a << 20) | (c << 15) | (aa << 12) | (ac << 9) | (a << 5) | c;
    const uint32_t H = (b << 28) | (b << 24) | (aa << 21) | (ac << 18) | (d << 15) | (ab << 12) | (d << 9) | (d << 6) | (ab << 3) | d;
    return {L, H};
}

// The rectangle's two triangles as six CPU vertices over the whole clip space, the texture's
// corners at its corners, every vertex in `color`.
inline void addRectangleVertices(Tessera::DrawData& d, const raster_model::Bytes& color) {
    const float corners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}, {1, 1}, {-1, -1}};
    for (const auto& c : corners) {
        d.rectPositions.insert(d.rectPositions.end(), {c[0], c[1], 0.0f, 1.0f});
        d.rectTexcoords.insert(d.rectTexcoords.end(), {c[0] < 0 ? 0.0f : float(TextureSize), c[1] > 0 ? 0.0f : float(TextureSize)});
        for (int k = 0; k < 4; k++) d.rectColors.push_back(float(color[k]) / 255.0f);
    }
}

// The rectangle's tile: the texture cache's texture `textureHash`, TextureSize square, wrapping.
inline void addWrappingTile(Tessera::DrawData& d, uint64_t textureHash) {
    Tessera::RDPTile t = {};
    t.masks = t.maskt = int32_t(TextureSize);
    t.shifts = t.shiftt = 1.0f;
    t.lrs = t.lrt = float((TextureSize - 1) * 4);
    d.rdpTiles.push_back(t);
    Tessera::DrawCallTile drawTile;
    drawTile.valid = 1;
    drawTile.textureHash = textureHash;
    d.drawTiles.push_back(drawTile);
}

// The CPU model's draw of combiner input `combinerInput` in one cycle, reading `texture` through
// that tile in both tile slots, the rectangle's four pixels a texel.
inline raster_model::Draw modelDraw(uint32_t combinerInput, uint32_t flags, const raster_model::Bytes& shade,
                                    const raster_model::Texture* texture) {
    raster_model::Draw m;
    const auto cc = combinerD(combinerInput);
    m.ccL = cc.first, m.ccH = cc.second, m.omH = OneCycle | NoConvert;
    m.flags = flags;
    m.shade = shade;
    raster_model::Tile tile;
    tile.texture = texture;
    tile.lrs = tile.lrt = int(TextureSize - 1) * 4;
    tile.maskS = tile.maskT = int(TextureSize);
    m.tiles = {tile, tile};
    m.texelsPerPixel = float(TextureSize) / 32.0f;
    return m;
}

class RasterShaderTest : public library_test::LibraryTest {
protected:
    // The uber shader's pipelines take long to build on software Vulkan: one cache a suite.
    static Tessera::RasterShaderCache* cache() {
        auto& cache = sharedCache();
        if (cache == nullptr) {
            cache = std::make_unique<Tessera::RasterShaderCache>(1, 2);
            cache->setup(device(), kiln::RenderShaderFormat::SPIRV, *library(), kiln::RenderMultisampling());
            cache->getUber()->waitForPipelineCreation();
        }
        return cache.get();
    }
    static void TearDownTestSuite() { sharedCache().reset(); }

    // A random opaque TextureSize square texture, kept in `model` for the CPU model and put into
    // `textureCache` as `textureHash`. False when the GPU texture could not be made.
    [[nodiscard]] static bool addRandomTexture(Tessera::TextureCache& textureCache, uint64_t textureHash, raster_model::Texture& model) {
        std::mt19937 random(5);
        model.width = model.height = int(TextureSize);
        model.rgba.resize(TextureSize * TextureSize * 4);
        for (uint8_t& b : model.rgba) b = uint8_t(random());
        for (size_t k = 3; k < model.rgba.size(); k += 4) model.rgba[k] = 255;
        auto cached = std::make_unique<Tessera::Texture>();
        cached->width = cached->height = TextureSize;
        cached->texture = texture(kiln::RenderTextureDimension::TEXTURE_2D, TextureSize, TextureSize, kiln::RenderFormat::R8G8B8A8_UNORM,
                                  kiln::RenderTextureFlag::NONE);
        if (cached->texture == nullptr) return false;
        upload(cached->texture.get(), model.rgba.data(), model.rgba.size(), kiln::RenderFormat::R8G8B8A8_UNORM, TextureSize, TextureSize);
        textureCache.textureMap.add(textureHash, 0, cached.release());
        return true;
    }

private:
    static std::unique_ptr<Tessera::RasterShaderCache>& sharedCache() {
        static std::unique_ptr<Tessera::RasterShaderCache> cache;
        return cache;
    }
};

} // namespace workload_test
