// The emulation state's construction, its second-stage set-up with the application's handles,
// the multisampling change and teardown.
#include "emulation/emulation_state.hpp"


#include "common/fatal_error.hpp"
#include "emulation/interpreter.hpp"
#include "kiln/render_interface.hpp"

namespace Tessera {

namespace {

// Builds the state in two stages and keeps its sample count in step with the render targets. The
// constructor makes the RSP and RDP, which need nothing from the application; setup() later takes
// the handles and asks the component factory for the rest. Without a factory the components stay
// unset, and the multisampling calls return early. sampleCountLog2 follows the count the target
// manager reports, and a count other than 1, 2, 4 or 8 keeps the previous value.
uint32_t sampleCountLog2Of(uint32_t sampleCount, uint32_t current) {
    switch (sampleCount) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return current;
    }
}

} // namespace

EmulationState::EmulationState(uint8_t* rdram, uint32_t* miInterruptRegister, InterruptCheck checkInterrupts)
    : rdram(rdram), miInterruptRegister(miInterruptRegister), checkInterrupts(checkInterrupts) {
    RunOrFail("Creating the display-list emulation failed", [&] {
        // Reserving the full depth here means a later push within the limit never reallocates.
        displayListStack.reserve(DisplayListStackDepth);
        rsp = std::make_unique<RSP>(this);
        rdp = std::make_unique<RDP>(this);
    });
    // The resets wait until both processors exist.
    rsp->reset();
    rdp->reset();
    // The first assembly takes every attribute from the RSP and RDP.
    drawCall = DrawCall();
    drawAttributeChanges.assign(AllDrawAttributes);
}

EmulationState::~EmulationState() = default;

// A null factory ends the set-up after the handles are stored.
void EmulationState::setup(const External& external) {
    ext = external;
    EmulationComponentFactory* factory = ext.components;
    if (factory == nullptr) return;
    RunOrFail("Setting up the display-list emulation failed", [&] {
        // These five are created once and survive a repeated setup().
        if (!textureLoadDumper) textureLoadDumper = factory->createTextureLoadDumper();
        if (!framebufferManager) framebufferManager = factory->createFramebufferManager();
        if (!temporaryTexturePool) temporaryTexturePool = factory->createTemporaryTexturePool();
        if (!renderTargetManager) renderTargetManager = factory->createRenderTargetManager();
        if (!lightEstimator) lightEstimator = factory->createLightEstimator();
        // These three are built from the handles just passed in, so each call replaces them.
        rspProcessor = factory->createRSPProcessor(ext.device);
        framebufferRenderer = factory->createFramebufferRenderer(ext.framebufferGraphicsWorker, ext.shaderLibrary);
        renderFramebufferCache = factory->createRenderFramebufferCache(ext.device);
    });
    applyMultisampling();
}

// Callers must have checked ext.components, which is dereferenced here. Without a user
// configuration the pattern has one sample, and without a device it uses no custom sample
// locations.
kiln::RenderMultisampling EmulationState::buildMultisamplingPattern() {
    const uint32_t sampleCount = ext.userConfig != nullptr ? ext.userConfig->msaaSampleCount() : 1;
    const bool customLocations = ext.device != nullptr && ext.device->getCapabilities().sampleLocations;
    return ext.components->multisamplingPattern(sampleCount, customLocations);
}

void EmulationState::applyMultisampling() {
    if (ext.components == nullptr || !renderTargetManager) return;
    renderTargetManager->setMultisampling(buildMultisamplingPattern());
    renderTargetManager->setHighPrecision(ext.components->highPrecisionColor(ext.shaderLibrary));
    sampleCountLog2 = sampleCountLog2Of(renderTargetManager->multisampling().sampleCount, sampleCountLog2);
}

void EmulationState::updateMultisampling() {
    if (ext.components == nullptr || !renderTargetManager) return;
    // The new pattern is built before anything belonging to the old one is dropped.
    const kiln::RenderMultisampling pattern = buildMultisamplingPattern();
    // The cached framebuffers go first, then the targets; the dummy targets follow, so none of
    // them outlives the change of sample count.
    if (renderFramebufferCache) renderFramebufferCache->clear();
    renderTargetManager->destroyAll();
    renderTargetManager->setMultisampling(pattern);
    dummyDepthTarget.reset();
    if (framebufferRenderer) framebufferRenderer->releaseDummyTargets();
    sampleCountLog2 = sampleCountLog2Of(renderTargetManager->multisampling().sampleCount, sampleCountLog2);
}

// Returns the values set by extended commands to their defaults. The -1 for renderToRAM differs
// from the 0 and 1 that the command can set, so it can stand for no choice made.
void EmulationState::resetExtendedState() {
    interpolationWrap = InterpolationWrap();
    refreshRate = 0xFFFF;
    renderToRAM = -1;
    extendedModeActive = false;
    ditherNoiseStrength = 1.0f;
    rdramDirectAddressing = false;
}

} // namespace Tessera
