// The inspector on lavapipe with the validation layer on (any message fails): its Vulkan backend
// starts on a real swap chain and draws a UI frame into a presented image; a failed start step
// leaves it without renderer backend, said once, and its frames then record nothing.
#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <cstring>

#include "inspector/inspector.hpp"
#include "inspector/inspector_faults.hpp"
#include "vulkan_test_device.hpp"

#include <imgui.h>

namespace {

using namespace kiln;
using kiln::test::VulkanTestDevice;
using Tessera::Inspector;

// Gives each test a real window with a three-image swap chain on the device of VulkanTestDevice,
// and skips where there is no display. uiFrame builds the UI's draw data and presentFrame records
// it into an acquired image, so a test calls them in that order to see the UI drawn.
class InspectorOnDevice : public VulkanTestDevice {
protected:
    void SetUp() override {
        VulkanTestDevice::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the code
        // below would go on without a usable device.
        if (IsSkipped()) return;
        const char* driver = SDL_GetCurrentVideoDriver();
        // The null test has to stand before the strcmp calls, which may not be given a null
        // pointer.
        if (!videoAvailable() || driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
            GTEST_SKIP() << "no display for windows";
        }
        window = SDL_CreateWindow("inspector test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320, 240,
                                  SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        RenderSwapChainDesc desc;
        desc.window.window = window;
        desc.format = RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 3;
        swapChain = queue()->createSwapChain(desc);
        ASSERT_NE(swapChain, nullptr);
        // resize may fail while the window is still coming up, so it is tried up to 200 times with
        // 5 ms between, about one second. Running out of tries is caught by the isEmpty check
        // below.
        for (int attempt = 0; attempt < 200 && !swapChain->resize(); attempt++) SDL_Delay(5);
        ASSERT_FALSE(swapChain->isEmpty());
    }
    void TearDown() override {
        // The framebuffers refer to the swap chain's images and the swap chain to the window, so
        // they go in that order, with the device last. GoogleTest also runs this after a skipped
        // or failed SetUp, hence the test for a null window.
        framebuffers.clear();
        semaphores.clear();
        swapChain.reset();
        if (window != nullptr) SDL_DestroyWindow(window);
        VulkanTestDevice::TearDown();
    }

    // The ImGui calls act on the current context, so the caller must have made this inspector's
    // context current.
    void uiFrame(Inspector& inspector) {
        inspector.newFrame();
        ImGui::Begin("Game editor");
        ImGui::Text("Frame");
        ImGui::Button("Pause (F4)");
        ImGui::End();
        inspector.endFrame();
    }

    // Acquires, clears, lets the inspector draw and presents one frame.
    void presentFrame(Inspector& inspector) {
        // Both semaphores are kept in the fixture, not in locals: the fence below covers the
        // submission only, and presentation may still be waiting on the second one when this
        // method returns. The raw pointers stay valid while the vector grows, since it moves the
        // owners and not the semaphores.
        semaphores.push_back(device()->createCommandSemaphore());
        RenderCommandSemaphore* acquired = semaphores.back().get();
        semaphores.push_back(device()->createCommandSemaphore());
        RenderCommandSemaphore* drawn = semaphores.back().get();
        uint32_t index = 0;
        ASSERT_TRUE(swapChain->acquireTexture(acquired, &index));
        RenderTexture* texture = swapChain->getTexture(index);
        const RenderTexture* attachments[] = {texture};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        framebuffers.push_back(device()->createFramebuffer(framebufferDesc));
        auto list = queue()->createCommandList();
        auto fence = device()->createCommandFence();
        list->begin();
        // The image has to be in the colour-write layout for the clear and the UI, and in the
        // present layout before it is handed back.
        const RenderTextureBarrier toWrite = {texture, RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list->setFramebuffer(framebuffers.back().get());
        list->clearColor(0, RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
        // Draws into the framebuffer bound above, after the clear, so the UI lies over the cleared
        // colour.
        inspector.draw(list.get());
        const RenderTextureBarrier toPresent = {texture, RenderTextureLayout::PRESENT};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toPresent, 1);
        list->end();
        const RenderCommandList* lists[] = {list.get()};
        // Waits for the acquired image, then signals the semaphore that present waits on.
        queue()->executeCommandLists(lists, 1, &acquired, 1, &drawn, 1, fence.get());
        EXPECT_TRUE(swapChain->present(index, &drawn, 1));
        // The command list and the fence are locals, so the GPU must be done with them before they
        // are destroyed here.
        queue()->waitForCommandFence(fence.get());
    }

    SDL_Window* window = nullptr;
    std::unique_ptr<RenderSwapChain> swapChain;
    std::vector<std::unique_ptr<RenderCommandSemaphore>> semaphores;
    std::vector<std::unique_ptr<RenderFramebuffer>> framebuffers;
};

TEST_F(InspectorOnDevice, StartsAndDrawsFramesTwiceOver) {
    // The second round starts a new inspector on the same swap chain and window after the first
    // has been destroyed, so leftovers of the first start would show.
    for (int opening = 0; opening < 2; opening++) {
        Inspector inspector(device(), swapChain.get(), Inspector::GraphicsAPIVulkan, window);
        ImGui::SetCurrentContext(inspector.imguiContext());
        ImGui::GetIO().IniFilename = nullptr;
        ASSERT_TRUE(inspector.hasRendererBackend());
        ASSERT_TRUE(inspector.hasPlatformBackend());
        presentFrame(inspector); // before the first UI frame: nothing to record
        for (int i = 0; i < 3; i++) {
            uiFrame(inspector);
            presentFrame(inspector);
        }
        // The draw data belongs to the inspector's context, so it is read before the inspector
        // goes out of scope.
        ImDrawData* data = ImGui::GetDrawData();
        ASSERT_NE(data, nullptr);
        EXPECT_GT(data->TotalVtxCount, 0);
    }
}

TEST_F(InspectorOnDevice, AWindowIsDrawnWhereTheUIPlacedIt) {
    Inspector inspector(device(), swapChain.get(), Inspector::GraphicsAPIVulkan, window);
    ASSERT_TRUE(inspector.hasRendererBackend());
    ImGui::SetCurrentContext(inspector.imguiContext());
    ImGui::GetIO().IniFilename = nullptr;
    // An image of the swap chain's format, so that the inspector's pipeline fits its pass.
    if (static_cast<VulkanSwapChain*>(swapChain.get())->pickedSurfaceFormat.format != VK_FORMAT_B8G8R8A8_UNORM) {
        GTEST_SKIP() << "the swap chain is not B8G8R8A8_UNORM";
    }
    constexpr uint32_t width = 128, height = 96;
    auto target = makeTexture2D(width, height, RenderFormat::B8G8R8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    ASSERT_NE(target, nullptr);
    const RenderTexture* attachments[] = {target.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device()->createFramebuffer(framebufferDesc);
    auto readback = makeBuffer(width * height * 4, RenderHeapType::READBACK, RenderBufferFlag::NONE);
    ASSERT_TRUE(framebuffer && readback);
    // A new window is shown only from its second frame, so the draw data of the last frame is what
    // gets recorded.
    for (int i = 0; i < 2; i++) {
        inspector.newFrame();
        // Set after newFrame, because ImGui's SDL2 backend writes the window's own size, 320 by
        // 240, into it when a frame begins.
        ImGui::GetIO().DisplaySize = ImVec2(float(width), float(height));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
        ImGui::SetNextWindowPos(ImVec2(8.0f, 8.0f));
        ImGui::SetNextWindowSize(ImVec2(40.0f, 40.0f));
        ImGui::Begin("square", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::End();
        ImGui::PopStyleColor();
        inspector.endFrame();
    }
    submitAndWait([&](RenderCommandList& list) {
        const RenderTextureBarrier toWrite = {target.get(), RenderTextureLayout::COLOR_WRITE};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list.setFramebuffer(framebuffer.get());
        list.clearColor(0, RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
        inspector.draw(&list);
        const RenderTextureBarrier toCopy = {target.get(), RenderTextureLayout::COPY_SOURCE};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        // The row length is the image width, so the rows lie without gaps, as the pixel lookup
        // below expects.
        list.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::B8G8R8A8_UNORM, width, height, 1, width),
                               RenderTextureCopyLocation::Subresource(target.get()));
    });
    const auto* pixels = static_cast<const uint8_t*>(readback->map());
    auto pixel = [&](uint32_t x, uint32_t y) {
        uint32_t value;
        std::memcpy(&value, pixels + (y * width + x) * 4, 4);
        // Drops the alpha byte, which is the highest one in this format, so only the colour is
        // compared. Pixel (28, 28) is read at byte (28 * 128 + 28) * 4 = 14448.
        return value & 0x00FFFFFFu;
    };
    // The window covers 8 to 48 in both directions, so (28, 28) is its centre and (100, 80) lies
    // well outside.
    EXPECT_EQ(pixel(28, 28), 0x00FFFFFFu); // inside the white window
    EXPECT_EQ(pixel(100, 80), 0u);         // the cleared image around it
    readback->unmap();
}

TEST_F(InspectorOnDevice, AFailedStartStepLeavesNoRendererBackendSaidOnce) {
    using Tessera::InspectorFaults::Step;
    for (Step step : {Step::RenderPass, Step::DescriptorPool, Step::BackendStart, Step::FontUpload}) {
        // Set before the inspector is built, because the start steps run in its constructor.
        Tessera::InspectorFaults::failNext(step);
        testing::internal::CaptureStderr();
        {
            // The inner block ends the inspector before the captured text is fetched, so a message
            // from its destruction would be counted too.
            Inspector inspector(device(), swapChain.get(), Inspector::GraphicsAPIVulkan, window);
            ImGui::SetCurrentContext(inspector.imguiContext());
            ImGui::GetIO().IniFilename = nullptr;
            EXPECT_FALSE(inspector.hasRendererBackend()) << int(step);
            EXPECT_EQ(inspector.vulkanObjects, nullptr);
            // A frame can still be built and presented without the backend. The image then holds
            // just the clear, and neither call may add a line to the captured output.
            uiFrame(inspector);
            presentFrame(inspector);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        // One newline means one message, however many later frames had no backend to draw with.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("without its Vulkan renderer backend"), std::string::npos) << said;
    }
}

} // namespace
