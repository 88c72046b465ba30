// The renderer application: set-up in its fixed order, the Gfx Thread's calls, the hotkeys and
// the ordered teardown.
#include "app/application.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "app/application_rules.hpp"
#include "app/configuration_file.hpp"
#include "app/developer_inspector.hpp"
#include "common/guest_memory.hpp"
#include "hooks/render_hooks.hpp"
#include "raster/raster_shader.hpp"
#include "textures/emulation_texture_dumper.hpp"

namespace Tessera {

// Takes a snapshot of the fourteen VI registers through the host's pointers. A null pointer reads
// as 0, so a host may leave out a register. The index order of viRegisters must match the
// assignments below: viRegisters[9], for example, ends up in horizontalVideo.
VI Application::Core::copyVI() const {
    uint32_t words[14] = {};
    for (int i = 0; i < 14; i++) words[i] = viRegisters[i] != nullptr ? *viRegisters[i] : 0;
    VI vi;
    vi.status = words[0];
    vi.origin = words[1];
    vi.width = words[2];
    vi.interruptLine = words[3];
    vi.currentLine = words[4];
    vi.burst = words[5];
    vi.verticalSync = words[6];
    vi.horizontalSync = words[7];
    vi.leap = words[8];
    vi.horizontalVideo = words[9];
    vi.verticalVideo = words[10];
    vi.verticalBurst = words[11];
    vi.xScale = words[12];
    vi.yScale = words[13];
    return vi;
}

// Only records the configuration and settles the paths; the window, the device and the threads
// come with setup.
Application::Application(const Core& core, const Configuration& configuration)
    : core(core),
      appId(configuration.appId),
      appDataPath(configuration.appDataPath),
      detectDataPath(configuration.detectDataPath),
      useConfigurationFile(configuration.useConfigurationFile),
      vulkanDebug(configuration.vulkanDebug),
      timeSource(configuration.timeSource),
      inspectorFactory(configuration.inspectorFactory) {
    // An empty factory is replaced here, so the inspector hotkey can call inspectorFactory without
    // testing it.
    if (!inspectorFactory) {
        inspectorFactory = &makeDeveloperInspector;
    }
    // hardware_concurrency may return 0 when the count is unknown; the maximum keeps the thread
    // split in setup working from at least 1.
    threadCount = std::max(1u, std::thread::hardware_concurrency());
    // A path given by the host wins, and detection runs only when it is empty and was asked for.
    // If the path is still empty afterwards, loading, saving and the inspector's ini path are all
    // skipped.
    if (appDataPath.empty() && detectDataPath) appDataPath = applicationLocalDataFolder(appId);
    dataPath = appDataPath;
    if (!dataPath.empty()) {
        userConfigPath = dataPath / "tessera.json";
        applicationCreateDataFolder(dataPath);
    }
}

// Does the same work as end(). After an earlier end() the members released there are already null,
// so nothing is released twice and the deinit hook is not called again.
Application::~Application() { releaseAll(); }

// False covers a disabled file, a missing data path and every load result other than Loaded. setup
// answers false by trying to write userConfig out.
bool Application::loadConfiguration() {
    if (!useConfigurationFile || dataPath.empty()) return false;
    return ConfigurationFile::load(userConfigPath, userConfig) == ConfigurationFile::LoadResult::Loaded;
}

bool Application::saveConfiguration() {
    if (!useConfigurationFile || dataPath.empty() || !applicationCreateDataFolder(dataPath)) return false;
    return ConfigurationFile::save(userConfigPath, userConfig);
}

// The return value says only whether the API can be tried in this build. On false, result holds
// the reason; on true, result is untouched and renderInterface or device may still be null, so
// callers test both pointers.
bool Application::createDevice(UserConfiguration::GraphicsAPI api, SetupResult& result) {
    using GraphicsAPI = UserConfiguration::GraphicsAPI;
    switch (api) {
    case GraphicsAPI::Vulkan:
        renderInterface = vulkanDebug.validation ? kiln::CreateVulkanInterface(vulkanDebug) : kiln::CreateVulkanInterface();
        break;
    case GraphicsAPI::D3D12:
        // Its shaders need DXIL and the compiler libraries, which this build does not carry.
        std::fprintf(stderr, "Direct3D 12 is not available in this build. Please select a different Graphics API.\n");
        result = SetupResult::GraphicsAPINotFound;
        return false;
    case GraphicsAPI::Metal:
        std::fprintf(stderr, "Metal is not supported on this platform. Please select a different Graphics API.\n");
        result = SetupResult::InvalidGraphicsAPI;
        return false;
    default:
        std::fprintf(stderr, "Unknown Graphics API specified in configuration.\n");
        result = SetupResult::InvalidGraphicsAPI;
        return false;
    }
    if (renderInterface != nullptr) device = renderInterface->createDevice(std::string());
    return true;
}

// Builds everything in dependency order, since later objects take raw pointers to earlier ones. A
// failure returns at once and leaves what was built so far in the members, where releaseAll later
// takes it down.
Application::SetupResult Application::setup(uint32_t threadId) {
    using GraphicsAPI = UserConfiguration::GraphicsAPI;
    UserConfiguration::setDirect3D12Available(false);
    // This comes first because the API, colour format, buffering and antialiasing choices below
    // all read userConfig.
    if (!loadConfiguration()) saveConfiguration();

    dlInterpreter = std::make_unique<DisplayListInterpreter>();
    emulationState = std::make_unique<EmulationState>(core.rdram, core.miInterruptRegister, core.checkInterrupts);
    dlInterpreter->setEmulationState(emulationState.get());
    // Only the links that exist before there is a device are set here. The rest are added near the
    // end of setup to a copy of this record.
    emulationState->ext.app = this;
    emulationState->ext.interpreter = dlInterpreter.get();
    emulationState->ext.emulatorConfig = &emulatorConfig;
    emulationState->ext.enhancementConfig = &enhancementConfig;
    emulationState->ext.userConfig = &userConfig;

    appWindow = std::make_unique<ApplicationWindow>();
    emulationState->ext.appWindow = appWindow.get();
    // A window supplied by the host is attached to; without one the application makes its own, and
    // only that second case can fail here.
    if (core.window != nullptr) {
        appWindow->attach(core.window, this, threadId);
    } else if (!appWindow->setup("Tessera", this)) {
        std::fprintf(stderr, "Unable to create the renderer's window.\n");
        return SetupResult::GraphicsAPINotFound;
    }
    appWindow->detectRefreshRate();

    // The configured value is kept beside the resolved one because only Automatic may move on to
    // another API when no device is found. An explicit choice without a device ends in the errors
    // below.
    const GraphicsAPI configured = userConfig.graphicsAPI;
    chosenGraphicsAPI = UserConfiguration::resolvedGraphicsAPI(configured);
    SetupResult failure = SetupResult::Success;
    if (!createDevice(chosenGraphicsAPI, failure)) return failure;
    if (configured == GraphicsAPI::Automatic && device == nullptr) {
        if (chosenGraphicsAPI == GraphicsAPI::D3D12) {
            std::fprintf(stderr, "Unable to initialize a D3D12 device. Falling back to Vulkan.\n");
            chosenGraphicsAPI = GraphicsAPI::Vulkan;
        } else {
            std::fprintf(stderr, "Unable to initialize a Vulkan device. Falling back to D3D12.\n");
            chosenGraphicsAPI = GraphicsAPI::D3D12;
        }
        // The device goes before the interface that created it, as in releaseAll.
        device.reset();
        renderInterface.reset();
        if (!createDevice(chosenGraphicsAPI, failure)) return failure;
    }
    if (renderInterface == nullptr) {
        std::fprintf(stderr, "Unable to initialize graphics API.\n");
        return SetupResult::GraphicsAPINotFound;
    }
    if (device == nullptr) {
        std::fprintf(stderr, "Unable to find compatible graphics device.\n");
        return SetupResult::GraphicsDeviceNotFound;
    }

    // Prints the device and gathers the facts for the workaround rules. After a fallback it is
    // called again for the printout alone, so that the log also names the device really used; the
    // workaround is not worked out a second time.
    auto describe = [&] {
        const kiln::RenderDeviceDescription& description = device->getDescription();
        std::printf("Device Name: %s\n", description.name.c_str());
        std::printf("Device Vendor: 0x%X\n", description.vendor);
        std::printf("Driver Version: 0x%llx\n", static_cast<unsigned long long>(description.driverVersion));
        return DeviceFacts{description.name, description.vendor, description.driverVersion,
                           description.dedicatedVideoMemory, device->getCapabilities().preferHDR};
    };
    const DeviceFacts facts = describe();
    const DeviceWorkaround workaround = ApplicationRules::deviceWorkaround(
        facts, chosenGraphicsAPI, configured, userConfig.hardwareResolve, userConfig.internalColorFormat);
    useHardwareResolve = workaround.useHardwareResolve;
    if (workaround.fallBackToVulkan) {
        std::printf("Falling back to Vulkan due to device workaround.\n");
        device.reset();
        renderInterface.reset();
        chosenGraphicsAPI = GraphicsAPI::Vulkan;
        // The result needs no test, since the Vulkan case always returns true; a failure shows as
        // a null interface or device, which are checked next.
        createDevice(chosenGraphicsAPI, failure);
        if (renderInterface == nullptr) {
            std::fprintf(stderr, "Unable to initialize graphics API.\n");
            return SetupResult::GraphicsAPINotFound;
        }
        if (device == nullptr) {
            std::fprintf(stderr, "Unable to find compatible graphics device.\n");
            return SetupResult::GraphicsDeviceNotFound;
        }
        describe();
    }

    // Decided only once the device is final, because Automatic follows that device's own
    // preference. The outcome must be fixed before the sample-count query, the shader library and
    // the render target manager, which all take it.
    switch (userConfig.internalColorFormat) {
    case UserConfiguration::InternalColorFormat::High: usesHDR = true; break;
    case UserConfiguration::InternalColorFormat::Automatic: usesHDR = device->getCapabilities().preferHDR; break;
    default: usesHDR = false; break;
    }
    // The host's hook runs after the last possible fallback, so it is not handed a device that
    // setup then replaces.
    if (RenderHookInit init = GetRenderHookInit()) init(renderInterface.get(), device.get());

    for (auto& uploader : stateUploaders) uploader = std::make_unique<BufferUploader>(device.get());
    for (auto& uploader : workloadUploaders) uploader = std::make_unique<BufferUploader>(device.get());

    framebufferGraphicsWorker = std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", kiln::RenderCommandListType::DIRECT);
    textureDirectWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", kiln::RenderCommandListType::DIRECT);
    textureCopyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", kiln::RenderCommandListType::COPY);
    workloadGraphicsWorker = std::make_unique<RenderWorker>(device.get(), "Workload Graphics", kiln::RenderCommandListType::DIRECT);
    presentGraphicsWorker = std::make_unique<RenderWorker>(device.get(), "Present Graphics", kiln::RenderCommandListType::DIRECT);
    if (!presentGraphicsWorker->isValid() || !workloadGraphicsWorker->isValid()) {
        std::fprintf(stderr, "Unable to find compatible graphics device.\n");
        return SetupResult::GraphicsDeviceNotFound;
    }

    kiln::RenderSwapChainDesc swapChainDesc;
    swapChainDesc.window.window = appWindow->surfaceWindow();
    swapChainDesc.window.nativeHandle = appWindow->windowHandle;
    swapChainDesc.format = kiln::RenderFormat::B8G8R8A8_UNORM;
    // A displayBuffering of 1 gives three swap-chain textures; every other value gives two.
    swapChainDesc.textureCount = userConfig.displayBuffering == 1 ? 3 : 2;
    // The frame latency is set only when the device can wait for presents: 2 on Vulkan, 1
    // elsewhere. Without that ability both fields keep the descriptor's defaults.
    if (device->getCapabilities().presentWait) {
        swapChainDesc.presentWait = true;
        swapChainDesc.maxFrameLatency = chosenGraphicsAPI == GraphicsAPI::Vulkan ? 2 : 1;
    }
    // The swap chain is made from the present worker's queue, so releaseAll must drop it before
    // that worker.
    swapChain = presentGraphicsWorker->commandQueue->createSwapChain(swapChainDesc);
    // The present thread cannot run without one.
    if (swapChain == nullptr) {
        std::fprintf(stderr, "Unable to create the swap chain for the window.\n");
        return SetupResult::GraphicsDeviceNotFound;
    }

    // Antialiasing the device cannot do for both the colour and the depth format is switched off.
    const kiln::RenderSampleCounts colorCounts = device->getSampleCountsSupported(colorTargetFormat(usesHDR));
    const kiln::RenderSampleCounts depthCounts = device->getSampleCountsSupported(kiln::RenderFormat::D32_FLOAT);
    const uint32_t wantedSamples = userConfig.msaaSampleCount();
    // The sample counts are bit masks. With 4 samples wanted, colour allowing 1, 2 and 4 (mask 7)
    // and depth allowing 1 and 2 (mask 3), 7 & 3 & 4 is 0 and antialiasing becomes None. The
    // change is made in userConfig itself, so the multisampling pattern, the shared copy and a
    // later save all follow it.
    if ((colorCounts & depthCounts & wantedSamples) == 0) userConfig.antialiasing = UserConfiguration::Antialiasing::None;
    multisampling = buildMultisampling();

    // The raster shader cache and the texture cache below are given this library, so its common
    // and multisampling shaders are set up first.
    shaderLibrary = std::make_unique<ShaderLibrary>(usesHDR, useHardwareResolve);
    shaderLibrary->setupCommonShaders(renderInterface.get(), device.get());
    shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling);

    const ApplicationRules::ThreadCounts threads = ApplicationRules::threadCounts(threadCount);
    rasterShaderCache = std::make_unique<RasterShaderCache>(threads.compilers, threads.uberPipelines);
    rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, *shaderLibrary, multisampling);

    textureCache = std::make_unique<TextureCache>(textureDirectWorker.get(), textureCopyWorker.get(), threads.textureStreams,
                                                  shaderLibrary.get());
    textureCache->setMemoryLimit(ApplicationRules::textureBudget(device->getDescription().dedicatedVideoMemory));

    sharedResources = std::make_unique<SharedQueueResources>();
    workloadQueue = std::make_unique<WorkloadQueue>();
    presentQueue = std::make_unique<PresentQueue>();
    // The shared record is filled before the queue threads start, so their first pass already
    // finds the configuration, the swap-chain size and the target settings. No targets have been
    // drawn yet, hence no discard.
    sharedResources->handOverUserConfig(userConfig, false);
    {
        // handOverUserConfig takes configMutex itself and the mutex is not recursive, so that call
        // has to stay outside this block.
        std::lock_guard<std::mutex> lock(sharedResources->configMutex);
        sharedResources->emulatorConfig = emulatorConfig;
        sharedResources->enhancementConfig = enhancementConfig;
    }
    sharedResources->setSwapChainSize(swapChain->getWidth(), swapChain->getHeight());
    sharedResources->setSwapChainRate(appWindow->getRefreshRate());
    sharedResources->renderTargetManager.setMultisampling(multisampling);
    sharedResources->renderTargetManager.setHighPrecision(usesHDR);

    presentSurface = std::make_unique<SwapChainSurface>();
    if (!presentSurface->setup({device.get(), swapChain.get(), presentGraphicsWorker.get(), sharedResources.get(), shaderLibrary.get(),
                                presentQueue.get()})) {
        return SetupResult::GraphicsDeviceNotFound;
    }
    frameProcessor = std::make_unique<WorkloadRenderer>();
    WorkloadRenderer::External rendererExternal;
    rendererExternal.device = device.get();
    rendererExternal.workloadGraphicsWorker = workloadGraphicsWorker.get();
    rendererExternal.matchUploader = workloadUploaders[0].get();
    rendererExternal.tileUploader = workloadUploaders[1].get();
    rendererExternal.sharedResources = sharedResources.get();
    rendererExternal.rasterShaderCache = rasterShaderCache.get();
    rendererExternal.textureCache = textureCache.get();
    rendererExternal.shaderLibrary = shaderLibrary.get();
    // The ring, the two ubershader flags and the GPU profiler are members of the workload queue,
    // so the queue object must stay in place for as long as the processor uses them.
    rendererExternal.workloads = workloadQueue->workloads;
    rendererExternal.ubershadersOnly = &workloadQueue->ubershadersOnly;
    rendererExternal.ubershadersVisible = &workloadQueue->ubershadersVisible;
    rendererExternal.graphicsAPI = uint32_t(chosenGraphicsAPI);
    rendererExternal.gpuProfiler = &workloadQueue->rendererGPUProfiler;
    if (!frameProcessor->setup(rendererExternal)) return SetupResult::GraphicsDeviceNotFound;
    // The queue threads start here, so everything they reach must be ready by now. The present
    // queue is set up only if the workload queue succeeded; if the present queue then fails, the
    // workload thread keeps running until releaseAll stops it.
    if (!workloadQueue->setup({presentQueue.get(), sharedResources.get(), frameProcessor.get(), timeSource}) ||
        !presentQueue->setup({appWindow.get(), presentSurface.get(), workloadQueue.get(), sharedResources.get(), timeSource})) {
        return SetupResult::GraphicsDeviceNotFound;
    }
    handOver = std::make_unique<QueueHandOver>(workloadQueue.get(), presentQueue.get());
    // Starts from the existing record, because a fresh one would lose the application,
    // interpreter, window and configuration pointers set at the top of setup.
    EmulationState::External external = emulationState->ext;
    external.device = device.get();
    external.swapChain = swapChain.get();
    external.framebufferGraphicsWorker = framebufferGraphicsWorker.get();
    external.shaderLibrary = shaderLibrary.get();
    external.drawDataUploader = stateUploaders[0].get();
    external.transformsUploader = stateUploaders[1].get();
    external.workloadQueue = workloadQueue.get();
    external.presentQueue = presentQueue.get();
    external.sharedResources = sharedResources.get();
    external.rasterShaderCache = rasterShaderCache.get();
    external.textureCache = textureCache.get();
    external.displayListApiTimer = &displayListApiProfiler;
    external.screenUpdateApiTimer = &updateScreenApiProfiler;
    external.graphicsAPI = int32_t(chosenGraphicsAPI);
    external.frameHandOver = handOver.get();
    emulationComponents = std::make_unique<ApplicationComponents>();
    external.components = emulationComponents.get();
    shaderSink = std::make_unique<RasterShaderSink>(rasterShaderCache.get());
    external.shaderDescriptions = shaderSink.get();
    // The texture loads are registered (and dumped on request) by the application's own dumper.
    emulationState->textureLoadDumper = std::make_unique<EmulationTextureDumper>();
    emulationState->setup(external);
    emulationState->rdp->setGBI();
    editorHost = std::make_unique<ApplicationEditorHost>(this, emulationState.get());
    return SetupResult::Success;
}

// Runs one list from the game by one of three routes: held by the debugger, high-level through the
// interpreter, or low-level as RDP commands between two addresses. Each route ends with the check
// for a pending configuration save.
void Application::processDisplayLists(uint8_t* rdram, uint32_t startAddress, uint32_t endAddress, bool highLevel) {
    if (emulationState == nullptr || dlInterpreter == nullptr) return;
    if (emulationState->debuggerLink.paused.load()) {
        // The debugger holds the frame: the game goes on as if its lists had run.
        emulationState->dpInterrupt();
        // The high-level route below raises the SP interrupt itself and the low-level one does
        // not, so the paused case keeps the same distinction.
        if (highLevel) emulationState->spInterrupt();
    } else if (highLevel) {
        displayListApiProfiler.logAndRestart();
        dlInterpreter->processDisplayLists(startAddress, reinterpret_cast<DisplayListCommand*>(rdram + startAddress));
        emulationState->spInterrupt();
    } else if (startAddress < RDRAMWindowSize && endAddress <= RDRAMWindowSize && (endAddress == 0 || endAddress >= startAddress)) {
        // The addresses come from the game's DP registers: a list that leaves guest memory or
        // ends before it starts is not read.
        const uint8_t* last = endAddress != 0 ? rdram + endAddress : nullptr;
        dlInterpreter->processRDPLists(startAddress, rdram + startAddress, last);
    }
    saveChangedConfiguration();
}

void Application::saveChangedConfiguration() {
    // The inspector's configuration is written once the workload thread has taken it.
    if (!emulationState->saveConfigurationRequested || sharedResources == nullptr) return;
    // The flag is copied under the lock and the file written after it is released, so the queue
    // threads do not wait on the disk. While the flag is still false the request stays pending and
    // is looked at again after the next list.
    bool applied = false;
    {
        std::lock_guard<std::mutex> lock(sharedResources->configMutex);
        applied = sharedResources->configApplied;
    }
    if (!applied) return;
    saveConfiguration();
    // Cleared whatever saveConfiguration returned, so a failed write is not repeated on every
    // list.
    emulationState->saveConfigurationRequested = false;
}

void Application::updateScreen() {
    if (appWindow == nullptr || emulationState == nullptr) return;
    appWindow->installSdlEventFilter();
    updateScreenApiProfiler.logAndRestart();
    updateScreen(core.copyVI(), false);
}

void Application::updateScreen(const VI& vi, bool forced) {
    // handOver is created late in setup, so this test also drops updates that arrive before the
    // queues are running or after teardown.
    if (handOver == nullptr || emulationState == nullptr) return;
    // The host forces its screen updates while its overlay is shown: their presents show one
    // frame each.
    emulationState->forcedPresent = forced;
    // forcedPresent is written on every call before the hand-over, so this update already sees it
    // and the next unforced one clears it.
    handOver->updateScreen(*emulationState, vi, forced);
}

// Callers change userConfig first and then call this. The hand-over clears configApplied, which
// holds back a requested save until the new values have been taken. Before setup it does nothing,
// as setup hands the configuration over itself.
void Application::updateUserConfig(bool discardTargets) {
    if (sharedResources != nullptr) sharedResources->handOverUserConfig(userConfig, discardTargets);
}

// Unlike the user configuration, this is a plain copy under the lock: it raises no newConfig and
// leaves configApplied alone.
void Application::updateEnhancementConfig() {
    if (sharedResources == nullptr) return;
    std::lock_guard<std::mutex> lock(sharedResources->configMutex);
    sharedResources->enhancementConfig = enhancementConfig;
}

// Needs a device, as the pattern depends on whether the device supports sample locations.
kiln::RenderMultisampling Application::buildMultisampling() const {
    return RasterShader::multisamplingPattern(userConfig.msaaSampleCount(), device->getCapabilities().sampleLocations);
}

// Applies a changed antialiasing setting while running: it drains both queues, rebuilds the
// shaders and pipelines, then drops the render targets so that they are made again with the new
// pattern.
void Application::updateMultisampling() {
    if (device == nullptr || emulationState == nullptr || workloadQueue == nullptr || presentQueue == nullptr) return;
    // Without sample locations the pattern chosen in setup stays in force.
    if (!device->getCapabilities().sampleLocations) return;
    // Neither queue may draw with the old targets or pipelines while they are replaced.
    workloadQueue->waitForWorkloadId(emulationState->lastWorkloadId);
    presentQueue->waitForPresentId(emulationState->lastPresentId);
    // The waits above cover the last work handed out; these calls then wait until the threads are
    // between items and no longer inside one.
    workloadQueue->syncWithThread();
    presentQueue->syncWithThread();
    // Pending compilations were meant for the old pattern, so they are thrown away before the
    // reset. The shader library is rebuilt before the cache is set up again, because the cache
    // takes it as input.
    rasterShaderCache->discardQueueAndWait();
    rasterShaderCache->reset();
    multisampling = buildMultisampling();
    shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling);
    rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, *shaderLibrary, multisampling);
    {
        std::lock_guard<std::mutex> lock(sharedResources->interpolationMutex);
        // Both records are marked done under the mutex before the notification, so a thread
        // waiting on the condition finds the flag set when it wakes.
        for (InterpolationRecord& record : sharedResources->interpolationRecords) record.done = true;
    }
    sharedResources->interpolationCondition.notify_all();
    {
        std::lock_guard<std::mutex> lock(sharedResources->renderTargetMutex);
        sharedResources->renderTargetManager.destroyAll();
        sharedResources->renderTargetManager.setMultisampling(multisampling);
    }
    workloadQueue->releaseTargets();
    emulationState->updateMultisampling();
    // Returns only after the ubershader pipelines for the new pattern have been created; there may
    // be no ubershader at all.
    if (RasterShaderUber* uber = rasterShaderCache->getUber()) uber->waitForPipelineCreation();
}

void Application::setFullScreen(bool fullScreen) {
    if (appWindow != nullptr) appWindow->setFullScreen(fullScreen);
}

// Takes the hotkey as an integer and ignores values that match no case.
void Application::processHotkey(int32_t index) {
    switch (ApplicationRules::Hotkey(index)) {
    case ApplicationRules::Hotkey::Inspector:
        if (!userConfig.developerMode) {
            std::printf("Inspector is not available: developer mode is not enabled in the configuration.\n");
        } else if (presentQueue != nullptr) {
            // The inspector is drawn as part of presenting, so it is created and destroyed only
            // under this mutex. The hotkey destroys an open inspector instead of hiding it, and
            // the next press builds a new one.
            std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
            if (presentQueue->inspector != nullptr) {
                presentQueue->inspector.reset();
            } else {
                presentQueue->inspector = inspectorFactory(
                    InspectorSetup{device.get(), swapChain.get(), uint32_t(chosenGraphicsAPI), appWindow->sdlWindow});
                // The factory may return null, in which case the hotkey has no further effect.
                if (presentQueue->inspector != nullptr && !dataPath.empty()) {
                    presentQueue->inspector->setIniPath(dataPath / "tessera-imgui.ini");
                }
                if (presentQueue->inspector != nullptr) inspectorOpened = true;
            }
        }
        break;
    case ApplicationRules::Hotkey::FramebufferLookup:
        if (presentQueue != nullptr) invertFlag(presentQueue->skipFramebufferLookup);
        break;
    case ApplicationRules::Hotkey::Replacements:
        if (textureCache != nullptr) invertFlag(textureCache->textureMap.replacementMapEnabled);
        break;
    default: break;
    }
}

// Offers an event to the inspector and tells whether it was taken. The handler runs with
// inspectorMutex held, so the inspector cannot be destroyed halfway. Without developer mode,
// without an inspector or while a file dialog is open the answer is false and the event goes on to
// its other receivers.
bool Application::inspectorConsumes(const std::function<bool(InspectorInterface&)>& handle) {
    if (!userConfig.developerMode || presentQueue == nullptr || emulationState == nullptr || applicationFileDialogOpen()) return false;
    std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
    return presentQueue->inspector != nullptr && handle(*presentQueue->inspector);
}

// True means the event is used up. The inspector is asked first, so a key it takes, such as one
// typed into a text field, does not also trigger a hotkey.
bool Application::sdlEventFilter(SDL_Event* event) {
    if (inspectorConsumes([event](InspectorInterface& inspector) { return inspector.handleSdlEvent(event); })) return true;
    if (event->type != SDL_KEYDOWN) return false;
    // Scancodes name the physical key, so the hotkeys stay in place on every keyboard layout.
    const ApplicationRules::Hotkey hotkey = ApplicationRules::hotkeyForScancode(event->key.keysym.scancode);
    if (hotkey == ApplicationRules::Hotkey::None) return false;
    processHotkey(int32_t(hotkey));
    return true;
}

bool Application::windowMessageFilter(uint32_t message, uint64_t wParam, int64_t lParam) {
    // The host's window messages reach the hotkeys through SDL's event filter; the inspector
    // still sees them.
    return inspectorConsumes(
        [&](InspectorInterface& inspector) { return inspector.handleWindowMessage(message, wParam, lParam); });
}

void Application::end() { releaseAll(); }

// Takes everything down from users to providers: first the emulation side that feeds the queues,
// then the queue threads, then the GPU objects, and last the device and its interface. Members
// that were never created are null and pass through without effect.
void Application::releaseAll() {
    // The editor host holds a raw pointer to the emulation state, so it goes first.
    editorHost.reset();
    emulationState.reset();
    // Each queue's thread waits on the other queue: both stop before either goes.
    if (workloadQueue != nullptr) workloadQueue->stop();
    if (presentQueue != nullptr) presentQueue->stop();
    // The hand-over holds raw pointers to both queues and is dropped before them.
    handOver.reset();
    workloadQueue.reset();
    presentQueue.reset();
    const bool hadDevice = device != nullptr;
    if (hadDevice) {
        // Runs once the queues are gone, so no frame is being drawn, and while the device still
        // exists. It is skipped when setup never got a device.
        if (RenderHookDeinit deinit = GetRenderHookDeinit()) deinit();
    }
    for (auto& uploader : stateUploaders) uploader.reset();
    for (auto& uploader : workloadUploaders) uploader.reset();
    presentSurface.reset();
    frameProcessor.reset();
    shaderSink.reset();
    emulationComponents.reset();
    // The shared record owns the render targets and framebuffers, which have to be freed while the
    // device is alive.
    sharedResources.reset();
    rasterShaderCache.reset();
    textureCache.reset();
    framebufferGraphicsWorker.reset();
    textureDirectWorker.reset();
    textureCopyWorker.reset();
    // Released before the present worker, whose command queue created it.
    swapChain.reset();
    workloadGraphicsWorker.reset();
    presentGraphicsWorker.reset();
    shaderLibrary.reset();
    device.reset();
    renderInterface.reset();
}

} // namespace Tessera
