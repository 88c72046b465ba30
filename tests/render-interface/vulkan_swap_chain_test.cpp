// Vulkan swap chains on a real (virtual-display) SDL window: acquire, draw, present, resize,
// and teardown after the window is gone.
#include <SDL2/SDL_vulkan.h>

#include <cstring>
#include <string>
#include <utility>

#include "vulkan_test_device.hpp"

namespace vulkan_swap_chain_test {
using namespace kiln;
using kiln::test::VulkanTestDevice;

namespace {

// Drives swap chains through their life: created on a window, sized by a first resize(), used for
// frames, resized again and destroyed in different orders. A frame goes through
// presentWithoutWaiting, which acquires an image, clears it in a command list and presents it,
// with one semaphore linking acquire to drawing and another linking drawing to present.
// presentFrame adds the fence wait and keeps the semaphores in the fixture. Framebuffers also
// collect there until a test clears them, once the frames that use them are done.
class VulkanSwapChainTest : public VulkanTestDevice {
protected:
    void SetUp() override {
        VulkanTestDevice::SetUp();
        // A skip in the base ends only the base function, so it is checked here to stop this one
        // too.
        if (IsSkipped()) {
            return;
        }
        const char* driver = SDL_GetCurrentVideoDriver();
        // SDL's offscreen and dummy drivers run without a display. The null test comes first
        // because strcmp cannot take a null name.
        if (!videoAvailable() || driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
            std::strcmp(driver, "dummy") == 0) {
            GTEST_SKIP() << "no display for windows";
        }
    }

    static SDL_Window* makeWindow(int width, int height, Uint32 flags) {
        return SDL_CreateWindow("kiln swap chain test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                flags);
    }

    // A presented frame whose submission may still run.
    struct FrameInFlight {
        // Both are in use until the submission has finished, so whoever holds the frame waits for
        // its fence before letting go.
        std::unique_ptr<RenderCommandList> list;
        std::unique_ptr<RenderCommandFence> fence;
    };

    // Acquires, clears and presents one frame; the semaphores live until the test ends.
    void presentFrame(RenderSwapChain& swapChain, RenderColor colour) {
        semaphores.push_back(device()->createCommandSemaphore());
        // The pointer stays valid when the vector grows: that moves the unique_ptr, not the
        // semaphore.
        RenderCommandSemaphore* acquired = semaphores.back().get();
        semaphores.push_back(device()->createCommandSemaphore());
        RenderCommandSemaphore* drawn = semaphores.back().get();
        ASSERT_TRUE(acquired && drawn);
        FrameInFlight frame;
        presentWithoutWaiting(swapChain, colour, acquired, drawn, frame);
        // A failed ASSERT returns only from the helper, so a frame that got no fence ends up here
        // as well.
        if (frame.fence != nullptr) queue()->waitForCommandFence(frame.fence.get());
    }

    // Acquires into `acquired`, clears, submits signalling `drawn` and presents waiting on it;
    // the frame's submission is left to the caller, unwaited.
    void presentWithoutWaiting(RenderSwapChain& swapChain, RenderColor colour, RenderCommandSemaphore* acquired,
                               RenderCommandSemaphore* drawn, FrameInFlight& frame) {
        uint32_t index = 0;
        ASSERT_TRUE(swapChain.acquireTexture(acquired, &index));
        ASSERT_LT(index, swapChain.getTextureCount());
        RenderTexture* texture = swapChain.getTexture(index);
        ASSERT_NE(texture, nullptr);
        const RenderTexture* attachments[] = {texture};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        // Kept in the fixture because the submitted commands use it after this function returns.
        framebuffers.push_back(device()->createFramebuffer(framebufferDesc));
        RenderFramebuffer* framebuffer = framebuffers.back().get();
        ASSERT_NE(framebuffer, nullptr);
        EXPECT_EQ(framebuffer->getWidth(), swapChain.getWidth());

        frame.list = queue()->createCommandList();
        frame.fence = device()->createCommandFence();
        ASSERT_TRUE(frame.list && frame.fence);
        RenderCommandList* list = frame.list.get();
        list->begin();
        const RenderTextureBarrier toWrite = {texture, RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list->setFramebuffer(framebuffer);
        list->clearColor(0, colour);
        // Vulkan accepts an image for presenting only in a layout meant for it, so this barrier
        // goes after the clear.
        const RenderTextureBarrier toPresent = {texture, RenderTextureLayout::PRESENT};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toPresent, 1);
        list->end();
        const RenderCommandList* lists[] = {list};
        // The fence covers this submission alone, not the present that follows it.
        queue()->executeCommandLists(lists, 1, &acquired, 1, &drawn, 1, frame.fence.get());
        EXPECT_TRUE(swapChain.present(index, &drawn, 1));
    }

    static void waitForWindowSize(SDL_Window* window, int width, int height) {
        // Window changes arrive as events, so the size is polled up to 200 times, 5 ms apart,
        // about a second in all. Running out of tries reports nothing; the callers' own size
        // checks show it.
        for (int attempt = 0; attempt < 200; attempt++) {
            SDL_PumpEvents();
            int w = 0;
            int h = 0;
            SDL_Vulkan_GetDrawableSize(window, &w, &h);
            if (w == width && h == height) {
                return;
            }
            SDL_Delay(5);
        }
    }

    // A B8G8R8A8 swap chain of `textureCount` images on `window`.
    std::unique_ptr<RenderSwapChain> makeSwapChain(SDL_Window* window, uint32_t textureCount) {
        RenderSwapChainDesc desc;
        desc.window.window = window;
        desc.format = RenderFormat::B8G8R8A8_UNORM;
        // The count is a request: after asking for 3, the first test expects no more than "at
        // least 2".
        desc.textureCount = textureCount;
        return queue()->createSwapChain(desc);
    }

    std::vector<std::unique_ptr<RenderCommandSemaphore>> semaphores;
    std::vector<std::unique_ptr<RenderFramebuffer>> framebuffers;
};

TEST_F(VulkanSwapChainTest, AcquireDrawPresentResizeAndTeardownWithTheWindowGone) {
    SDL_Window* window = makeWindow(64, 48, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    waitForWindowSize(window, 64, 48);
    auto swapChain = makeSwapChain(window, 3);
    ASSERT_NE(swapChain, nullptr);
    // Creation makes no images yet; they come with the first resize().
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getWindow().window, window);
    EXPECT_EQ(swapChain->getRefreshRate(), 0u);  // no display timing on this device

    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    EXPECT_EQ(swapChain->getWidth(), 64u);
    EXPECT_EQ(swapChain->getHeight(), 48u);
    EXPECT_GE(swapChain->getTextureCount(), 2u);
    presentFrame(*swapChain, {1.0f, 0.0f, 0.0f, 1.0f});
    presentFrame(*swapChain, {0.0f, 1.0f, 0.0f, 1.0f});

    // Vertical sync off asks for a new swap chain only when immediate presents exist.
    swapChain->setVsyncEnabled(false);
    const bool immediate = static_cast<VulkanSwapChain*>(swapChain.get())->immediatePresentModeSupported;
    EXPECT_EQ(swapChain->needsResize(), immediate);
    swapChain->setVsyncEnabled(true);
    EXPECT_FALSE(swapChain->needsResize());

    SDL_SetWindowSize(window, 80, 60);
    waitForWindowSize(window, 80, 60);
    EXPECT_TRUE(swapChain->needsResize());
    // The framebuffers refer to the images that resize() replaces; presentFrame has already waited
    // for their frames.
    framebuffers.clear();
    ASSERT_TRUE(swapChain->resize());
    EXPECT_EQ(swapChain->getWidth(), 80u);
    EXPECT_EQ(swapChain->getHeight(), 60u);
    for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
        // New images hold nothing yet; a layout remembered from the old ones would make the next
        // barrier start from the wrong state.
        EXPECT_EQ(static_cast<VulkanTexture*>(swapChain->getTexture(i))->textureLayout, RenderTextureLayout::UNKNOWN);
    }
    presentFrame(*swapChain, {0.0f, 0.0f, 1.0f, 1.0f});
    presentFrame(*swapChain, {1.0f, 1.0f, 1.0f, 1.0f});

    // The fences waited on so far do not cover the presents, so the device is brought to rest
    // first.
    device()->fn.vkDeviceWaitIdle(device()->vk);
    framebuffers.clear();
    // From here the swap chain has no window, and its destruction must not depend on one.
    SDL_DestroyWindow(window);
    swapChain.reset();
    semaphores.clear();
}

// Without a window manager a full-screen request changes only the size SDL reports, not the
// window: the images keep the surface's real extent, and the swap chain, once made for what SDL
// reports, is not made again at every frame for a size it can never reach.
TEST_F(VulkanSwapChainTest, SizeTheSurfaceCannotTakeAsksForOneNewSwapChainOnly) {
    SDL_Window* window = makeWindow(64, 48, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    waitForWindowSize(window, 64, 48);
    auto swapChain = makeSwapChain(window, 2);
    ASSERT_NE(swapChain, nullptr);
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->needsResize());

    for (const Uint32 mode : {Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP), Uint32(0)}) {
        SCOPED_TRACE(mode != 0 ? "full screen" : "windowed again");
        ASSERT_EQ(SDL_SetWindowFullscreen(window, mode), 0) << SDL_GetError();
        // Pumps events for about 100 ms rather than waiting for a size, since the size that will
        // result is not known.
        for (int i = 0; i < 20; i++) {
            SDL_PumpEvents();
            SDL_Delay(5);
        }
        int reportedWidth = 0;
        int reportedHeight = 0;
        SDL_Vulkan_GetDrawableSize(window, &reportedWidth, &reportedHeight);
        // Either answer is accepted once; after the one resize() it must be false, even if the
        // sizes still differ.
        if (swapChain->needsResize()) {
            framebuffers.clear();
            ASSERT_TRUE(swapChain->resize());
        }
        EXPECT_FALSE(swapChain->needsResize()) << "reported " << reportedWidth << "x" << reportedHeight << ", images "
                                               << swapChain->getWidth() << "x" << swapChain->getHeight();
        presentFrame(*swapChain, {0.0f, 0.0f, 1.0f, 1.0f});
        // Presenting must not bring the request back.
        EXPECT_FALSE(swapChain->needsResize());
    }

    device()->fn.vkDeviceWaitIdle(device()->vk);
    framebuffers.clear();
    swapChain.reset();
    SDL_DestroyWindow(window);
    semaphores.clear();
}

// Only the queue's idle tells when a present is done with its wait semaphore and its image: the
// semaphore's end, the swap chain's re-creation and the swap chain's end each wait for it, so each
// may come right after a present, before anything waited for the frame.
TEST_F(VulkanSwapChainTest, WhatAPresentUsesMayGoRightAfterThePresent) {
    SDL_Window* window = makeWindow(64, 48, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    waitForWindowSize(window, 64, 48);
    enum class Next { DestroyTheSemaphore, Resize, DestroyTheSwapChain };
    const std::pair<Next, const char*> cases[] = {
        {Next::DestroyTheSemaphore, "the present's semaphore destroyed"},
        {Next::Resize, "the swap chain made again"},
        {Next::DestroyTheSwapChain, "the swap chain destroyed"},
    };
    for (const auto& [next, name] : cases) {
        SCOPED_TRACE(name);
        auto swapChain = makeSwapChain(window, 3);
        ASSERT_NE(swapChain, nullptr);
        ASSERT_TRUE(swapChain->resize());
        // Local rather than kept in the fixture, so that a case can destroy `drawn` itself.
        auto acquired = device()->createCommandSemaphore();
        auto drawn = device()->createCommandSemaphore();
        ASSERT_TRUE(acquired && drawn);
        FrameInFlight frame;
        presentWithoutWaiting(*swapChain, {1.0f, 0.0f, 0.0f, 1.0f}, acquired.get(), drawn.get(), frame);
        // An ASSERT that fails in the helper does not end the test, so it is stopped here before
        // the frame is used.
        ASSERT_FALSE(HasFatalFailure());
        switch (next) {
        case Next::DestroyTheSemaphore: drawn.reset(); break;
        case Next::Resize: EXPECT_TRUE(swapChain->resize()); break;
        case Next::DestroyTheSwapChain: swapChain.reset(); break;
        }
        // Collected before any wait, so a message belongs to the action of the named case.
        for (const std::string& message : log().take()) {
            ADD_FAILURE() << "validation: " << message;
        }
        // The command list and fence in `frame` are destroyed when the pass ends, so the
        // submission has to finish first.
        queue()->waitForCommandFence(frame.fence.get());
        device()->fn.vkDeviceWaitIdle(device()->vk);
        framebuffers.clear();
        // Frees the window for the next case, as Vulkan lets one swap chain at a time use it;
        // after DestroyTheSwapChain the pointer is already empty and this does nothing.
        swapChain.reset();
    }
    SDL_DestroyWindow(window);
}

TEST_F(VulkanSwapChainTest, WindowWithoutVulkanGivesNoSwapChain) {
    SDL_Window* window = makeWindow(32, 32, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    RenderSwapChainDesc desc;
    desc.window.window = window;
    // The window was made without SDL_WINDOW_VULKAN, and that has to come back as a null result
    // rather than as an unusable object.
    EXPECT_EQ(queue()->createSwapChain(desc), nullptr);
    SDL_DestroyWindow(window);
}

} // namespace
} // namespace vulkan_swap_chain_test
