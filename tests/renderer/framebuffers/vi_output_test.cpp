// The video-interface pass drawn on lavapipe into an image of the swap chain's format and read
// back: placement, gamma and the output filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "framebuffers/vi_renderer.hpp"
#include "library_fixture.hpp"
#include "sized_swap_chain.hpp"

namespace vi_output_test {
namespace {

using kiln::test::SizedSwapChain;
using library_test::LibraryTest;

// Draws a random 64 x 48 image through the renderer into a 256 x 96 target and compares the bytes
// read back with values worked out from the image. One renderer serves all draws of a test, so its
// sampler and descriptor set can be compared between filter modes.
class VideoInterfacePass : public LibraryTest {
public:
    static constexpr uint32_t ImageWidth = 64, ImageHeight = 48, OutputWidth = 256, OutputHeight = 96;

    std::vector<uint8_t> image; // RGBA8
    std::unique_ptr<kiln::RenderTexture> input;
    std::unique_ptr<kiln::RenderTexture> output;
    std::unique_ptr<kiln::RenderFramebuffer> framebuffer;
    SizedSwapChain size{OutputWidth, OutputHeight}; // only its size is read by the pass
    Tessera::VIRenderer renderer;

    void SetUp() override {
        LibraryTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the code
        // below would still run.
        if (IsSkipped()) return;
        std::mt19937 random(3);
        image.resize(ImageWidth * ImageHeight * 4);
        // The fixed seed gives the same image on each run. Alpha is random as well, so an output
        // alpha of 255 everywhere cannot come from copying the texels.
        for (uint8_t& b : image) b = uint8_t(random());
        input = texture(kiln::RenderTextureDimension::TEXTURE_2D, ImageWidth, ImageHeight, kiln::RenderFormat::R8G8B8A8_UNORM,
                        kiln::RenderTextureFlag::NONE);
        upload(input.get(), image.data(), image.size(), kiln::RenderFormat::R8G8B8A8_UNORM, ImageWidth, ImageHeight);
        output = texture(kiln::RenderTextureDimension::TEXTURE_2D, OutputWidth, OutputHeight, kiln::RenderFormat::B8G8R8A8_UNORM,
                         kiln::RenderTextureFlag::RENDER_TARGET);
        const kiln::RenderTexture* attachments[] = {output.get()};
        kiln::RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        framebuffer = device()->createFramebuffer(desc);
        ASSERT_NE(framebuffer, nullptr);
    }

    // NTSC-like registers of a 320 x 240 image.
    static Tessera::VI registers(bool gamma) {
        Tessera::VI vi;
        vi.status = gamma ? 8 : 0;
        vi.width = 320;
        vi.xScale = 0x200;
        vi.yScale = 0x400;
        // Start in the high half, end in the low half: 0x2EC - 0x6C = 640 across, which an xScale
        // of 0x200 / 0x400 = one half turns into 320 source pixels.
        vi.horizontalVideo = (0x6C << 16) | 0x2EC;
        vi.verticalVideo = (0x25 << 16) | 0x1FF;
        return vi;
    }

    // Draws the image at a fifth of 320 x 240, i.e. at its own size, and reads the output (BGRA).
    std::vector<uint8_t> draw(uint32_t filtering, bool gamma) {
        Tessera::VIRenderer::RenderParams p;
        p.device = device();
        p.texture = input.get();
        p.swapChain = &size;
        p.shaderLibrary = library();
        p.resolutionScale[0] = p.resolutionScale[1] = 0.2f;
        p.textureSize[0] = ImageWidth;
        p.textureSize[1] = ImageHeight;
        p.filtering = filtering;
        p.vi = registers(gamma);
        run([&](kiln::RenderCommandList& list) {
            const kiln::RenderTextureBarrier toWrite{output.get(), kiln::RenderTextureLayout::COLOR_WRITE};
            list.barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
            list.setFramebuffer(framebuffer.get());
            // Clearing to opaque black removes the previous draw from the shared output, and
            // pixels the pass leaves alone then read as black with alpha 255.
            list.clearColor(0, kiln::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
            p.commandList = &list;
            renderer.render(p);
        });
        return readback(output.get(), kiln::RenderFormat::B8G8R8A8_UNORM, OutputWidth, OutputHeight, 4);
    }

    uint8_t channel(uint32_t x, uint32_t y, int c) const { return image[(y * ImageWidth + x) * 4 + c]; }
};

TEST_F(VideoInterfacePass, NearestPlacesEachTexelAsATwoByTwoBlockWithBlackBars) {
    for (bool gamma : {false, true}) {
        SCOPED_TRACE(gamma ? "gamma" : "no gamma");
        const std::vector<uint8_t> out = draw(0, gamma);
        // The 4:3 content fills the height: 128 wide, centred from x = 64.
        int shown = 0;
        for (uint32_t y = 0; y < OutputHeight; y++) {
            for (uint32_t x = 0; x < OutputWidth; x++) {
                const uint8_t* bgra = &out[(y * OutputWidth + x) * 4];
                const bool inside = x >= 64 && x < 192;
                for (int c = 0; c < 3; c++) {
                    float expected = 0.0f;
                    if (inside) {
                        // Integer division maps two columns and two rows to one texel: x = 66 and
                        // 67 both give column 1, and y = 95 gives the last row, 47.
                        const float v = channel((x - 64) / 2, y / 2, c) / 255.0f;
                        // With gamma a byte of 128 becomes about 186, while 0 and 255 stay as they
                        // are.
                        expected = 255.0f * (gamma ? std::pow(v, 1.0f / 2.2f) : v);
                    }
                    const float got = bgra[2 - c];
                    // One step of rounding is accepted, plus 0.01 for float error. The counter
                    // rises only on a mismatch, so at most four are printed per gamma setting.
                    if (std::fabs(got - expected) > 1.01f && shown++ < 4) {
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": " << got << " vs " << expected;
                    }
                }
                if (bgra[3] != 255 && shown++ < 4) ADD_FAILURE() << "alpha at " << x << ", " << y;
            }
        }
    }
}

TEST_F(VideoInterfacePass, LinearBlendsNeighboursAndShareItsSamplerWithPixelScaling) {
    const std::vector<uint8_t> out = draw(1, false);
    const kiln::RenderDescriptorSet* linearSet = renderer.descriptorSet->get();
    bool blended = false;
    // Staying two pixels inside the content keeps tx and ty at 1 or more, so the unsigned tx - 1
    // and ty - 1 cannot wrap and no sample reaches the border.
    for (uint32_t y = 2; y + 2 < OutputHeight; y++) {
        for (uint32_t x = 66; x + 2 < 192; x++) {
            // Pixel 67 samples at (67.5 - 64) / 2 = 1.75, between the centres 1.5 and 2.5 of
            // texels 1 and 2; pixel 66 samples at 1.25, between texels 0 and 1. Hence odd pixels
            // take the next texel and even ones the previous.
            const uint32_t tx = (x - 64) / 2, ty = y / 2;
            // A sample between texel centres lies within the range of the four around it.
            const uint32_t nx = (x & 1) ? std::min(tx + 1, ImageWidth - 1) : tx - 1;
            const uint32_t ny = (y & 1) ? std::min(ty + 1, ImageHeight - 1) : ty - 1;
            for (int c = 0; c < 3; c++) {
                const uint8_t values[4] = {channel(tx, ty, c), channel(nx, ty, c), channel(tx, ny, c), channel(nx, ny, c)};
                const uint8_t got = out[(y * OutputWidth + x) * 4 + 2 - c];
                ASSERT_GE(got + 1, *std::min_element(values, values + 4)) << x << ", " << y;
                ASSERT_LE(got, *std::max_element(values, values + 4) + 1) << x << ", " << y;
                // The range check alone would also pass for nearest sampling; a value other than
                // the nearest texel's shows that filtering took place.
                blended = blended || (got != values[0]);
            }
        }
    }
    EXPECT_TRUE(blended);
    // Mode 2 must reuse the linear descriptor set and sampler, while going back to mode 0 must
    // switch the same renderer to the nearest sampler.
    draw(2, false);
    EXPECT_EQ(renderer.descriptorSet->get(), linearSet);
    EXPECT_EQ(renderer.sampler, library()->linearSamplers.borderBorder.get());
    draw(0, false);
    EXPECT_EQ(renderer.sampler, library()->nearestSamplers.borderBorder.get());
}

} // namespace
} // namespace vi_output_test
