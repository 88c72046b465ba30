// Shared Vulkan test device: validation layer with synchronization validation, every message
// recorded so that a test fails on any of them.
#pragma once
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <mutex>
#include <string>
#include <vector>

#include "kiln/vulkan/vulkan_backend.hpp"

namespace kiln::test {

// Messages arrive through record() and leave through take(). Both hold the mutex, so a callback on
// another thread cannot touch the vector while a test drains it.
struct ValidationLog {
    std::mutex mutex;
    std::vector<std::string> messages;

    // Static, so its address can serve as a plain callback; userData must point to a live
    // ValidationLog, which the cast does not check. The text is copied, so the log does not depend
    // on the caller's pointer afterwards.
    static void record(const char* message, void* userData) {
        auto* log = static_cast<ValidationLog*>(userData);
        std::lock_guard<std::mutex> lock(log->mutex);
        log->messages.emplace_back(message);
    }
    // Swapping with an empty vector hands the messages over and clears the log in one locked step:
    // a second call straight after returns nothing, and no message is reported twice.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> result;
        result.swap(messages);
        return result;
    }
};

// One interface and device for a whole test binary (creating them is slow on software Vulkan).
class VulkanTestDevice : public ::testing::Test {
public:
    // Shared's constructor calls this, so the log is complete before Shared is and, as a
    // function-local static, is destroyed after it. Messages sent while the device is torn down at
    // exit still find a live log.
    static ValidationLog& log() {
        static ValidationLog instance;
        return instance;
    }
    static RenderInterface* renderInterface() { return shared().renderInterface.get(); }
    // The cast is unchecked and relies on the interface coming from CreateVulkanInterface. A null
    // device stays null, which SetUp tests for.
    static VulkanDevice* device() { return static_cast<VulkanDevice*>(shared().device.get()); }
    static RenderCommandQueue* queue() { return shared().queue.get(); }
    static bool videoAvailable() { return shared().videoAvailable; }

    // Records, submits and waits for one list.
    template <typename Record>
    static void submitAndWait(Record&& record) {
        // ASSERT_NE returns from this function only, which is why it returns void; the calling
        // test carries on after such a failure.
        auto list = queue()->createCommandList();
        ASSERT_NE(list, nullptr);
        auto fence = device()->createCommandFence();
        ASSERT_NE(fence, nullptr);
        list->begin();
        record(*list);
        list->end();
        const RenderCommandList* lists[] = {list.get()};
        queue()->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        // The list and fence are destroyed when this function returns, so the GPU has to be done
        // with both by then.
        queue()->waitForCommandFence(fence.get());
    }

    static std::unique_ptr<RenderBuffer> makeBuffer(uint64_t size, RenderHeapType heap, RenderBufferFlags flags) {
        RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = heap;
        desc.flags = flags;
        return device()->createBuffer(desc);
    }

    static std::unique_ptr<RenderTexture> makeTexture2D(uint32_t width, uint32_t height, RenderFormat format,
                                                        RenderTextureFlags flags, uint32_t mipLevels = 1,
                                                        uint32_t arraySize = 1) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.mipLevels = mipLevels;
        desc.arraySize = arraySize;
        desc.format = format;
        desc.flags = flags;
        return device()->createTexture(desc);
    }

protected:
    void SetUp() override {
        // The first call creates the shared device; later tests reuse it.
        if (device() == nullptr) {
            GTEST_SKIP() << "no Vulkan device";
        }
        // Leaves TearDown only the messages that arrive from here on.
        log().take();
    }
    void TearDown() override {
        for (const std::string& message : log().take()) {
            ADD_FAILURE() << "validation: " << message;
        }
    }

private:
    struct Shared {
        std::unique_ptr<RenderInterface> renderInterface;
        std::unique_ptr<RenderDevice> device;
        std::unique_ptr<RenderCommandQueue> queue;
        bool videoAvailable = false;
        Shared() {
            // Window surfaces need SDL's video before the instance exists; without a display
            // the device still serves everything but swap chains.
            videoAvailable = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
            VulkanDebugOptions options;
            options.validation = true;
            options.callback = &ValidationLog::record;
            options.userData = &log();
            renderInterface = CreateVulkanInterface(options);
            if (renderInterface != nullptr) {
                device = renderInterface->createDevice();
            }
            if (device != nullptr) {
                queue = device->createCommandQueue(RenderCommandListType::DIRECT);
            }
        }
        // Reverse order of creation, children before parents. SDL's video goes last, and only if
        // this object started it.
        ~Shared() {
            queue.reset();
            device.reset();
            renderInterface.reset();
            if (videoAvailable) {
                SDL_QuitSubSystem(SDL_INIT_VIDEO);
            }
        }
    };
    static Shared& shared() {
        static Shared instance;
        return instance;
    }
};

} // namespace kiln::test
