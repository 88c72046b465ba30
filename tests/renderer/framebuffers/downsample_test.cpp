// The render target's downsample on lavapipe against block means computed with numpy, aligned,
// misaligned and with a multiplier larger than the target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "framebuffers/framebuffer_manager.hpp"
#include "framebuffers/render_target.hpp"
#include "framebuffers/temporary_texture_pool.hpp"
#include "library_fixture.hpp"

namespace {

using library_test::LibraryTest;

class Downsample : public LibraryTest {};

struct Case {
    // The multiplier is the side of the averaged box in pixels; the misalignment goes to the
    // target's invMisalignX and to the script alike.
    uint32_t multiplier, misalign;
};

// numpy's means of the image's boxes for every case in one run, as float RGBA.
std::vector<std::vector<float>> blockMeans(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height,
                                           const std::vector<Case>& cases) {
    const std::string input = testing::TempDir() + "downsample_input.bin", output = testing::TempDir() + "downsample_output.bin";
    // The stream is a temporary that dies at the end of this statement, which flushes and closes
    // the file before the command reads it.
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
    std::string command = std::string(NUMPY_PYTHON) + " " + BLOCK_MEANS_SCRIPT + " " + input + " " + output + " " +
                          std::to_string(width) + " " + std::to_string(height);
    // Each case becomes one argument, for example 3:2, and the results are read back in this same
    // order.
    for (const Case& c : cases) command += " " + std::to_string(c.multiplier) + ":" + std::to_string(c.misalign);
    // A fatal assertion cannot be used here, since it returns without a value and this function
    // has to return one.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(output, std::ios::binary);
    std::vector<std::vector<float>> means;
    // The output has no headers between cases, so the sizes computed here are the only thing that
    // separates them. A wrong size would shift every later case.
    for (const Case& c : cases) {
        // The size is rounded down but stays at least 1: 64 / 3 gives 21 columns, and 64 / 100
        // gives 1 instead of 0.
        const uint32_t outWidth = std::max(width / c.multiplier, 1u), outHeight = std::max(height / c.multiplier, 1u);
        // The floats start at zero, so a short or missing output file gives wrong means and no
        // uninitialised ones.
        means.emplace_back(size_t(outWidth) * outHeight * 4);
        in.read(reinterpret_cast<char*>(means.back().data()), std::streamsize(means.back().size() * 4));
    }
    // Some platforms refuse to delete a file that is still open.
    in.close();
    std::remove(input.c_str());
    std::remove(output.c_str());
    return means;
}

// The image takes the route of a real CPU write: guest memory, the framebuffer's upload into a
// temporary texture, the copy into the target, and then the downsample that is compared with the
// script's means.
TEST_F(Downsample, TexelsAreTheMeansOfTheirBoxes) {
    const uint32_t width = 64, height = 40, address = 0x10000;
    // The fixed seed gives the same image on every run, so a failing texel can be found again.
    std::mt19937 random(11);
    std::vector<uint8_t> image(width * height * 4);
    for (uint8_t& b : image) b = uint8_t(random());
    std::vector<uint8_t> rdram(0x40000, 0);
    // Guest memory keeps its bytes at swapped addresses, so a plain copy would put the channels in
    // the wrong order.
    ASSERT_TRUE(Tessera::writeGuestBytes(rdram.data(), address, uint32_t(image.size()), image.data()));

    // A multiplier of 3 divides neither 64 nor 40, and 100 exceeds both, which leaves a single
    // texel.
    const std::vector<Case> cases = {{2, 0}, {3, 0}, {2, 1}, {3, 2}, {100, 0}};
    const std::vector<std::vector<float>> allMeans = blockMeans(image, width, height, cases);
    for (size_t k = 0; k < cases.size(); k++) {
        const Case& c = cases[k];
        SCOPED_TRACE(testing::Message() << "multiplier " << c.multiplier << " misalignment " << c.misalign);
        Tessera::RenderWorker& w = worker();
        Tessera::FramebufferManager manager;
        // Size 3 is 32 bits a pixel, so 64 x 40 pixels take exactly the image's 10240 bytes.
        Tessera::GPUFramebuffer* fb = manager.get(address, 3, width, height);
        Tessera::TemporaryTexturePool pool;
        Tessera::RenderTarget target(address, 1, kiln::RenderMultisampling(), false);
        // The calls up to end() only record. The manager, pool and target live in this loop body,
        // so they outlast the wait() that ends the GPU's use of them.
        w.commandList->begin();
        Tessera::TemporaryTexture* texture = pool.get(&w, false, width, height, false);
        fb->uploadRAMChanges(&w, texture, rdram.data(), height, 0, false, library());
        target.resize(&w, width, height);
        target.copyFromChanges(&w, *texture, width, height, 0, library());
        target.downsampleMultiplier = c.multiplier;
        target.invMisalignX = c.misalign;
        target.downsample(&w, library());
        w.commandList->end();
        w.execute();
        w.wait();
        const uint32_t outWidth = std::max(width / c.multiplier, 1u), outHeight = std::max(height / c.multiplier, 1u);
        ASSERT_NE(target.downsampledTexture, nullptr);
        EXPECT_EQ(target.downsampledTextureMultiplier, c.multiplier);
        const std::vector<uint8_t> got =
            readback(target.downsampledTexture.get(), kiln::RenderFormat::R8G8B8A8_UNORM, outWidth, outHeight, 4);
        const std::vector<float>& expected = allMeans[k];
        ASSERT_EQ(got.size(), expected.size());
        int shown = 0;
        for (size_t i = 0; i < got.size(); i++) {
            // Rounding to 8 bits may be off by 0.5, and the extra 0.01 covers float error. The
            // count is reached only by texels that fail, and it limits the output to four messages
            // a case.
            if (std::fabs(float(got[i]) - expected[i] * 255.0f) > 0.51f && shown++ < 4) {
                ADD_FAILURE() << "texel " << i / 4 << " channel " << i % 4 << ": " << int(got[i]) << " vs " << expected[i] * 255.0f;
            }
        }
    }
}

// An unchanged multiplier must keep the texture object, because making a new one on each call
// would waste memory and time; a changed one must replace it.
TEST_F(Downsample, AChangedMultiplierRemakesTheTexture) {
    Tessera::RenderTarget target(0x1000, 1, kiln::RenderMultisampling(), false);
    // One submission per downsample: a remade texture must not be in a list still recording.
    auto downsample = [&](uint32_t multiplier) {
        target.downsampleMultiplier = multiplier;
        run([&](kiln::RenderCommandList&) { target.downsample(&worker(), library()); });
    };
    // The target needs a size and defined contents before it can be sampled.
    run([&](kiln::RenderCommandList&) {
        target.resize(&worker(), 16, 16);
        target.clearColor(&worker());
    });
    downsample(2);
    const kiln::RenderTexture* first = target.downsampledTexture.get();
    downsample(2);
    EXPECT_EQ(target.downsampledTexture.get(), first);
    EXPECT_EQ(target.downsampledTextureMultiplier, 2u);
    // The pointer is not compared this time, since a new texture could be given the old one's
    // address. The recorded multiplier shows the change.
    downsample(4);
    EXPECT_EQ(target.downsampledTextureMultiplier, 4u);
    // Single-sample targets have nothing to resolve and keep the flag.
    EXPECT_TRUE(target.resolvePending);
}

} // namespace
