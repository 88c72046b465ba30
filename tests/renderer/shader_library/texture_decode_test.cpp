// The GPU texture decode against the CPU decoder written from the N64 texel formats: every
// format and size, both palette types, odd rows, random TMEM and tile placements.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "gpu/descriptor_sets.hpp"
#include "library_fixture.hpp"
#include "texture_decode_model.hpp"

namespace texture_decode_test {
namespace {

using library_test::LibraryTest;

// Runs the decode shader over random texture memory and compares each channel of each texel with
// the CPU decoder. The memory is filled and uploaded once; each combination of format, size and
// palette type then draws a new tile placement, passes it in push constants, dispatches, and reads
// the output back. One output texture and one descriptor set serve all passes. The CPU decoder
// keeps a reference to the same byte vector, so those bytes must stay alive and unchanged until
// the last comparison.
class TextureDecode : public LibraryTest {};

TEST_F(TextureDecode, EveryFormatAndSizeMatchesTheCpuDecoder) {
    const Tessera::ShaderLibrary* l = library();
    ASSERT_TRUE(l->textureDecode.isValid());
    // The fixed seed makes each run draw the same bytes and tiles. Adding or moving a draw changes
    // all the tiles after it.
    std::mt19937 random(1234);
    std::vector<uint8_t> tmem(4096);
    for (uint8_t& b : tmem) b = uint8_t(random());

    // The 4096 bytes are seen by the shader as 1024 texels of 32 bits.
    auto tmemTexture = texture(kiln::RenderTextureDimension::TEXTURE_1D, 1024, 1, kiln::RenderFormat::R32_UINT,
                               kiln::RenderTextureFlag::NONE);
    ASSERT_NE(tmemTexture, nullptr);
    upload(tmemTexture.get(), tmem.data(), tmem.size(), kiln::RenderFormat::R32_UINT, 1024, 1);
    // Neither size is a multiple of 8, so the last groups are only partly used, and seven rows
    // cover both even and odd ones.
    const uint32_t width = 20, height = 7;
    auto output = texture(kiln::RenderTextureDimension::TEXTURE_2D, width, height, kiln::RenderFormat::R32G32B32A32_FLOAT,
                          kiln::RenderTextureFlag::STORAGE | kiln::RenderTextureFlag::UNORDERED_ACCESS);
    ASSERT_NE(output, nullptr);
    Tessera::TextureDecodeDescriptorSet set(device());
    ASSERT_NE(set.get(), nullptr);
    set.get()->setTexture(set.TMEM, tmemTexture.get(), kiln::RenderTextureLayout::SHADER_READ);
    set.get()->setTexture(set.RGBA32, output.get(), kiln::RenderTextureLayout::GENERAL);

    const texture_model::Decoder decoder(tmem);
    for (uint32_t fmt = 0; fmt < 5; fmt++) {
        for (uint32_t siz = 0; siz < 4; siz++) {
            for (uint32_t tlut : {0u, 2u, 3u}) {
                // Palettes are tried with 4-bit and 8-bit texels only. Each format gives 2 * 3 + 2
                // = 8 passes, 40 in all.
                if (tlut != 0 && siz > 1) continue;
                texture_model::Tile tile;
                tile.fmt = fmt;
                tile.siz = siz;
                // A start near the end makes the tile wrap: word 511 with 6 words per row puts row
                // 6 at byte 4088 + 288 = 4376, which the decoder masks to 280.
                tile.tmem = random() % 512;
                tile.line = 1 + random() % 6;
                tile.tlutType = tlut;
                tile.palette = random() % 16;
                SCOPED_TRACE(testing::Message() << "fmt " << fmt << " siz " << siz << " tlut " << tlut << " tmem " << tile.tmem
                                                << " line " << tile.line);
                // The order of these eight values is the layout that the shader reads, 32 bytes in
                // all.
                const uint32_t constants[8] = {width, height, fmt, siz, tile.tmem, tile.line, tlut, tile.palette};
                run([&](kiln::RenderCommandList& list) {
                    // The descriptor names the GENERAL layout for the output, so each pass puts
                    // the texture in it before the shader writes.
                    const kiln::RenderTextureBarrier toWrite{output.get(), kiln::RenderTextureLayout::GENERAL};
                    list.barriers(kiln::RenderBarrierStage::COMPUTE, nullptr, 0, &toWrite, 1);
                    list.setPipeline(l->textureDecode.pipeline.get());
                    list.setComputePipelineLayout(l->textureDecode.pipelineLayout.get());
                    list.setComputePushConstants(0, constants, 0, sizeof(constants));
                    list.setComputeDescriptorSet(set.get(), 0);
                    // Group counts are rounded up: 27 / 8 = 3 across and 14 / 8 = 1 down, which
                    // covers 24 by 8 texels.
                    list.dispatch((width + 7) / 8, (height + 7) / 8, 1);
                });
                const std::vector<uint8_t> bytes = readback(output.get(), kiln::RenderFormat::R32G32B32A32_FLOAT, width, height, 16);
                const float* texels = reinterpret_cast<const float*>(bytes.data());
                int mismatches = 0;
                for (uint32_t t = 0; t < height; t++) {
                    for (uint32_t s = 0; s < width; s++) {
                        const texture_model::Color expected = decoder.texel(tile, s, t);
                        for (int c = 0; c < 4; c++) {
                            const float got = texels[(t * width + s) * 4 + c];
                            // The tolerance is far below one 8-bit step of about 0.0039. The
                            // counter moves only on a mismatch, so each pass prints its first four
                            // and stays silent about the rest.
                            if (std::fabs(got - expected[c]) > 1e-5f && mismatches++ < 4) {
                                ADD_FAILURE() << "texel (" << s << ", " << t << ") channel " << c << ": " << got << " != "
                                              << expected[c];
                            }
                        }
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace texture_decode_test
