// The overlay's render hooks: on the first present the ImGui renderer backend for the graphics
// API the renderer runs (Vulkan here, Direct3D 12 in its own file), on every present the last
// frame built recorded into the renderer's command list, at teardown the backend destroyed.
#include <imgui_impl_vulkan.h>

#include <cstdio>

#include "brelk/ui/ui_internal.hpp"
#include "brelk/ui/vulkan_hooks.hpp"
#include "d3d12_overlay.hpp"
#include "hooks/render_hooks.hpp"
#include "kiln/vulkan/vulkan_backend.hpp"

namespace brelk::ui {

namespace {

// None means not tried yet. Unsupported records a failed attempt, so that creation is not repeated
// on every present.
constexpr int32_t backend_none = 0;
constexpr int32_t backend_d3d12 = 1;
constexpr int32_t backend_vulkan = 2;
constexpr int32_t backend_unsupported = 3;

// Under ui_mutex, except backend_ready.
int32_t backend = backend_none;
// Atomic because update asks backend_ready before it takes ui_mutex.
std::atomic<bool> ready{false};
VkDescriptorPool vk_descriptor_pool = VK_NULL_HANDLE;
VkDevice vk_device = VK_NULL_HANDLE;
kiln::VulkanDevice* vulkan_device = nullptr;
kiln::VulkanQueue* vulkan_queue = nullptr;  // the queue the overlay's frames are submitted on
// Kept at file level because its address is handed to ImGui's function loader as user data.
VkInstance vk_instance = VK_NULL_HANDLE;
PFN_vkGetInstanceProcAddr instance_proc_addr = nullptr;
detail::BackendFault injected_fault = detail::BackendFault::none;
// The size of the image the last present drew into (0 while none): the window's real drawable,
// which the size SDL reports need not be (a full-screen request no window manager carried out).
std::atomic<uint32_t> drawn_width{0};
std::atomic<uint32_t> drawn_height{0};

// True once for the step a test asked to fail.
bool inject(detail::BackendFault step) {
    // The fault disarms itself when its step is reached, so a later attempt runs normally.
    if (injected_fault != step) return false;
    injected_fault = detail::BackendFault::none;
    return true;
}

// Nothing to do yet: the backend needs the command list and framebuffer that the draw hook
// receives.
void init_hook(kiln::RenderInterface*, kiln::RenderDevice*) {}

// Does nothing without a pool. Clearing the handle allows a second call and lets a later creation
// recognise a pool that was not made.
void destroy_vulkan_pool() {
    if (vk_descriptor_pool != VK_NULL_HANDLE) {
        vulkan_device->fn.vkDestroyDescriptorPool(vk_device, vk_descriptor_pool, nullptr);
    }
    vk_descriptor_pool = VK_NULL_HANDLE;
}

// Uploads ImGui's fonts in a command buffer of its own on the renderer's queue and waits for it.
bool upload_vulkan_fonts(kiln::VulkanCommandList* list) {
    const bool uploaded = kiln::submitOnce(vulkan_device, list->queue,
                                           [](VkCommandBuffer buffer) { return ImGui_ImplVulkan_CreateFontsTexture(buffer); });
    // Runs whether the upload worked or not, so the temporary upload objects do not stay behind.
    ImGui_ImplVulkan_DestroyFontUploadObjects();
    return uploaded;
}

// Creates ImGui's Vulkan backend; on any failure everything made is destroyed again.
bool create_vulkan_backend(kiln::VulkanCommandList* list, kiln::VulkanFramebuffer* framebuffer) {
    vulkan_device = framebuffer->device;
    kiln::VulkanInterface* render_interface = vulkan_device->renderInterface;
    vk_instance = render_interface->instance;
    instance_proc_addr = render_interface->global.vkGetInstanceProcAddr;
    // Has to come before other calls into ImGui's Vulkan backend, which use the pointers loaded
    // here. The loader needs instance_proc_addr, so that is set first.
    if (!ImGui_ImplVulkan_LoadFunctions(load_vulkan_function, &vk_instance)) {
        std::fprintf(stderr, "[brelk] ui: the Vulkan functions of the overlay could not be loaded\n");
        return false;
    }
    vk_device = vulkan_device->vk;
    vulkan_queue = list->queue->queue;
    // A skipped creation leaves the handle null, so an injected fault takes the same path as a
    // real one. The single descriptor is for the font texture.
    if (!inject(detail::BackendFault::descriptor_pool)) {
        vk_descriptor_pool = kiln::createDescriptorPool(vulkan_device, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}}, false);
    }
    if (vk_descriptor_pool == VK_NULL_HANDLE) {
        std::fprintf(stderr, "[brelk] ui: no descriptor pool for the overlay\n");
        return false;
    }
    ImGui_ImplVulkan_InitInfo info = {};
    info.Instance = vk_instance;
    info.PhysicalDevice = vulkan_device->physicalDevice;
    info.Device = vk_device;
    info.QueueFamily = list->queue->familyIndex;
    info.Queue = list->queue->queue->queue;
    info.DescriptorPool = vk_descriptor_pool;
    info.MinImageCount = 2;
    info.ImageCount = 2;
    info.CheckVkResultFn = check_vulkan_result;
    // The injected fault is tested first, so Init does not run and only the pool has to be undone.
    if (inject(detail::BackendFault::backend_start) || !ImGui_ImplVulkan_Init(&info, framebuffer->renderPass)) {
        std::fprintf(stderr, "[brelk] ui: ImGui's Vulkan backend did not start\n");
        destroy_vulkan_pool();
        return false;
    }
    if (inject(detail::BackendFault::font_upload) || !upload_vulkan_fonts(list)) {
        std::fprintf(stderr, "[brelk] ui: the overlay's fonts could not be uploaded\n");
        // Init has succeeded by now, so the backend is shut down first and the pool it uses is
        // destroyed after it.
        ImGui_ImplVulkan_Shutdown();
        destroy_vulkan_pool();
        return false;
    }
    return true;
}

// The types of the list and framebuffer tell which graphics API runs. D3D12 is tried only when the
// list is not a Vulkan one. Each path leaves backend different from none, so one attempt is made
// until the teardown resets it.
void create_backend(kiln::RenderCommandList* list, kiln::RenderFramebuffer* framebuffer) {
    auto* vulkan_list = dynamic_cast<kiln::VulkanCommandList*>(list);
    auto* vulkan_framebuffer = dynamic_cast<kiln::VulkanFramebuffer*>(framebuffer);
    const D3D12Start d3d12 = vulkan_list == nullptr ? start_d3d12_overlay(list, framebuffer) : D3D12Start::not_d3d12;
    if (d3d12 == D3D12Start::started) {
        backend = backend_d3d12;
        std::fprintf(stderr, "[brelk] ui: D3D12 backend ready\n");
    } else if (d3d12 == D3D12Start::failed) {
        backend = backend_unsupported;
    } else if (vulkan_list != nullptr && vulkan_framebuffer != nullptr) {
        if (create_vulkan_backend(vulkan_list, vulkan_framebuffer)) {
            backend = backend_vulkan;
            std::fprintf(stderr, "[brelk] ui: Vulkan backend ready\n");
        } else {
            backend = backend_unsupported;
        }
    } else {
        std::fprintf(stderr, "[brelk] ui: unsupported graphics API, no menus\n");
        backend = backend_unsupported;
    }
    ready.exchange(backend == backend_d3d12 || backend == backend_vulkan);
}

} // namespace

// Reports only; a failed call inside ImGui's backend does not stop the overlay.
void check_vulkan_result(VkResult result) {
    if (result != VK_SUCCESS) {
        std::fprintf(stderr, "[brelk] ui: ImGui Vulkan backend error 0x%X\n", static_cast<uint32_t>(result));
    }
}

PFN_vkVoidFunction load_vulkan_function(const char* name, void* user_data) {
    if (instance_proc_addr == nullptr) return nullptr;
    return instance_proc_addr(*static_cast<VkInstance*>(user_data), name);
}

void register_render_hooks() { Tessera::SetRenderHooks(init_hook, render_hook_draw, render_hook_deinit); }

// Runs on each present, possibly more often than update builds frames, and then records the same
// draw data again. ui_mutex keeps update from rebuilding that data meanwhile.
void render_hook_draw(kiln::RenderCommandList* list, kiln::RenderFramebuffer* framebuffer) {
    detail::OverlayState& st = detail::state();
    std::lock_guard lock(detail::ui_mutex());
    // Before init there is no context. The backend stays untried, and a later present makes the
    // attempt.
    if (st.context == nullptr) return;
    ImGui::SetCurrentContext(st.context);
    // Stored even while the overlay is hidden, so the next frame built is already laid out for the
    // right size.
    if (framebuffer != nullptr) {
        drawn_width.store(framebuffer->getWidth());
        drawn_height.store(framebuffer->getHeight());
    }
    if (backend == backend_none) create_backend(list, framebuffer);
    if (!ready.load() || !is_visible()) return;
    ImDrawData* draw_data = ImGui::GetDrawData();
    // Until update has built a first frame there is no valid draw data to record.
    if (draw_data == nullptr || !draw_data->Valid || draw_data->CmdListsCount < 1) return;
    if (backend == backend_d3d12) {
        record_d3d12_overlay(list, draw_data);
    } else if (backend == backend_vulkan) {
        auto* vulkan_list = static_cast<kiln::VulkanCommandList*>(list);
        // The casts are unchecked because backend_vulkan is set only after the checked casts in
        // create_backend succeeded.
        auto* vulkan_framebuffer = static_cast<kiln::VulkanFramebuffer*>(framebuffer);
        // ImGui's draw commands have to be recorded inside a render pass, so the target is bound
        // and its pass made active first.
        if (vulkan_list->targetFramebuffer != vulkan_framebuffer) vulkan_list->setFramebuffer(vulkan_framebuffer);
        vulkan_list->checkActiveRenderPass();
        ImGui_ImplVulkan_RenderDrawData(draw_data, vulkan_list->vk);
    }
}

// Clears ready first, so update builds no further frames, then destroys whichever backend exists.
// Ending at backend_none lets a later present create a new one.
void render_hook_deinit() {
    detail::OverlayState& st = detail::state();
    std::lock_guard lock(detail::ui_mutex());
    ready.exchange(false);
    drawn_width.store(0);
    drawn_height.store(0);
    if (st.context != nullptr) ImGui::SetCurrentContext(st.context);
    if (backend == backend_d3d12) {
        stop_d3d12_overlay();
    } else if (backend == backend_vulkan) {
        // Nothing the backend made may still be in use on the GPU when it goes.
        {
            // Vulkan requires that one thread at a time uses a queue, so its mutex is held while
            // waiting for it to become idle.
            std::lock_guard queue_lock(*vulkan_queue->mutex);
            vulkan_device->fn.vkQueueWaitIdle(vulkan_queue->queue);
        }
        ImGui_ImplVulkan_Shutdown();
        destroy_vulkan_pool();
    }
    backend = backend_none;
}

bool backend_ready() { return ready.load(); }

namespace detail {

// Returns false and leaves both arguments untouched while no image has been drawn into; update
// relies on that to keep SDL's size.
bool drawn_size(float& width, float& height) {
    const uint32_t w = drawn_width.load();
    const uint32_t h = drawn_height.load();
    if (w == 0 || h == 0) return false;
    width = static_cast<float>(w);
    height = static_cast<float>(h);
    return true;
}

int32_t backend_kind() {
    std::lock_guard lock(ui_mutex());
    return backend;
}

// Changes only the flag, not the backend, so update can build frames without a renderer.
void set_backend_ready_for_tests(bool value) { ready.exchange(value); }

// Arms one fault at a time; a second call before it is used replaces the first.
void fail_next_backend_step(BackendFault step) {
    std::lock_guard lock(ui_mutex());
    injected_fault = step;
}

} // namespace detail

} // namespace brelk::ui
