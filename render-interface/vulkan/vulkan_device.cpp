// Vulkan interface and device: loader, instance, device choice, features, queues, memory,
// acceleration-structure sizing and shader binding tables.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "kiln/vulkan/vulkan_backend.hpp"
#include "platform/thread.hpp"

namespace kiln {

namespace {

const char* const validationLayerName = "VK_LAYER_KHRONOS_validation";

// The set is a function-local static, so it is built on first use and its strings live until
// program exit. The device constructor passes their c_str pointers to vkCreateDevice.
const std::unordered_set<std::string>& requiredDeviceExtensions() {
    static const std::unordered_set<std::string> names = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    return names;
}

// Names here are enabled whenever the chosen device offers them. Being enabled is not the same as
// being usable: for several of them the device constructor also checks feature bits before it
// reports a capability.
const std::unordered_set<std::string>& optionalDeviceExtensions() {
    static const std::unordered_set<std::string> names = {
        "VK_EXT_descriptor_indexing", "VK_EXT_scalar_block_layout", "VK_EXT_robustness2",
        "VK_KHR_buffer_device_address", "VK_KHR_sampler_mirror_clamp_to_edge", "VK_KHR_acceleration_structure",
        "VK_KHR_ray_tracing_pipeline", "VK_KHR_pipeline_library", "VK_KHR_deferred_host_operations",
        "VK_EXT_sample_locations", "VK_EXT_load_store_op_none", "VK_KHR_present_id", "VK_KHR_present_wait",
        "VK_GOOGLE_display_timing", "VK_KHR_portability_subset",
    };
    return names;
}

// Receives the interface through userData, so the VulkanInterface must stay at one address for as
// long as the messenger exists. Vulkan may call this from whichever thread made the triggering
// call, so a user callback has to cope with that. Without a callback, messages go to stderr.
VKAPI_ATTR VkBool32 VKAPI_CALL debugMessengerCallback(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                                      VkDebugUtilsMessageTypeFlagsEXT,
                                                      const VkDebugUtilsMessengerCallbackDataEXT* data, void* userData) {
    const VulkanInterface* renderInterface = static_cast<const VulkanInterface*>(userData);
    const char* message = data->pMessage != nullptr ? data->pMessage : "";
    if (renderInterface->debugOptions.callback != nullptr) {
        renderInterface->debugOptions.callback(message, renderInterface->debugOptions.userData);
    } else {
        std::fprintf(stderr, "%s\n", message);
    }
    // Returning VK_FALSE lets the Vulkan call that raised the message carry on; VK_TRUE would ask
    // for it to be aborted.
    return VK_FALSE;
}

// Splits the available names into what is missing of `required` and what is offered of `optional`.
void matchExtensions(const std::vector<VkExtensionProperties>& available, const std::unordered_set<std::string>& required,
                     const std::unordered_set<std::string>& optional, std::unordered_set<std::string>& missing,
                     std::unordered_set<std::string>& enabledOptional) {
    // Starts from everything required and strikes out what is found, so an empty result means
    // success. enabledOptional is only added to, and as a set it folds together an extension that
    // is listed twice, for example by both the driver and a layer.
    missing = required;
    for (const VkExtensionProperties& extension : available) {
        missing.erase(extension.extensionName);
        if (optional.count(extension.extensionName)) {
            enabledOptional.insert(extension.extensionName);
        }
    }
}

} // namespace

// ---- Interface ----------------------------------------------------------------------------------

VulkanInterface::VulkanInterface(const VulkanDebugOptions& options) : debugOptions(options) {
    // The constructor signals failure by leaving instance null, and CreateVulkanInterface checks
    // for that. Each early return below follows this scheme.
    if (!loadVulkanLoader(global)) {
        std::fprintf(stderr, "volkInitialize failed with error code 0x%X.\n", 0xFFFFFFFDu);
        return;
    }

    appInfo = {VK_STRUCTURE_TYPE_APPLICATION_INFO};
    appInfo.pApplicationName = "kiln";
    appInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.pEngineName = "kiln";
    appInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    // The instance targets Vulkan 1.2, so calls such as vkGetPhysicalDeviceFeatures2, which the
    // device constructor uses, belong to the core API.
    appInfo.apiVersion = VK_API_VERSION_1_2;
    capabilities.shaderFormat = RenderShaderFormat::SPIRV;

    std::unordered_set<std::string> required;
    for (const std::string& name : surfaceInstanceExtensions()) {
        required.insert(name);
    }
    std::unordered_set<std::string> optional;
    bool validationLayer = false;
    if (debugOptions.validation) {
        uint32_t layerCount = 0;
        // The usual Vulkan two-step query: the first call yields the count, the second fills the
        // array. The same pattern is used below for extensions, devices and queue families.
        global.vkEnumerateInstanceLayerProperties(&layerCount, nullptr);
        std::vector<VkLayerProperties> layers(layerCount);
        global.vkEnumerateInstanceLayerProperties(&layerCount, layers.data());
        for (const VkLayerProperties& layer : layers) {
            validationLayer = validationLayer || std::strcmp(layer.layerName, validationLayerName) == 0;
        }
        // A missing layer is only reported. Instance creation goes on without validation, since
        // the layer is often not installed on a user's machine.
        if (!validationLayer) {
            std::fprintf(stderr, "Missing layer: %s.\n", validationLayerName);
        }
        // These are optional even when validation is asked for, so their absence never blocks
        // instance creation. They are requested even if the layer was not found, because debug
        // utils can also be offered without it.
        optional.insert(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        optional.insert(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    }

    uint32_t extensionCount = 0;
    global.vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> extensions(extensionCount);
    global.vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, extensions.data());
    // Extensions implemented by a layer are listed only when that layer is named in the query, so
    // they are fetched separately and appended before matching.
    if (validationLayer) {
        uint32_t layerExtensionCount = 0;
        global.vkEnumerateInstanceExtensionProperties(validationLayerName, &layerExtensionCount, nullptr);
        std::vector<VkExtensionProperties> layerExtensions(layerExtensionCount);
        global.vkEnumerateInstanceExtensionProperties(validationLayerName, &layerExtensionCount, layerExtensions.data());
        extensions.insert(extensions.end(), layerExtensions.begin(), layerExtensions.end());
    }

    std::unordered_set<std::string> missing;
    std::unordered_set<std::string> enabledOptional;
    matchExtensions(extensions, required, optional, missing, enabledOptional);
    if (!missing.empty()) {
        for (const std::string& name : missing) {
            std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        }
        std::fprintf(stderr, "Unable to create instance. Required extensions are missing.\n");
        return;
    }

    // The array holds raw pointers into the strings of required and enabledOptional. Neither set
    // may be changed or destroyed before vkCreateInstance returns.
    std::vector<const char*> enabledNames;
    for (const std::string& name : required) {
        enabledNames.push_back(name.c_str());
    }
    for (const std::string& name : enabledOptional) {
        enabledNames.push_back(name.c_str());
    }

    VkInstanceCreateInfo createInfo = {VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    createInfo.pApplicationInfo = &appInfo;
    createInfo.enabledExtensionCount = uint32_t(enabledNames.size());
    createInfo.ppEnabledExtensionNames = enabledNames.data();
    // Asks the layer for synchronization validation on top of its default checks. The structure is
    // chained only if the layer is active and its extension was offered, as it may not be passed
    // otherwise.
    const VkValidationFeatureEnableEXT validationEnables[] = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
    VkValidationFeaturesEXT validationFeatures = {VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
    validationFeatures.enabledValidationFeatureCount = 1;
    validationFeatures.pEnabledValidationFeatures = validationEnables;
    if (validationLayer) {
        createInfo.enabledLayerCount = 1;
        createInfo.ppEnabledLayerNames = &validationLayerName;
        if (enabledOptional.count(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME)) {
            createInfo.pNext = &validationFeatures;
        }
    }

    VkInstance created = VK_NULL_HANDLE;
    const VkResult result = global.vkCreateInstance(&createInfo, nullptr, &created);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateInstance", result);
        return;
    }
    // From here on the interface counts as created. The instance functions must be loaded before
    // the messenger and device queries below, which call through vk.
    instance = created;
    loadVulkanInstanceFunctions(global, instance, vk);

    if (enabledOptional.count(VK_EXT_DEBUG_UTILS_EXTENSION_NAME) && vk.vkCreateDebugUtilsMessengerEXT != nullptr) {
        VkDebugUtilsMessengerCreateInfoEXT messengerInfo = {VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
        // Only warnings and errors are subscribed, so verbose and info messages do not reach the
        // callback.
        messengerInfo.messageSeverity =
            VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                    VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                    VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
        messengerInfo.pfnUserCallback = debugMessengerCallback;
        // Hands debugMessengerCallback this object as its user data; the destructor removes the
        // messenger before the object goes away.
        messengerInfo.pUserData = this;
        const VkResult messengerResult = vk.vkCreateDebugUtilsMessengerEXT(instance, &messengerInfo, nullptr, &debugMessenger);
        // A failed messenger is reported but not fatal: the interface stays usable and
        // debugMessenger stays null unless it was written, which the destructor checks.
        if (messengerResult != VK_SUCCESS) {
            reportVulkanFailure("vkCreateDebugUtilsMessengerEXT", messengerResult);
        }
    }

    uint32_t deviceCount = 0;
    vk.vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> physicalDevices(deviceCount);
    vk.vkEnumeratePhysicalDevices(instance, &deviceCount, physicalDevices.data());
    // Collects the names a caller can show or pass to createDevice as the preferred name. The
    // VkPhysicalDevice handles are not kept, so VulkanDevice enumerates again.
    for (VkPhysicalDevice physicalDevice : physicalDevices) {
        VkPhysicalDeviceProperties properties;
        vk.vkGetPhysicalDeviceProperties(physicalDevice, &properties);
        if (properties.deviceType >= VK_PHYSICAL_DEVICE_TYPE_OTHER && properties.deviceType <= VK_PHYSICAL_DEVICE_TYPE_CPU) {
            deviceNames.push_back(properties.deviceName);
        }
    }
}

// The messenger is a child of the instance and has to be destroyed first. Devices made by
// createDevice must already be gone, because Vulkan requires them to be destroyed before their
// instance.
VulkanInterface::~VulkanInterface() {
    if (instance == VK_NULL_HANDLE) {
        return;
    }
    if (debugMessenger != VK_NULL_HANDLE) {
        vk.vkDestroyDebugUtilsMessengerEXT(instance, debugMessenger, nullptr);
    }
    vk.vkDestroyInstance(instance, nullptr);
}

// The device constructor cannot return an error, so a null vk handle is the sign of failure, and
// the half-built object is destroyed here. The device keeps a raw pointer to this interface, so
// the interface must outlive it.
std::unique_ptr<RenderDevice> VulkanInterface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<VulkanDevice>(this, preferredDeviceName);
    if (device->vk == VK_NULL_HANDLE) {
        return nullptr;
    }
    return device;
}

const std::vector<std::string>& VulkanInterface::getDeviceNames() const { return deviceNames; }

const RenderInterfaceCapabilities& VulkanInterface::getCapabilities() const { return capabilities; }

std::unique_ptr<RenderInterface> CreateVulkanInterface() { return CreateVulkanInterface(VulkanDebugOptions()); }

// Returns null if the loader, a required extension or the instance itself was not available; the
// reason has already been printed by the constructor.
std::unique_ptr<RenderInterface> CreateVulkanInterface(const VulkanDebugOptions& debugOptions) {
    auto renderInterface = std::make_unique<VulkanInterface>(debugOptions);
    if (renderInterface->instance == VK_NULL_HANDLE) {
        return nullptr;
    }
    return renderInterface;
}

// ---- Device -------------------------------------------------------------------------------------

VulkanDevice::VulkanDevice(VulkanInterface* owner, const std::string& preferredDeviceName) : renderInterface(owner) {
    // Construction runs in a fixed order: choose the adapter, match extensions, query features,
    // pick queues, create the VkDevice, then set up memory and capabilities. The member vk is set
    // only near the end, so an early return leaves it null and createDevice yields null.
    const VulkanInstanceFunctions& ivk = renderInterface->vk;
    uint32_t deviceCount = 0;
    ivk.vkEnumeratePhysicalDevices(renderInterface->instance, &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> physicalDevices(deviceCount);
    ivk.vkEnumeratePhysicalDevices(renderInterface->instance, &deviceCount, physicalDevices.data());
    if (deviceCount == 0) {
        std::fprintf(stderr, "Unable to find devices that support Vulkan.\n");
        return;
    }

    std::vector<RenderAdapterCandidate> candidates;
    // candidates, allProperties and physicalDevices share one index, so the value returned by
    // chooseAdapter can be used on all three. Skipping a device in the loop would break that.
    std::vector<VkPhysicalDeviceProperties> allProperties(deviceCount);
    for (uint32_t i = 0; i < deviceCount; i++) {
        ivk.vkGetPhysicalDeviceProperties(physicalDevices[i], &allProperties[i]);
        const VkPhysicalDeviceType type = allProperties[i].deviceType;
        // The cast relies on RenderDeviceType using the same numbers as Vulkan for integrated (1),
        // discrete (2), virtual (3) and CPU (4). Other values, including
        // VK_PHYSICAL_DEVICE_TYPE_OTHER (0), become UNKNOWN.
        const bool known = type >= VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU && type <= VK_PHYSICAL_DEVICE_TYPE_CPU;
        candidates.push_back({allProperties[i].deviceName, known ? RenderDeviceType(type) : RenderDeviceType::UNKNOWN});
    }
    const int chosen = chooseAdapter(candidates, preferredDeviceName);
    // A negative index means that no candidate was accepted.
    if (chosen < 0) {
        std::fprintf(stderr, "Unable to find a device with the required features.\n");
        return;
    }
    physicalDevice = physicalDevices[chosen];
    physicalDeviceProperties = allProperties[chosen];
    description.name = physicalDeviceProperties.deviceName;
    description.type = candidates[chosen].type;
    description.vendor = physicalDeviceProperties.vendorID;
    description.driverVersion = physicalDeviceProperties.driverVersion;

    // Extensions.
    uint32_t extensionCount = 0;
    ivk.vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> extensions(extensionCount);
    ivk.vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, extensions.data());
    std::unordered_set<std::string> missing;
    std::unordered_set<std::string> enabledOptional;
    // Extensions are matched only after the adapter has been chosen. If that adapter lacks a
    // required one, construction fails; no other adapter is tried.
    matchExtensions(extensions, requiredDeviceExtensions(), optionalDeviceExtensions(), missing, enabledOptional);
    if (!missing.empty()) {
        for (const std::string& name : missing) {
            std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        }
        std::fprintf(stderr, "Unable to create device. Required extensions are missing.\n");
        return;
    }
    // True when the extension is both offered by the device and going to be enabled. Only names
    // from optionalDeviceExtensions can give true, so a new name must be added there first.
    auto enabled = [&](const char* name) { return enabledOptional.count(name) != 0; };

    // Features of the enabled extensions.
    VkPhysicalDeviceDescriptorIndexingFeatures indexingFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES};
    VkPhysicalDeviceScalarBlockLayoutFeatures scalarFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES};
    VkPhysicalDevicePresentIdFeaturesKHR presentIdFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR};
    VkPhysicalDevicePresentWaitFeaturesKHR presentWaitFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR};
    VkPhysicalDeviceRobustness2FeaturesEXT robustnessFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    VkPhysicalDeviceBufferDeviceAddressFeatures addressFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES};
    VkPhysicalDevicePortabilitySubsetFeaturesKHR portabilityFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PORTABILITY_SUBSET_FEATURES_KHR};
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rtFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};
    const bool indexingExtension = enabled("VK_EXT_descriptor_indexing");
    const bool scalarExtension = enabled("VK_EXT_scalar_block_layout");
    // Present wait needs both extensions, because waiting works on the ids that present id
    // attaches to presents. Ray tracing below is likewise treated as one unit made of two
    // extensions.
    const bool presentWaitExtensions = enabled("VK_KHR_present_id") && enabled("VK_KHR_present_wait");
    const bool robustnessExtension = enabled("VK_EXT_robustness2");
    const bool addressExtension = enabled("VK_KHR_buffer_device_address");
    const bool portabilityExtension = enabled("VK_KHR_portability_subset");
    const bool rtExtensions = enabled("VK_KHR_acceleration_structure") && enabled("VK_KHR_ray_tracing_pipeline");

    VkPhysicalDeviceFeatures2 features = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    // Points at the pNext field where the next structure will be hooked in. With only the scalar
    // layout and buffer address extensions offered, the chain becomes features, scalarFeatures,
    // addressFeatures.
    void** queryTail = &features.pNext;
    // A structure may be chained only if its extension is supported. Those left out keep their
    // zeroed fields, so their features read as unsupported.
    auto chainQuery = [&](bool use, auto& structure) {
        if (use) {
            *queryTail = &structure;
            queryTail = &structure.pNext;
        }
    };
    chainQuery(indexingExtension, indexingFeatures);
    chainQuery(scalarExtension, scalarFeatures);
    chainQuery(presentWaitExtensions, presentIdFeatures);
    chainQuery(presentWaitExtensions, presentWaitFeatures);
    chainQuery(robustnessExtension, robustnessFeatures);
    chainQuery(addressExtension, addressFeatures);
    chainQuery(portabilityExtension, portabilityFeatures);
    chainQuery(rtExtensions, accelerationFeatures);
    chainQuery(rtExtensions, rtFeatures);
    ivk.vkGetPhysicalDeviceFeatures2(physicalDevice, &features);

    // Both property structures are members and start out zeroed apart from sType. If the extension
    // is absent they stay that way, which later code reads as no support.
    rtPipelineProperties = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR};
    sampleLocationProperties = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT};
    if (rtExtensions) {
        VkPhysicalDeviceProperties2 properties = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        properties.pNext = &rtPipelineProperties;
        ivk.vkGetPhysicalDeviceProperties2(physicalDevice, &properties);
        // The structure outlives this query, so its pNext is cleared to keep the stored copy free
        // of any chain.
        rtPipelineProperties.pNext = nullptr;
    }
    if (enabled("VK_EXT_sample_locations")) {
        VkPhysicalDeviceProperties2 properties = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        properties.pNext = &sampleLocationProperties;
        ivk.vkGetPhysicalDeviceProperties2(physicalDevice, &properties);
        sampleLocationProperties.pNext = nullptr;
    }

    // What to enable: each feature block with everything it reported.
    const bool raytracing = rtExtensions && accelerationFeatures.accelerationStructure && rtFeatures.rayTracingPipeline;
    // The three listed features are the minimum for reporting descriptor indexing. If one is
    // missing, the whole indexing structure is left out of device creation, although the extension
    // name is still enabled.
    const bool descriptorIndexing = indexingExtension && indexingFeatures.descriptorBindingPartiallyBound &&
                                    indexingFeatures.descriptorBindingVariableDescriptorCount &&
                                    indexingFeatures.runtimeDescriptorArray;
    const bool scalarBlockLayout = scalarExtension && scalarFeatures.scalarBlockLayout;
    // Both feature bits are needed, not just the two extensions. The result decides what is
    // enabled and is also what capabilities.presentWait reports.
    const bool presentWait = presentWaitExtensions && presentIdFeatures.presentId && presentWaitFeatures.presentWait;
    // Kept as a member, since it also decides at the end of the constructor whether nullBuffer is
    // created.
    nullDescriptorSupported = robustnessExtension && robustnessFeatures.nullDescriptor;
    const bool bufferDeviceAddress = addressExtension && addressFeatures.bufferDeviceAddress;

    VkPhysicalDeviceFeatures2 enabledFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    // All core features the device reported are switched on, so no later code has to request one
    // separately.
    enabledFeatures.features = features.features;
    void** createTail = &enabledFeatures.pNext;
    // Builds a second chain from the same structures, with the values the query filled in. The
    // pNext reset has to happen even for unused structures: they are still linked from the query
    // chain, and a leftover link would pull a rejected structure into device creation.
    auto chainCreate = [&](bool use, auto& structure) {
        structure.pNext = nullptr;
        if (use) {
            *createTail = &structure;
            createTail = &structure.pNext;
        }
    };
    chainCreate(descriptorIndexing, indexingFeatures);
    chainCreate(scalarBlockLayout, scalarFeatures);
    chainCreate(presentWait, presentIdFeatures);
    chainCreate(presentWait, presentWaitFeatures);
    chainCreate(nullDescriptorSupported, robustnessFeatures);
    chainCreate(bufferDeviceAddress, addressFeatures);
    // Portability features depend on the extension alone, with no further feature test, so the
    // reported values are passed back unchanged.
    chainCreate(portabilityExtension, portabilityFeatures);
    chainCreate(raytracing, accelerationFeatures);
    chainCreate(raytracing, rtFeatures);

    // Queue families.
    uint32_t familyCount = 0;
    ivk.vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> familyProperties(familyCount);
    ivk.vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, familyProperties.data());
    std::vector<RenderQueueFamilyCandidate> familyCandidates;
    for (const VkQueueFamilyProperties& family : familyProperties) {
        familyCandidates.push_back({uint32_t(family.queueFlags), family.queueCount});
    }
    // The three slots are read by familyIndexFor: 0 for the default list type, 1 for compute and 2
    // for copy. Several slots may name the same family.
    const std::array<uint32_t, 3> families = chooseQueueFamilies(familyCandidates);
    std::copy(families.begin(), families.end(), queueFamilyIndices);
    // Sized to all families, so that it can be indexed directly by family index. Families that
    // were not chosen keep an empty queue list.
    queueFamilies.resize(familyCount);
    std::vector<VkDeviceQueueCreateInfo> queueInfos;
    // Vulkan reads queueCount priorities through this pointer, so queueCountForFamily must not
    // return more than 4 unless the array grows with it.
    static const float priorities[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The set removes repeats, because Vulkan does not allow two plain queue requests for one
    // family. For example, {0, 2, 0} leads to two requests, one for family 0 and one for family 2.
    for (uint32_t family : std::unordered_set<uint32_t>(families.begin(), families.end())) {
        // An index beyond the reported families cannot be requested from the device and would also
        // overrun familyProperties and queueFamilies.
        if (family >= familyCount) {
            continue;
        }
        VkDeviceQueueCreateInfo queueInfo = {VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queueInfo.queueFamilyIndex = family;
        queueInfo.queueCount = queueCountForFamily(familyProperties[family].queueCount);
        queueInfo.pQueuePriorities = priorities;
        queueInfos.push_back(queueInfo);
        // The list length must equal the requested queue count, as the vkGetDeviceQueue loop below
        // uses it as its bound.
        queueFamilies[family].resize(queueInfo.queueCount);
    }

    std::vector<const char*> enabledNames;
    for (const std::string& name : requiredDeviceExtensions()) {
        enabledNames.push_back(name.c_str());
    }
    // Optional extensions are enabled by name even if their feature bits were rejected above; only
    // their feature structures are held back. The pointers refer to enabledOptional, which must
    // stay unchanged until the device is created.
    for (const std::string& name : enabledOptional) {
        enabledNames.push_back(name.c_str());
    }
    VkDeviceCreateInfo createInfo = {VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    // The core features are passed through the VkPhysicalDeviceFeatures2 chain. Vulkan then
    // requires pEnabledFeatures to stay null, so it must not be set as well.
    createInfo.pNext = &enabledFeatures;
    createInfo.queueCreateInfoCount = uint32_t(queueInfos.size());
    createInfo.pQueueCreateInfos = queueInfos.data();
    createInfo.enabledExtensionCount = uint32_t(enabledNames.size());
    createInfo.ppEnabledExtensionNames = enabledNames.data();
    VkDevice created = VK_NULL_HANDLE;
    const VkResult result = ivk.vkCreateDevice(physicalDevice, &createInfo, nullptr, &created);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateDevice", result);
        return;
    }
    // The device function table has to be filled before anything goes through fn, starting with
    // the queue lookup and the allocator. No step after this returns early, so the new VkDevice
    // always reaches the member vk and the destructor.
    loadVulkanDeviceFunctions(ivk, created, fn);
    // Queue handles belong to the device and are not destroyed separately. The inner loop does
    // nothing for families that were not requested.
    for (uint32_t family = 0; family < familyCount; family++) {
        for (uint32_t index = 0; index < queueFamilies[family].size(); index++) {
            fn.vkGetDeviceQueue(created, family, index, &queueFamilies[family][index].queue);
        }
    }

    VkPhysicalDeviceMemoryProperties memoryProperties;
    ivk.vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);
    // The allocator receives the granularity limit, which governs how closely linear and optimal
    // resources may sit in one memory block, and whether buffer device addresses were enabled.
    allocator = std::make_unique<VulkanMemoryAllocator>(fn, created, memoryProperties,
                                                        physicalDeviceProperties.limits.bufferImageGranularity,
                                                        bufferDeviceAddress);
    bool deviceLocalHostVisible = false;
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; i++) {
        const VkMemoryPropertyFlags both = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        // Both flags must be present on the same memory type. One type that is device local and
        // another that is host visible do not count.
        deviceLocalHostVisible = deviceLocalHostVisible || (memoryProperties.memoryTypes[i].propertyFlags & both) == both;
    }
    for (uint32_t i = 0; i < memoryProperties.memoryHeapCount; i++) {
        if (memoryProperties.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
            // Takes the largest device-local heap, not the sum: heaps of 8 GiB and 256 MiB are
            // reported as 8 GiB. Without a device-local heap the value is left as it was.
            description.dedicatedVideoMemory = std::max<uint64_t>(description.dedicatedVideoMemory,
                                                                  memoryProperties.memoryHeaps[i].size);
        }
    }

    capabilities.geometryShader = features.features.geometryShader;
    capabilities.raytracing = raytracing;
    capabilities.raytracingStateUpdate = false;
    // The mask is zero when the sample locations extension is absent, because the properties were
    // never queried, so this covers both the extension and the hardware limit.
    capabilities.sampleLocations = sampleLocationProperties.sampleLocationSampleCounts != 0;
    capabilities.optionsQuery = true;
    capabilities.resolveModes = false;
    capabilities.descriptorIndexing = descriptorIndexing;
    capabilities.scalarBlockLayout = scalarBlockLayout;
    capabilities.bufferDeviceAddress = bufferDeviceAddress;
    capabilities.samplerMirrorClampToEdge = enabled("VK_KHR_sampler_mirror_clamp_to_edge");
    capabilities.presentWait = presentWait;
    capabilities.displayTiming = enabled("VK_GOOGLE_display_timing");
    capabilities.maxTextureSize = physicalDeviceProperties.limits.maxImageDimension2D;
    // Depends on dedicatedVideoMemory, so it must come after the heap loop above.
    capabilities.preferHDR = prefersHDR(description.dedicatedVideoMemory);
    capabilities.triangleFan = true;
    capabilities.dynamicDepthBias = true;
    // Needs an integrated GPU as well as memory that is both device local and host visible. A
    // discrete card that exposes such memory is therefore not reported as unified, and
    // gpuUploadHeap follows the same answer.
    capabilities.uma = description.type == RenderDeviceType::INTEGRATED && deviceLocalHostVisible;
    capabilities.gpuUploadHeap = capabilities.uma;
    capabilities.reservedCapability = true;
    loadStoreOpNoneSupported = enabled("VK_EXT_load_store_op_none");

    // Marks the device as successfully created. It has to come before createBuffer below, which
    // builds objects that refer to this device.
    vk = created;
    // Where null descriptors are not supported, a 16-byte vertex buffer is kept in nullBuffer. If
    // creating it fails, nullBuffer is null while the device itself still counts as created.
    if (!nullDescriptorSupported) {
        RenderBufferDesc nullDesc;
        nullDesc.size = 16;
        nullDesc.heapType = RenderHeapType::DEFAULT;
        nullDesc.flags = RenderBufferFlag::VERTEX;
        nullBuffer = createBuffer(nullDesc);
    }
}

// Order matters: nullBuffer gives its memory back while the allocator exists, and the allocator
// goes while the VkDevice exists. Other objects made by this device hold a raw pointer to it and
// must be destroyed earlier. After a failed construction all three members can be null.
VulkanDevice::~VulkanDevice() {
    nullBuffer.reset();
    allocator.reset();
    if (vk != VK_NULL_HANDLE) {
        fn.vkDestroyDevice(vk, nullptr);
    }
}

// Maps a list type to the slot order produced by chooseQueueFamilies. Types other than COPY and
// COMPUTE fall back to slot 0.
uint32_t VulkanDevice::familyIndexFor(RenderCommandListType type) const {
    switch (type) {
    case RenderCommandListType::COPY: return queueFamilyIndices[2];
    case RenderCommandListType::COMPUTE: return queueFamilyIndices[1];
    default: return queueFamilyIndices[0];
    }
}

// Factories: a made object is handed out only when its native object exists.
template <typename Object>
static std::unique_ptr<Object> keepIfMade(std::unique_ptr<Object> object, bool made) {
    // When made is false the object is destroyed on return, so the destructors of all the objects
    // passed here must cope with a construction that stopped halfway.
    return made ? std::move(object) : nullptr;
}

std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    auto set = std::make_unique<VulkanDescriptorSet>(this, desc);
    // The handle is read into a local before the move. Testing it inside the call would depend on
    // the order in which arguments are evaluated, and could read a pointer that has already been
    // moved from. The other factories follow the same pattern.
    const bool made = set->vk != VK_NULL_HANDLE;
    return keepIfMade<RenderDescriptorSet>(std::move(set), made);
}

std::unique_ptr<RenderShader> VulkanDevice::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                         RenderShaderFormat format) {
    auto shader = std::make_unique<VulkanShader>(this, data, size, entryPointName, format);
    const bool made = shader->vk != VK_NULL_HANDLE;
    return keepIfMade<RenderShader>(std::move(shader), made);
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc& desc) {
    auto sampler = std::make_unique<VulkanSampler>(this, desc);
    const bool made = sampler->vk != VK_NULL_HANDLE;
    return keepIfMade<RenderSampler>(std::move(sampler), made);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc& desc) {
    auto pipeline = std::make_unique<VulkanComputePipeline>(this, desc);
    const bool made = pipeline->vk != VK_NULL_HANDLE;
    return keepIfMade<RenderPipeline>(std::move(pipeline), made);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    auto pipeline = std::make_unique<VulkanGraphicsPipeline>(this, desc);
    const bool made = pipeline->vk != VK_NULL_HANDLE;
    return keepIfMade<RenderPipeline>(std::move(pipeline), made);
}

// The second pipeline parameter is unnamed and ignored: each call builds a complete pipeline, in
// line with raytracingStateUpdate being reported as false.
std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                       const RenderPipeline*) {
    auto pipeline = std::make_unique<VulkanRaytracingPipeline>(this, desc);
    const bool made = pipeline->vk != VK_NULL_HANDLE;
    return keepIfMade<RenderPipeline>(std::move(pipeline), made);
}

std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    auto queue = std::make_unique<VulkanCommandQueue>(this, type);
    // The test is on the queue pointer the constructor picked, not on a Vulkan handle, since a
    // command queue object creates no native queue of its own.
    const bool made = queue->queue != nullptr;
    return keepIfMade<RenderCommandQueue>(std::move(queue), made);
}

std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc& desc) {
    // The null second argument is the slot for a pool; here the buffer is made by the device
    // directly. createTexture does the same.
    auto buffer = std::make_unique<VulkanBuffer>(this, nullptr, desc);
    const bool made = buffer->vk != VK_NULL_HANDLE;
    return keepIfMade<RenderBuffer>(std::move(buffer), made);
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc& desc) {
    auto texture = std::make_unique<VulkanTexture>(this, nullptr, desc);
    // A texture needs both the image and its default view. setTexture falls back on imageView when
    // no explicit view is given, so an image without one is not handed out.
    const bool made = texture->vk != VK_NULL_HANDLE && texture->imageView != VK_NULL_HANDLE;
    return keepIfMade<RenderTexture>(std::move(texture), made);
}

std::unique_ptr<RenderAccelerationStructure> VulkanDevice::createAccelerationStructure(
    const RenderAccelerationStructureDesc& desc) {
    auto structure = std::make_unique<VulkanAccelerationStructure>(this, desc);
    const bool made = structure->vk != VK_NULL_HANDLE;
    return keepIfMade<RenderAccelerationStructure>(std::move(structure), made);
}

std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc& desc) {
    auto pool = std::make_unique<VulkanPool>(this, desc);
    const bool made = pool->vk != nullptr;
    return keepIfMade<RenderPool>(std::move(pool), made);
}

std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    auto layout = std::make_unique<VulkanPipelineLayout>(this, desc);
    const bool made = layout->vk != VK_NULL_HANDLE;
    return keepIfMade<RenderPipelineLayout>(std::move(layout), made);
}

std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() {
    auto fence = std::make_unique<VulkanCommandFence>(this);
    const bool made = fence->vk != VK_NULL_HANDLE;
    return keepIfMade<RenderCommandFence>(std::move(fence), made);
}

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    auto semaphore = std::make_unique<VulkanCommandSemaphore>(this);
    const bool made = semaphore->vk != VK_NULL_HANDLE;
    return keepIfMade<RenderCommandSemaphore>(std::move(semaphore), made);
}

std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc& desc) {
    auto framebuffer = std::make_unique<VulkanFramebuffer>(this, desc);
    const bool made = framebuffer->vk != VK_NULL_HANDLE;
    return keepIfMade<RenderFramebuffer>(std::move(framebuffer), made);
}

std::unique_ptr<RenderQueryPool> VulkanDevice::createQueryPool(uint32_t queryCount) {
    auto pool = std::make_unique<VulkanQueryPool>(this, queryCount);
    const bool made = pool->vk != VK_NULL_HANDLE;
    return keepIfMade<RenderQueryPool>(std::move(pool), made);
}

// ---- Acceleration structures and shader binding tables -------------------------------------------

VulkanAccelerationStructure::VulkanAccelerationStructure(VulkanDevice* owner, const RenderAccelerationStructureDesc& desc)
    : device(owner), type(desc.type) {
    const VulkanBuffer* buffer = static_cast<const VulkanBuffer*>(desc.buffer.ref);
    // The function pointer is null when the device was created without ray tracing support. In
    // that case, or without a buffer, vk stays null and the factory returns null.
    if (buffer == nullptr || device->fn.vkCreateAccelerationStructureKHR == nullptr) {
        return;
    }
    VkAccelerationStructureCreateInfoKHR createInfo = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    // The structure lives inside the caller's buffer and does not own it, so the buffer must
    // outlive it. Vulkan requires the offset to be a multiple of 256.
    createInfo.buffer = buffer->vk;
    createInfo.offset = desc.buffer.offset;
    createInfo.size = desc.size;
    createInfo.type = desc.type == RenderAccelerationStructureType::TOP_LEVEL ? VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR
                                                                              : VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    const VkResult result = device->fn.vkCreateAccelerationStructureKHR(device->vk, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateAccelerationStructureKHR", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroyAccelerationStructureKHR(device->vk, vk, nullptr);
    }
}

// Vulkan forbids setting both preferences in one build, so callers should pass at most one as
// true. With neither set, the driver chooses the balance.
static VkBuildAccelerationStructureFlagsKHR buildFlags(bool preferFastBuild, bool preferFastTrace) {
    VkBuildAccelerationStructureFlagsKHR flags = 0;
    if (preferFastBuild) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    if (preferFastTrace) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    return flags;
}

// A reference without a buffer gives address 0 and its offset is ignored. Otherwise the offset is
// added in bytes to the start address of the buffer.
static uint64_t bufferAddress(const RenderBufferReference& reference) {
    return reference.ref != nullptr ? reference.ref->getDeviceAddress() + reference.offset : 0;
}

// Describes each mesh as one triangle geometry, asks Vulkan how much memory the build needs and
// stores both in buildInfo. Nothing is built here. The device addresses of vertex and index
// buffers are written into buildData, so the data goes stale if those buffers are replaced.
void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                             uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) {
    static platform::ThreadScratch<std::vector<uint32_t>> primitiveCountsPerThread;
    std::vector<uint32_t>& primitiveCounts = primitiveCountsPerThread.get();
    primitiveCounts.clear();
    // The geometry structures are stored as raw bytes, one after another. The pointer taken below
    // is valid only until buildData is resized again.
    buildInfo.buildData.resize(sizeof(VkAccelerationStructureGeometryKHR) * meshCount);
    auto* geometries = reinterpret_cast<VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data());
    uint32_t primitiveTotal = 0;
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh& mesh = meshes[i];
        VkAccelerationStructureGeometryKHR geometry = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
        geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        // Guarantees that an any-hit shader runs at most once per primitive for a ray, which
        // matters for shaders that count or blend hits. Opaque meshes skip any-hit shaders by
        // default.
        geometry.flags = VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR;
        if (mesh.isOpaque) {
            geometry.flags |= VK_GEOMETRY_OPAQUE_BIT_KHR;
        }
        VkAccelerationStructureGeometryTrianglesDataKHR& triangles = geometry.geometry.triangles;
        triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
        triangles.vertexFormat = toVk(mesh.vertexFormat);
        triangles.vertexData.deviceAddress = bufferAddress(mesh.vertexBuffer);
        triangles.vertexStride = mesh.vertexStride;
        // This is the highest vertex index, not a count: 24 vertices give 23. The check keeps an
        // empty mesh from wrapping to the largest 32-bit value.
        triangles.maxVertex = mesh.vertexCount > 0 ? mesh.vertexCount - 1 : 0;
        if (mesh.indexBuffer.ref != nullptr) {
            triangles.indexType = toIndexType(mesh.indexFormat);
            triangles.indexData.deviceAddress = bufferAddress(mesh.indexBuffer);
            // Three indices form one triangle and leftovers are dropped, so 36 indices give 12
            // primitives and 38 also give 12. Meshes without an index buffer count their vertices
            // in the same way.
            primitiveCounts.push_back(mesh.indexCount / 3);
        } else {
            triangles.indexType = VK_INDEX_TYPE_NONE_KHR;
            primitiveCounts.push_back(mesh.vertexCount / 3);
        }
        primitiveTotal += primitiveCounts.back();
        // Copied only once complete. The entry at position i must match primitiveCounts at
        // position i, because the size query reads the two arrays in parallel.
        geometries[i] = geometry;
    }

    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    geometryInfo.flags = buildFlags(preferFastBuild, preferFastTrace);
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.geometryCount = meshCount;
    geometryInfo.pGeometries = geometries;
    // Starts zeroed, so without the ray tracing function the sizes below are worked out from zero
    // and the rest of buildInfo is still filled in.
    VkAccelerationStructureBuildSizesInfoKHR sizes = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    if (fn.vkGetAccelerationStructureBuildSizesKHR != nullptr) {
        // The query looks at formats, counts and flags and ignores the buffer addresses. The
        // counts are upper limits: a later build with more primitives than stated here could need
        // more memory than reported.
        fn.vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &geometryInfo,
                                                   primitiveCounts.data(), &sizes);
    }
    buildInfo.meshCount = meshCount;
    buildInfo.primitiveCount = primitiveTotal;
    // Copied out of the scratch vector, which the next call on this thread overwrites.
    buildInfo.primitiveCounts.assign(primitiveCounts.begin(), primitiveCounts.end());
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = alignUp(sizes.buildScratchSize, 256);
    // Vulkan requires an acceleration structure to start at a multiple of 256 bytes in its buffer,
    // so padding the size to the same step lets several be placed back to back.
    buildInfo.accelerationStructureSize = alignUp(sizes.accelerationStructureSize, 256);
}

void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                          uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) {
    // The packed records are read by the GPU as VkAccelerationStructureInstanceKHR, so a size
    // mismatch would shift every record after the first. The check turns that into a build error.
    static_assert(sizeof(VkAccelerationStructureInstanceKHR) == RenderInstanceRecordSize);
    buildInfo.instancesBufferData.resize(uint64_t(RenderInstanceRecordSize) * instanceCount);
    for (uint32_t i = 0; i < instanceCount; i++) {
        // Record i starts at i times the record size, and the multiplication is done in 64 bits.
        // An instance without a bottom-level structure gets address 0, which Vulkan treats as an
        // inactive instance.
        packAccelerationStructureInstance(instances[i], bufferAddress(instances[i].bottomLevelAS),
                                          buildInfo.instancesBufferData.data() + uint64_t(RenderInstanceRecordSize) * i);
    }

    // The whole top level is a single geometry whose primitives are the instances, which is why
    // instanceCount is passed as its primitive count below. The address of the instance data stays
    // zero, as the size query does not read it.
    VkAccelerationStructureGeometryKHR geometry = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    geometryInfo.flags = buildFlags(preferFastBuild, preferFastTrace);
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.geometryCount = 1;
    geometryInfo.pGeometries = &geometry;
    VkAccelerationStructureBuildSizesInfoKHR sizes = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    if (fn.vkGetAccelerationStructureBuildSizesKHR != nullptr) {
        fn.vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &geometryInfo,
                                                   &instanceCount, &sizes);
    }
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = alignUp(sizes.buildScratchSize, 256);
    buildInfo.accelerationStructureSize = alignUp(sizes.accelerationStructureSize, 256);
}

// Fetches the handles of all shader groups in the pipeline and lets buildShaderBindingTable
// arrange them. The pipeline must be a non-null ray tracing pipeline, because the cast is
// unchecked. The descriptor set arguments are ignored. If the handles cannot be fetched, tableInfo
// is left as it was.
void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                             const RenderPipeline* pipeline, RenderDescriptorSet**, uint32_t) {
    const auto* raytracingPipeline = static_cast<const VulkanRaytracingPipeline*>(pipeline);
    const uint32_t handleSize = rtPipelineProperties.shaderGroupHandleSize;
    static platform::ThreadScratch<std::vector<uint8_t>> handlesPerThread;
    std::vector<uint8_t>& handles = handlesPerThread.get();
    // Handles are packed tightly here: with 32-byte handles, group 3 starts at byte 96. Spacing
    // them to the device's handle and base alignments is left to buildShaderBindingTable, which
    // receives both values.
    handles.resize(uint64_t(handleSize) * raytracingPipeline->groupCount);
    if (fn.vkGetRayTracingShaderGroupHandlesKHR == nullptr) {
        return;
    }
    const VkResult result = fn.vkGetRayTracingShaderGroupHandlesKHR(vk, raytracingPipeline->vk, 0, raytracingPipeline->groupCount,
                                                                    handles.size(), handles.data());
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkGetRayTracingShaderGroupHandlesKHR", result);
        return;
    }
    buildShaderBindingTable(tableInfo, groups, handles.data(), handleSize, rtPipelineProperties.shaderGroupHandleAlignment,
                            rtPipelineProperties.shaderGroupBaseAlignment);
}

const RenderDeviceCapabilities& VulkanDevice::getCapabilities() const { return capabilities; }

const RenderDeviceDescription& VulkanDevice::getDescription() const { return description; }

RenderSampleCounts VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    // Only these three formats use the depth limits; a new depth format must be added here or it
    // gets the color limits. The result is a bit mask in which each bit's value is a sample count,
    // so 5 means 1 and 4 samples.
    const bool depth = format == RenderFormat::D32_FLOAT || format == RenderFormat::D32_FLOAT_S8_UINT ||
                       format == RenderFormat::D16_UNORM;
    return depth ? physicalDeviceProperties.limits.framebufferDepthSampleCounts
                 : physicalDeviceProperties.limits.framebufferColorSampleCounts;
}

bool VulkanDevice::reservedQuery1() const { return false; }

bool VulkanDevice::reservedQuery2() const { return false; }

} // namespace kiln
