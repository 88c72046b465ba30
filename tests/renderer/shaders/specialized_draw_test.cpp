// GPU test: a module drawn with specialisation constants, the same module specialised by us and
// by spirv-opt draw identical pixels (headless Vulkan, validation layer on).
#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include "platform/library.hpp"
#include "spirv_tools.hpp"
#include "test_modules.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <algorithm>

namespace specialized_draw_test {
namespace {

// Renders shader modules off screen and compares the resulting images byte for byte. The fixture's
// SetUp loads Vulkan at run time, creates a device and calls createTargets for the objects that
// all draws share. Each draw call then builds a pipeline of its own, renders one triangle, copies
// the image into a host-visible buffer and returns the bytes. The test uses the draw with
// specialisation constants as the reference for the modules specialised beforehand. Validation
// messages collect in a list outside the fixture, and TearDown turns each one into a test failure.
#define VULKAN_FUNCTIONS(X)                                                                                                                        \
    X(vkCreateInstance) X(vkEnumerateInstanceLayerProperties) X(vkDestroyInstance) X(vkCreateDebugUtilsMessengerEXT)                             \
    X(vkDestroyDebugUtilsMessengerEXT) X(vkEnumeratePhysicalDevices) X(vkGetPhysicalDeviceQueueFamilyProperties)                                \
    X(vkGetPhysicalDeviceMemoryProperties) X(vkCreateDevice) X(vkDestroyDevice) X(vkGetDeviceQueue) X(vkCreateImage) X(vkDestroyImage)         \
    X(vkGetImageMemoryRequirements) X(vkAllocateMemory) X(vkFreeMemory) X(vkBindImageMemory) X(vkCreateImageView) X(vkDestroyImageView)       \
    X(vkCreateBuffer) X(vkDestroyBuffer) X(vkGetBufferMemoryRequirements) X(vkBindBufferMemory) X(vkMapMemory) X(vkUnmapMemory)                \
    X(vkCreateRenderPass) X(vkDestroyRenderPass) X(vkCreateFramebuffer) X(vkDestroyFramebuffer) X(vkCreateShaderModule)                        \
    X(vkDestroyShaderModule) X(vkCreatePipelineLayout) X(vkDestroyPipelineLayout) X(vkCreateGraphicsPipelines) X(vkDestroyPipeline)            \
    X(vkCreateCommandPool) X(vkDestroyCommandPool) X(vkAllocateCommandBuffers) X(vkBeginCommandBuffer) X(vkEndCommandBuffer)                  \
    X(vkCmdBeginRenderPass) X(vkCmdEndRenderPass) X(vkCmdBindPipeline) X(vkCmdDraw) X(vkCmdCopyImageToBuffer) X(vkQueueSubmit)                \
    X(vkQueueWaitIdle) X(vkDeviceWaitIdle) X(vkResetCommandPool)

// VK_NO_PROTOTYPES keeps the Vulkan header from declaring these functions, so the pointers can
// take their names and calls read as usual. The same list is expanded again in loadFunctions, so a
// function added to it is both declared and loaded.
#define DECLARE_FUNCTION(name) PFN_##name name = nullptr;
VULKAN_FUNCTIONS(DECLARE_FUNCTION)
PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;

// Side of the square image in pixels. The image, framebuffer, viewport, scissor and readback
// buffer must agree on it; at 4 bytes a pixel one image takes 32 * 32 * 4 = 4096 bytes.
constexpr uint32_t Size = 32;

// Guards validationMessages, because the debug callback runs on whichever thread triggers the
// message.
std::mutex messageMutex;
// Filled by onMessage and emptied by TearDown, so the messages of one test do not count against
// the next.
std::vector<std::string> validationMessages;

// Keeps a copy of the text, since the callback data is valid only during the call. A null text is
// replaced first, as a std::string cannot be built from a null pointer.
VKAPI_ATTR VkBool32 VKAPI_CALL onMessage(VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT,
                                          const VkDebugUtilsMessengerCallbackDataEXT *data, void *) {
    std::lock_guard lock(messageMutex);
    validationMessages.emplace_back(data->pMessage != nullptr ? data->pMessage : "(no text)");
    // VK_FALSE lets the Vulkan call that raised the message carry on, so a test can gather several
    // messages in one run.
    return VK_FALSE;
}

// ASSERT_EQ returns from the function it stands in, so this macro fits only functions that return
// void, such as SetUp and createTargets. createModule and draw return values and use EXPECT_EQ
// instead. The failure output includes the text of the call.
#define CHECK_VK(call) ASSERT_EQ((call), VK_SUCCESS) << #call

// One headless device drawing a full-screen triangle into a small colour image.
class SpecializedDraw : public testing::Test {
protected:
    // The order is fixed by what each step needs: library, global functions, instance, instance
    // functions, messenger, device, queue, targets. A failed assertion leaves the later handles
    // null, which TearDown relies on.
    void SetUp() override {
        ASSERT_TRUE(loader.open("libvulkan.so.1")) << loader.error();
        vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(loader.symbol("vkGetInstanceProcAddr"));
        ASSERT_NE(vkGetInstanceProcAddr, nullptr);
        // Without an instance the loader gives out only global functions, such as vkCreateInstance
        // and vkEnumerateInstanceLayerProperties, which are the two needed before an instance
        // exists.
        loadFunctions(VK_NULL_HANDLE);

        const char *layer = "VK_LAYER_KHRONOS_validation";
        uint32_t layerCount = 0;
        // The first call, with a null array, only asks for the count; the second fills the vector
        // sized from it.
        vkEnumerateInstanceLayerProperties(&layerCount, nullptr);
        std::vector<VkLayerProperties> layers(layerCount);
        vkEnumerateInstanceLayerProperties(&layerCount, layers.data());
        // Checked by name beforehand, so that a machine without the layer fails with a clear
        // reason and not with an error code from vkCreateInstance.
        ASSERT_TRUE(std::any_of(layers.begin(), layers.end(), [&](const VkLayerProperties &p) { return std::strcmp(p.layerName, layer) == 0; }))
            << "the validation layer is required";

        VkDebugUtilsMessengerCreateInfoEXT messengerInfo{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
        // Warnings are collected as well as errors, so a mere warning is enough to fail the test
        // in TearDown.
        messengerInfo.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                    VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
        messengerInfo.pfnUserCallback = onMessage;
        VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
        app.apiVersion = VK_API_VERSION_1_1;
        const char *extension = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
        VkInstanceCreateInfo instanceInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
        // Chaining the messenger settings here covers vkCreateInstance and vkDestroyInstance
        // themselves, during which the separate messenger object does not exist.
        instanceInfo.pNext = &messengerInfo;
        instanceInfo.pApplicationInfo = &app;
        instanceInfo.enabledLayerCount = 1;
        instanceInfo.ppEnabledLayerNames = &layer;
        instanceInfo.enabledExtensionCount = 1;
        instanceInfo.ppEnabledExtensionNames = &extension;
        CHECK_VK(vkCreateInstance(&instanceInfo, nullptr, &instance));
        // The second pass fills the pointers that stayed null in the first one, among them
        // vkCreateDebugUtilsMessengerEXT, which the next line calls.
        loadFunctions(instance);
        CHECK_VK(vkCreateDebugUtilsMessengerEXT(instance, &messengerInfo, nullptr, &messenger));

        // Room for one device only, so the first one listed is used. With more devices present
        // Vulkan returns VK_INCOMPLETE, which is fine here; with none the count becomes 0 and the
        // assertion on it fails.
        uint32_t deviceCount = 1;
        VkResult enumerated = vkEnumeratePhysicalDevices(instance, &deviceCount, &physicalDevice);
        ASSERT_TRUE(enumerated == VK_SUCCESS || enumerated == VK_INCOMPLETE);
        ASSERT_EQ(deviceCount, 1u);
        uint32_t familyCount = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
        std::vector<VkQueueFamilyProperties> families(familyCount);
        vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, families.data());
        family = 0;
        // Stops at the first family that can draw. If there is none, family ends equal to
        // familyCount and the assertion after the loop fails.
        while (family < familyCount && (families[family].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0) {
            family++;
        }
        ASSERT_LT(family, familyCount);
        const float priority = 1.0f;
        VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queueInfo.queueFamilyIndex = family;
        queueInfo.queueCount = 1;
        queueInfo.pQueuePriorities = &priority;
        VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        deviceInfo.queueCreateInfoCount = 1;
        deviceInfo.pQueueCreateInfos = &queueInfo;
        CHECK_VK(vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device));
        vkGetDeviceQueue(device, family, 0, &queue);
        // Must stay last, since it needs device, physicalDevice and family. Its assertions return
        // only from createTargets itself, so code added after this call would still run when a
        // target could not be made.
        createTargets();
    }

    // Runs even when SetUp stopped halfway. Vulkan's destroy and free functions ignore null
    // handles, so inside the device block it does not matter how far createTargets got; only
    // device, messenger and instance need a test of their own.
    void TearDown() override {
        if (device != VK_NULL_HANDLE) {
            // Objects may not be destroyed while the GPU still uses them, so the device has to be
            // idle first.
            vkDeviceWaitIdle(device);
            vkDestroyCommandPool(device, pool, nullptr);
            vkDestroyFramebuffer(device, framebuffer, nullptr);
            vkDestroyRenderPass(device, renderPass, nullptr);
            vkDestroyImageView(device, view, nullptr);
            vkDestroyImage(device, image, nullptr);
            vkFreeMemory(device, imageMemory, nullptr);
            vkDestroyBuffer(device, readback, nullptr);
            vkFreeMemory(device, readbackMemory, nullptr);
            vkDestroyPipelineLayout(device, layout, nullptr);
            vkDestroyDevice(device, nullptr);
        }
        // The messenger belongs to the instance and has to go before it.
        if (messenger != VK_NULL_HANDLE) {
            vkDestroyDebugUtilsMessengerEXT(instance, messenger, nullptr);
        }
        if (instance != VK_NULL_HANDLE) {
            vkDestroyInstance(instance, nullptr);
        }
        // Read only after vkDestroyInstance, so that messages raised during the clean-up, such as
        // those about objects left alive, are reported too.
        std::lock_guard lock(messageMutex);
        for (const std::string &message : validationMessages) {
            ADD_FAILURE() << "validation: " << message;
        }
        validationMessages.clear();
    }

    // Fills only the pointers that are still null, so the second call keeps what the first one
    // found. Each name is turned into a string for the lookup and into its PFN_ type for the cast.
    void loadFunctions(VkInstance forInstance) {
#define LOAD_FUNCTION(name)                                                                                                                        \
    if (name == nullptr) name = reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(forInstance, #name));
        VULKAN_FUNCTIONS(LOAD_FUNCTION)
    }

    // Returns the first memory type that the resource accepts and that has every requested
    // property. Bit i of bits stands for type i: with bits 0b0110, type 0 is passed over, and if
    // type 1 lacks a flag while type 2 has them all, the result is 2. UINT32_MAX means that none
    // fits.
    uint32_t memoryType(uint32_t bits, VkMemoryPropertyFlags flags) {
        VkPhysicalDeviceMemoryProperties properties;
        vkGetPhysicalDeviceMemoryProperties(physicalDevice, &properties);
        for (uint32_t i = 0; i < properties.memoryTypeCount; i++) {
            if ((bits & (1u << i)) != 0 && (properties.memoryTypes[i].propertyFlags & flags) == flags) {
                return i;
            }
        }
        return UINT32_MAX;
    }

    // Creates what does not depend on the shader under test, so that every draw shares the same
    // image, buffer, pass and layout and only the pipeline differs between the compared pictures.
    void createTargets() {
        VkImageCreateInfo imageInfo{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        imageInfo.imageType = VK_IMAGE_TYPE_2D;
        imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
        imageInfo.extent = {Size, Size, 1};
        imageInfo.mipLevels = 1;
        imageInfo.arrayLayers = 1;
        imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
        imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
        // Drawn to as a colour attachment, then read as the source of the copy; both uses have to
        // be declared at creation.
        imageInfo.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        CHECK_VK(vkCreateImage(device, &imageInfo, nullptr, &image));
        VkMemoryRequirements requirements;
        vkGetImageMemoryRequirements(device, image, &requirements);
        VkMemoryAllocateInfo allocation{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        allocation.allocationSize = requirements.size;
        allocation.memoryTypeIndex = memoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        CHECK_VK(vkAllocateMemory(device, &allocation, nullptr, &imageMemory));
        CHECK_VK(vkBindImageMemory(device, image, imageMemory, 0));

        VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        viewInfo.image = image;
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
        viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        CHECK_VK(vkCreateImageView(device, &viewInfo, nullptr, &view));

        VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        bufferInfo.size = Size * Size * 4;
        bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        CHECK_VK(vkCreateBuffer(device, &bufferInfo, nullptr, &readback));
        // The requirements and allocation structures are used again for the buffer, so both the
        // size and the memory type have to be set anew before the second allocation.
        vkGetBufferMemoryRequirements(device, readback, &requirements);
        allocation.allocationSize = requirements.size;
        // Host-visible memory can be mapped by draw, and coherent memory spares it a call to
        // vkInvalidateMappedMemoryRanges before reading.
        allocation.memoryTypeIndex =
            memoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        CHECK_VK(vkAllocateMemory(device, &allocation, nullptr, &readbackMemory));
        CHECK_VK(vkBindBufferMemory(device, readback, readbackMemory, 0));

        VkAttachmentDescription attachment{};
        attachment.format = VK_FORMAT_R8G8B8A8_UNORM;
        attachment.samples = VK_SAMPLE_COUNT_1_BIT;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // UNDEFINED lets the pass start from whatever layout the previous draw left behind. The
        // old contents may be lost, which does no harm because the pass clears the image.
        attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        // The pass itself moves the image to the layout that vkCmdCopyImageToBuffer names in draw,
        // so no separate barrier changes it; the two must stay the same.
        attachment.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkSubpassDescription subpass{};
        subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        subpass.colorAttachmentCount = 1;
        subpass.pColorAttachments = &reference;
        // The copy after the pass waits for the colour writes.
        VkSubpassDependency dependency{};
        dependency.srcSubpass = 0;
        dependency.dstSubpass = VK_SUBPASS_EXTERNAL;
        dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dependency.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
        dependency.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        dependency.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        VkRenderPassCreateInfo passInfo{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
        passInfo.attachmentCount = 1;
        passInfo.pAttachments = &attachment;
        passInfo.subpassCount = 1;
        passInfo.pSubpasses = &subpass;
        passInfo.dependencyCount = 1;
        passInfo.pDependencies = &dependency;
        CHECK_VK(vkCreateRenderPass(device, &passInfo, nullptr, &renderPass));

        VkFramebufferCreateInfo framebufferInfo{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
        framebufferInfo.renderPass = renderPass;
        framebufferInfo.attachmentCount = 1;
        framebufferInfo.pAttachments = &view;
        framebufferInfo.width = Size;
        framebufferInfo.height = Size;
        framebufferInfo.layers = 1;
        CHECK_VK(vkCreateFramebuffer(device, &framebufferInfo, nullptr, &framebuffer));

        // The layout is empty: shaders drawn here can use neither descriptor sets nor push
        // constants and get their variation from specialisation constants alone.
        VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        CHECK_VK(vkCreatePipelineLayout(device, &layoutInfo, nullptr, &layout));

        VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        poolInfo.queueFamilyIndex = family;
        CHECK_VK(vkCreateCommandPool(device, &poolInfo, nullptr, &pool));
    }

    // The size is in bytes, though the code is read as 32-bit words. The caller owns the module
    // and destroys it; on failure the test is marked as failed and a null handle is returned.
    VkShaderModule createModule(const void *code, size_t bytes) {
        VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        info.codeSize = bytes;
        info.pCode = static_cast<const uint32_t *>(code);
        VkShaderModule module = VK_NULL_HANDLE;
        EXPECT_EQ(vkCreateShaderModule(device, &info, nullptr, &module), VK_SUCCESS);
        return module;
    }

    // Draws the full-screen triangle with `pixelCode` and returns the image's bytes.
    std::vector<uint8_t> draw(const void *pixelCode, size_t pixelBytes, const std::vector<Tessera::SpecConstant> &constants) {
        using namespace Tessera::shaders;
        VkShaderModule vertexModule = createModule(testFullscreenVSSPIRV, testFullscreenVSSPIRVSize);
        VkShaderModule pixelModule = createModule(pixelCode, pixelBytes);

        std::vector<VkSpecializationMapEntry> entries;
        std::vector<uint32_t> data;
        // Packs the first value of each constant into consecutive 4-byte slots. The offset is
        // taken before the push, so the first constant gets 0, the second 4 and the third 8.
        for (const Tessera::SpecConstant &constant : constants) {
            entries.push_back({constant.specId, static_cast<uint32_t>(data.size() * 4), 4});
            data.push_back(constant.values[0]);
        }
        // Built after the loop because it keeps raw pointers into both vectors, and a later
        // push_back could move their storage.
        VkSpecializationInfo specialization{static_cast<uint32_t>(entries.size()), entries.data(), data.size() * 4, data.data()};

        VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}, {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].module = vertexModule;
        // Entry points are found by name, so each pixel module passed in, including those
        // rewritten by a specialiser, must still export PSMain.
        stages[0].pName = "VSMain";
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = pixelModule;
        stages[1].pName = "PSMain";
        // An empty list means that the module is drawn as it stands, with the values already baked
        // into it.
        stages[1].pSpecializationInfo = constants.empty() ? nullptr : &specialization;

        // No vertex buffers or attributes are described, so the vertex shader has to work out its
        // three positions without vertex input.
        VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
        VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        VkViewport viewport{0, 0, float(Size), float(Size), 0, 1};
        VkRect2D scissor{{0, 0}, {Size, Size}};
        VkPipelineViewportStateCreateInfo viewportState{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
        viewportState.viewportCount = 1;
        viewportState.pViewports = &viewport;
        viewportState.scissorCount = 1;
        viewportState.pScissors = &scissor;
        VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        // With culling off, the winding order of the triangle cannot make it vanish.
        raster.cullMode = VK_CULL_MODE_NONE;
        raster.lineWidth = 1.0f;
        VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        VkPipelineColorBlendAttachmentState blendAttachment{};
        // Enables writes to all four channels. The zero left by the initialiser would mask out
        // every write and keep the cleared image.
        blendAttachment.colorWriteMask = 0xF;
        VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
        blend.attachmentCount = 1;
        blend.pAttachments = &blendAttachment;
        VkGraphicsPipelineCreateInfo pipelineInfo{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
        pipelineInfo.stageCount = 2;
        pipelineInfo.pStages = stages;
        pipelineInfo.pVertexInputState = &vertexInput;
        pipelineInfo.pInputAssemblyState = &assembly;
        pipelineInfo.pViewportState = &viewportState;
        pipelineInfo.pRasterizationState = &raster;
        pipelineInfo.pMultisampleState = &multisample;
        pipelineInfo.pColorBlendState = &blend;
        pipelineInfo.layout = layout;
        pipelineInfo.renderPass = renderPass;
        VkPipeline pipeline = VK_NULL_HANDLE;
        EXPECT_EQ(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline), VK_SUCCESS);

        VkCommandBufferAllocateInfo commandInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        commandInfo.commandPool = pool;
        commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        commandInfo.commandBufferCount = 1;
        VkCommandBuffer commands = VK_NULL_HANDLE;
        EXPECT_EQ(vkAllocateCommandBuffers(device, &commandInfo, &commands), VK_SUCCESS);
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(commands, &begin);
        // Clears to zero in all channels, so pixels that the triangle did not cover have the same
        // known value in each picture.
        VkClearValue clear{};
        VkRenderPassBeginInfo passBegin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
        passBegin.renderPass = renderPass;
        passBegin.framebuffer = framebuffer;
        passBegin.renderArea = scissor;
        passBegin.clearValueCount = 1;
        passBegin.pClearValues = &clear;
        vkCmdBeginRenderPass(commands, &passBegin, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        vkCmdDraw(commands, 3, 1, 0, 0);
        vkCmdEndRenderPass(commands);
        // A row length of zero in the copy means tightly packed rows, so pixel (x, y) starts at
        // byte (y * 32 + x) * 4. For x = 1 and y = 2 that is 260.
        VkBufferImageCopy copy{};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {Size, Size, 1};
        vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback, 1, &copy);
        vkEndCommandBuffer(commands);
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        EXPECT_EQ(vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
        // Waiting here replaces a fence: the buffer may be read, the pool reset and the pipeline
        // destroyed only once the GPU has finished.
        vkQueueWaitIdle(queue);

        std::vector<uint8_t> pixels(Size * Size * 4);
        void *mapped = nullptr;
        if (vkMapMemory(device, readbackMemory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS) {
            std::memcpy(pixels.data(), mapped, pixels.size());
            vkUnmapMemory(device, readbackMemory);
        }
        // Returns the recorded command buffer to its initial state before the pipeline it refers
        // to is destroyed. The buffer itself is freed with the pool in TearDown.
        vkResetCommandPool(device, pool, 0);
        vkDestroyPipeline(device, pipeline, nullptr);
        vkDestroyShaderModule(device, pixelModule, nullptr);
        vkDestroyShaderModule(device, vertexModule, nullptr);
        return pixels;
    }

    // A member, so that the library outlives SetUp: the function pointers lead into it until
    // TearDown is done.
    platform::DynamicLibrary loader;
    // The handles start as null because TearDown tells from that what was created.
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    // Index of the graphics queue family. The device queue and the command pool must both use it,
    // or the command buffers could not be submitted to the queue.
    uint32_t family = 0;
    VkQueue queue = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory imageMemory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    // Every draw overwrites this one buffer, which is why draw hands back a copy of the bytes.
    VkBuffer readback = VK_NULL_HANDLE;
    VkDeviceMemory readbackMemory = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
};

// Counts the different RGBA values by treating each pixel as one 32-bit number. Sorting brings
// equal colours together, which std::unique needs: A, B, A becomes A, A, B and counts as 2. An
// empty image gives 0.
size_t distinctColors(const std::vector<uint8_t> &pixels) {
    std::vector<uint32_t> colors(pixels.size() / 4);
    std::memcpy(colors.data(), pixels.data(), pixels.size());
    std::sort(colors.begin(), colors.end());
    return static_cast<size_t>(std::unique(colors.begin(), colors.end()) - colors.begin());
}

TEST_F(SpecializedDraw, SpecializedModulesDrawTheSamePixelsAsSpecializationConstants) {
    using namespace Tessera::shaders;
    struct Subject {
        const char *name;
        const uint32_t *words;
        size_t bytes;
        // One inner vector is one set of constants, and each set gives one reference picture.
        std::vector<std::vector<Tessera::SpecConstant>> table;
        // Goes only into specConstantArgument, to form the argument text for spirv-opt.
        bool signedThird;
    };
    const Subject subjects[] = {
        {"branches", testBranchesPSSPIRV, testBranchesPSSPIRVSize, test_modules::branchConstantTable(), true},
        {"combiner", testCombinerPSSPIRV, testCombinerPSSPIRVSize, test_modules::combinerConstantTable(), false},
    };
    for (const Subject &subject : subjects) {
        Tessera::SpirvSpecializer specializer;
        // Parsed once per subject and then specialised for every row, so the test also requires
        // that specialising one row does not disturb the next.
        ASSERT_TRUE(specializer.parse(subject.words, subject.bytes));
        std::vector<std::vector<uint8_t>> images;
        for (const auto &row : subject.table) {
            const std::string argument = test_modules::specConstantArgument(row, subject.signedThird);
            // The driver applies the constants here, which makes this picture the yardstick for
            // both comparisons below.
            const std::vector<uint8_t> reference = draw(subject.words, subject.bytes, row);
            images.push_back(reference);

            std::vector<uint8_t> ours;
            ASSERT_TRUE(specializer.specialize(row.data(), static_cast<uint32_t>(row.size()), ours, true));
            // No constants are passed, so the picture can match only if the values are already in
            // the module.
            EXPECT_EQ(draw(ours.data(), ours.size(), {}), reference) << subject.name << " ours, " << argument;

            // spirv-opt traps on the most negative value divided by -1 and folds a division by
            // zero to a value of its own choosing: those rows have no reference of its.
            const bool undefinedArithmetic = row.size() == 4 && (row[3].values[0] == 0 || row[2].values[0] == 0x80000000u);
            if (!undefinedArithmetic) {
                const std::vector<uint32_t> theirs = spirv_tools::optimize(
                    subject.words, subject.bytes,
                    "--set-spec-const-default-value \"" + argument +
                        "\" --freeze-spec-const --ccp --eliminate-dead-branches --eliminate-dead-code-aggressive");
                ASSERT_FALSE(theirs.empty());
                // The optimiser returns 32-bit words while draw expects bytes, hence the factor of
                // 4.
                EXPECT_EQ(draw(theirs.data(), theirs.size() * 4, {}), reference) << subject.name << " spirv-opt, " << argument;
            }
        }
        // The constants do change the picture: the comparison above is not between blank images.
        size_t gradients = 0;
        // Counts the pictures that hold more than one colour, so flat fills alone cannot satisfy
        // the test.
        for (const auto &image : images) {
            gradients += distinctColors(image) > 1 ? 1 : 0;
        }
        // std::unique drops only neighbouring duplicates, so without the sort the pictures A, B, A
        // would count as three and not two.
        std::sort(images.begin(), images.end());
        // At least three of the pictures must differ from one another. std::unique leaves the tail
        // of the vector unspecified, so images should not be read after this.
        EXPECT_GE(std::unique(images.begin(), images.end()) - images.begin(), 3) << subject.name;
        EXPECT_GE(gradients, 3u) << subject.name;
    }
}

} // namespace
} // namespace specialized_draw_test
