// The game editor's tabs: the three configurations, texture packs, and frame times with the
// device's facts.
#include <imgui.h>

#include <algorithm>
#include <cinttypes>

#include "framebuffers/render_target.hpp"
#include "inspector/game_editor.hpp"
#include "inspector/inspector.hpp"
#include "inspector/line_chart.hpp"
#include "kiln/render_interface.hpp"
#include "textures/texture_cache.hpp"

namespace Tessera {

namespace {

// Fills the editor's tabs with immediate-mode widgets that edit live state in place. In the
// configuration tab a widget reports an edit by returning true, and that result is gathered into
// Changes, which decides what is handed over after the frame. The textures tab bypasses Changes
// and calls the texture cache and the host directly, while the render tab mostly reads and writes
// back just two atomic switches. enumCombo uses the enum's value as the list index, so a name
// table must follow the order of its enum, starting at 0.
template <typename Enum, size_t N>
bool enumCombo(const char* label, Enum& value, const char* const (&names)[N]) {
    int index = int(value);
    if (!ImGui::Combo(label, &index, names, int(N))) return false;
    value = Enum(index);
    return true;
}

void groupTitle(const char* title) {
    ImGui::NewLine();
    ImGui::Separator();
    ImGui::Text("%s", title);
    ImGui::Separator();
}

// Shown while the chosen graphics API or color format differs from the one it is compared with,
// and gone again once the choice is reverted.
constexpr const char RestartText[] = "You must restart the application for this change to be applied.";

// Offers just the sample counts that the device supports for both the color and the depth format.
// Names is indexed by the Antialiasing value, from 0 to 3.
void drawAntialiasing(const GameEditor::Frame& frame, GameEditor::Changes& changes) {
    static const char* const Names[] = {"None", "MSAA 2X", "MSAA 4X", "MSAA 8X"};
    UserConfiguration& config = *frame.userConfig;
    const bool sampleLocations = frame.device != nullptr && frame.device->getCapabilities().sampleLocations;
    // Without a device the combo is disabled too, so a click cannot open the list, whose code
    // dereferences the device.
    ImGui::BeginDisabled(!sampleLocations);
    // Keeps the index inside Names: a stored 5 would show as MSAA 8X. The configuration itself
    // stays as it is until an entry is chosen.
    const int current = std::clamp(int(config.antialiasing), 0, 3);
    if (ImGui::BeginCombo("Antialiasing", Names[current])) {
        // The color format depends on the precision in use, so the same device can offer a
        // different list for standard and high precision.
        const kiln::RenderSampleCounts colorCounts =
            frame.device->getSampleCountsSupported(RenderTarget::colorBufferFormat(frame.highPrecisionColor));
        const kiln::RenderSampleCounts depthCounts = frame.device->getSampleCountsSupported(RenderTarget::depthBufferFormat());
        for (int i = 0; i < 4; i++) {
            const uint32_t samples = UserConfiguration::msaaSampleCountFor(UserConfiguration::Antialiasing(i));
            // The supported counts are bit masks in which each sample count is its own bit. With a
            // mask of 7 (1, 2 and 4 samples), an entry that needs 8 gives 7 & 8 = 0 and is left
            // out. One missing bit, in color or in depth, is enough.
            if ((colorCounts & samples) == 0 || (depthCounts & samples) == 0) continue;
            const bool selected = i == current;
            // Choosing the current entry again also raises the flag. Whether multisampling must be
            // updated is decided separately in handOver, by comparing sample counts.
            if (ImGui::Selectable(Names[i], selected)) {
                config.antialiasing = UserConfiguration::Antialiasing(i);
                changes.user = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

} // namespace

// Draws the three configurations and sorts their edits into flags: discard for the resolution and
// the main aspect ratio, user for the other user settings, and one flag each for emulator and
// enhancement. The widget calls stand to the right of |=, which always evaluates them; a
// short-circuiting || would stop drawing a widget once its flag was set.
void GameEditor::drawConfigurationTab(const Frame& frame, Changes& changes) {
    UserConfiguration& config = *frame.userConfig;
    using UC = UserConfiguration;
    static const char* const ApiNames[] = {"D3D12", "Vulkan", "Metal", "Automatic"};
    static const char* const ResolutionNames[] = {"Original", "Window Integer Scale", "Manual"};
    static const char* const FilteringNames[] = {"Nearest", "Linear", "Pixel Scaling"};
    static const char* const AspectNames[] = {"Original", "Expand", "Manual"};
    static const char* const UpscaleNames[] = {"Original", "Scaled Only", "All"};
    static const char* const RefreshNames[] = {"Original", "Display", "Manual"};
    static const char* const ColorFormatNames[] = {"Standard", "High", "Automatic"};
    static const char* const ResolveNames[] = {"Disabled", "Enabled", "Automatic"};

    groupTitle("User Configuration (persistent)");
    changes.user |= enumCombo("Graphics API", config.graphicsAPI, ApiNames);
    // Metal gets its own message in place of the restart hint, so the two never appear together.
    if (config.graphicsAPI == UC::GraphicsAPI::Metal) {
        ImGui::Text("This API is not available on this platform!");
    } else if (int32_t(UC::resolvedGraphicsAPI(config.graphicsAPI)) != frame.graphicsAPI) {
        ImGui::Text("%s", RestartText);
    }
    // Raises discard rather than user; handOver passes that flag to the host along with the
    // configuration.
    changes.discard |= enumCombo("Resolution Mode", config.resolution, ResolutionNames);
    if (config.resolution == UC::Resolution::Manual) {
        // A step of 0.0 leaves out the plus and minus buttons. The field is drawn in Manual mode
        // only, and the multiplier keeps its value while another mode is chosen.
        changes.discard |= ImGui::InputDouble("Resolution Multiplier", &config.resolutionMultiplier, 0.0, 0.0, "%.6f");
    }
    // The steps are 1 for a click and 100 with Ctrl held. The widget sets no limits, so a typed 0
    // or negative number stays in the configuration until handOver calls validate.
    changes.user |= ImGui::InputInt("Downsample Multiplier", &config.downsampleMultiplier, 1, 100);
    drawAntialiasing(frame, changes);
    changes.user |= enumCombo("Filtering", config.filtering, FilteringNames);
    changes.discard |= enumCombo("Aspect Ratio Mode", config.aspectRatio, AspectNames);
    if (config.aspectRatio == UC::AspectRatio::Manual) {
        changes.discard |= ImGui::InputDouble("Aspect Ratio", &config.aspectTarget, 0.0, 0.0, "%.6f");
    }
    // Unlike the main aspect ratio above, this one raises user, so changing it alone does not ask
    // for a discard.
    changes.user |= enumCombo("Extended GBI Aspect Ratio Mode", config.extAspectRatio, AspectNames);
    if (config.extAspectRatio == UC::AspectRatio::Manual) {
        changes.user |= ImGui::InputDouble("Extended GBI Aspect Ratio", &config.extAspectTarget, 0.0, 0.0, "%.6f");
    }
    changes.user |= enumCombo("Upscale 2D Mode", config.upscale2D, UpscaleNames);
    changes.user |= enumCombo("Refresh Rate Mode", config.refreshRate, RefreshNames);
    if (config.refreshRate == UC::RefreshRate::Manual) {
        changes.user |= ImGui::InputInt("Refresh Rate Target", &config.refreshRateTarget, 1, 100);
    }
    // Must come before the combo, so that the format from before the first edit is remembered. If
    // that is 0, choosing 1 shows the restart text and going back to 0 hides it.
    if (rememberedColorFormat() == 3) rememberedColorFormat() = int32_t(config.internalColorFormat);
    changes.user |= enumCombo("Color Format", config.internalColorFormat, ColorFormatNames);
    if (int32_t(config.internalColorFormat) != rememberedColorFormat()) ImGui::Text("%s", RestartText);
    if (enumCombo("Hardware Resolve", config.hardwareResolve, ResolveNames)) {
        changes.user = true;
        // The switch is set at once, without waiting for handOver. Enabled and Automatic both turn
        // it on; only Disabled turns it off.
        if (frame.hardwareResolveSwitch != nullptr) *frame.hardwareResolveSwitch = config.hardwareResolve != UC::HardwareResolve::Disabled;
    }
    changes.user |= ImGui::Checkbox("Three-Point Filtering", &config.threePointFiltering);
    changes.user |= ImGui::Checkbox("High Performance State", &config.idleWorkActive);

    EmulatorConfiguration& emulator = *frame.emulatorConfig;
    groupTitle("Emulator Configuration (not persistent)");
    ImGui::Text("Dither");
    ImGui::Indent();
    changes.emulator |= ImGui::Checkbox("Post Blend Noise", &emulator.postBlendNoise);
    changes.emulator |= ImGui::Checkbox("Post Blend Noise Negative", &emulator.postBlendNoiseNegative);
    ImGui::Unindent();
    ImGui::Text("Framebuffer");
    ImGui::Indent();
    changes.emulator |= ImGui::Checkbox("Render to RAM", &emulator.renderToRAM);
    changes.emulator |= ImGui::Checkbox("Copy with GPU", &emulator.copyWithGPU);
    ImGui::Unindent();

    EnhancementConfiguration& enhancement = *frame.enhancementConfig;
    static const char* const PresentationNames[] = {"Console", "Skip Buffering", "Present Early"};
    groupTitle("Enhancement Configuration (not persistent)");
    // The lambda indents but does not undo it, so each use needs its own Unindent or the following
    // groups would drift to the right.
    auto heading = [](const char* text) {
        ImGui::Text("%s", text);
        ImGui::Indent();
    };
    // The switches that raise no flag are read by the display-list side directly.
    heading("Framebuffer");
    ImGui::Checkbox("Reinterpretation Fix ULS", &enhancement.reinterpretationFixULS);
    ImGui::Unindent();
    heading("Presentation");
    // ImGui hides the text after ## but keeps it in the widget's ID, so the label reads "Mode" and
    // stays distinct from other widgets of that name.
    changes.enhancement |= enumCombo("Mode##Presentation", enhancement.presentationMode, PresentationNames);
    changes.enhancement |= ImGui::Checkbox("Remove Black Borders", &enhancement.removeBlackBorders);
    ImGui::Unindent();
    heading("Rect");
    changes.enhancement |= ImGui::Checkbox("Fix LR with Scissor", &enhancement.fixRectLR);
    ImGui::Unindent();
    heading("F3DEX");
    ImGui::Checkbox("Force Branch", &enhancement.forceBranch);
    ImGui::Unindent();
    heading("S2DEX");
    ImGui::Checkbox("Fix Bilerp Mismatch", &enhancement.fixBilerpMismatch);
    ImGui::Checkbox("Framebuffer Fast Path", &enhancement.framebufferFastPath);
    ImGui::Unindent();
    heading("Textures");
    changes.enhancement |= ImGui::Checkbox("Scale LOD", &enhancement.scaleLOD);
    ImGui::Unindent();
}

// Lists the loaded replacement directories, edits their defaults and offers the load, save, dump
// and unload buttons. Without a texture cache the tab stays empty.
void GameEditor::drawTexturesTab(const Frame& frame) {
    TextureCache* cache = frame.textureCache;
    if (cache == nullptr) return;
    ReplacementMap& replacements = cache->textureMap.replacementMap;
    for (const ReplacementDirectory& directory : replacements.directories) {
        // The string is kept in a local so that the pointer from c_str outlives the Text call.
        // ImGui expects UTF-8, hence u8string, whose character type needs the cast.
        const std::u8string path = directory.path.u8string();
        ImGui::Text("Texture replacement path: %s", reinterpret_cast<const char*>(path.c_str()));
    }
    // Read once, before the buttons: a pack loaded further down does not bring up the controls
    // that depend on this until the next frame.
    const bool loaded = !replacements.directories.empty();
    if (loaded) {
        static const char* const ShiftNames[] = {"None", "Half"};
        static const char* const OperationNames[] = {"Preload", "Stream", "Stall"};
        // The defaults stay visible but locked unless a single directory is loaded, and the text
        // after EndDisabled gives the reason.
        ImGui::BeginDisabled(!replacements.singleDirectory);
        ReplacementConfiguration& configuration = replacements.database.configuration;
        // The combo works on a clamped copy, which keeps the index inside the names. A choice goes
        // through the cache's setter, not straight into the configuration.
        int shift = std::clamp(int(configuration.defaultShift), 0, 1);
        if (ImGui::Combo("Default Shift", &shift, ShiftNames, 2)) cache->setReplacementDefaultShift(ReplacementShift(shift));
        int operation = std::clamp(int(configuration.defaultOperation), 0, 2);
        if (ImGui::Combo("Default Operation", &operation, OperationNames, 3)) {
            cache->setReplacementDefaultOperation(ReplacementOperation(operation));
        }
        if (configuration.defaultOperation != ReplacementOperation::Stream) {
            ImGui::Text("Operation modes other than 'Stream' are not good for performance.");
            ImGui::Text("Only set this if you know what you're doing!");
        }
        ImGui::EndDisabled();
        if (!replacements.singleDirectory) ImGui::Text("Properties can only be edited when loading a texture pack as a single directory.");
    }
    // An empty child that works as a spacer: the negative height fills the tab down to 64 pixels
    // above its bottom, where the buttons go. EndChild is required whatever BeginChild returns.
    ImGui::BeginChild("##textureReplacements", ImVec2(0.0f, -64.0f));
    ImGui::EndChild();

    const std::vector<std::pair<std::string, std::string>> packFilter = {{"TSZ Files", "tsz"}};
    if (ImGui::Button("Load pack")) {
        const std::filesystem::path path = inspectorDialogs().openFile(packFilter);
        // An empty path means that nothing was chosen, and what is loaded stays as it is.
        if (!path.empty()) cache->loadReplacementDirectory(ReplacementDirectory{path, std::string()});
    }
    ImGui::SameLine();
    if (ImGui::Button("Load directory")) {
        const std::filesystem::path path = inspectorDialogs().pickDirectory();
        if (!path.empty()) cache->loadReplacementDirectory(ReplacementDirectory{path, std::string()});
    }
    ImGui::SameLine();
    if (ImGui::Button("Save directory")) cache->saveReplacementDatabase();
    ImGui::SameLine();
    // No separate flag exists: dumping is on exactly while the dump directory is not empty, which
    // is why stopping sets an empty path.
    const bool dumping = !frame.host->textureDumpDirectory().empty();
    if (ImGui::Button(dumping ? "Stop dumping textures" : "Start dumping textures")) {
        if (dumping) {
            frame.host->setTextureDumpDirectory(std::filesystem::path());
        } else {
            // An empty result from the dialog leaves dumping off. The hashes are cleared on each
            // start, not on a stop.
            frame.host->setTextureDumpDirectory(inspectorDialogs().pickDirectory());
            frame.host->clearDumpedTextureHashes();
        }
    }
    if (replacements.singleDirectory) {
        ImGui::SameLine();
        if (ImGui::Button("Remove unused entries")) cache->removeUnusedReplacements();
    }
    if (loaded) {
        ImGui::SameLine();
        if (ImGui::Button("Unload textures")) cache->clearReplacements();
    }
    if (ImGui::Button("Load packs")) {
        std::vector<ReplacementDirectory> packs;
        // Opens the dialog again after each choice until it returns an empty path. Choosing A,
        // then B, then cancelling loads both in that order with one call; cancelling at once loads
        // nothing.
        for (std::filesystem::path path = inspectorDialogs().openFile(packFilter); !path.empty(); path = inspectorDialogs().openFile(packFilter)) {
            packs.push_back(ReplacementDirectory{path, std::string()});
        }
        if (!packs.empty()) cache->loadReplacementDirectories(std::move(packs));
    }
    ImGui::SameLine();
    if (ImGui::Button("Load directories")) {
        std::vector<ReplacementDirectory> folders;
        // Same loop as for the packs, with the directory dialog.
        for (std::filesystem::path path = inspectorDialogs().pickDirectory(); !path.empty(); path = inspectorDialogs().pickDirectory()) {
            folders.push_back(ReplacementDirectory{path, std::string()});
        }
        if (!folders.empty()) cache->loadReplacementDirectories(std::move(folders));
    }
}

// Plots the timers, then lists averages, texture memory, shader switches and device facts.
// Averages and memory figures sit inside the plot's branch, so they are missing whenever BeginPlot
// returns false.
void GameEditor::drawRenderTab(const Frame& frame) {
    // The rings are copied out of the timers' atomics before they are plotted.
    static std::vector<double> ring;
    const GameEditorTimers& timers = frame.timers;
    if (Chart::BeginPlot("Frametimes")) {
        Chart::SetupAxisY("ms", true, 0.0, 20.0);
        for (uint32_t t = 0; t < GameEditorTimers::Count; t++) {
            const ProfilingTimer* timer = timers.timers[t];
            if (timer == nullptr) continue;
            ring.resize(timer->size());
            for (uint32_t i = 0; i < timer->size(); i++) ring[i] = timer->sample(i);
            // 7 is the position of "Update Screen (API)" in Names, so this number must follow if
            // the table is reordered.
            if (t == 7) Chart::HideNextLine();
            // The samples are copied in slot order, not rotated by age; the ring's index is passed
            // along with them.
            Chart::PlotLine(GameEditorTimers::Names[t], ring.data(), int(ring.size()), int(timer->index()), sizeof(double));
        }
        Chart::EndPlot();
        for (uint32_t t = 0; t < GameEditorTimers::Count; t++) {
            // A missing timer keeps its line, with an average of 0. The rate is 1000 divided by
            // the milliseconds, so 16 ms gives 62.5 FPS.
            const double average = timers.timers[t] != nullptr ? timers.timers[t]->average() : 0.0;
            ImGui::Text(GameEditorTimers::AverageFormats[t], average, 1000.0 / average);
        }
        ImGui::NewLine();
        if (frame.textureCache != nullptr) {
            const ReplacementMemoryStats stats = frame.textureCache->getReplacementMemoryStats();
            // Bytes are divided by 1024 * 1024, so 268435456 shows as 256.0 MB.
            ImGui::Text("Texture Pool Used: %.1f MB\n", double(stats.usedMemory) / 1048576.0);
            ImGui::Text("Texture Pool Cached: %.1f MB\n", double(stats.cachedMemory) / 1048576.0);
            ImGui::Text("Texture Pool Limit: %1.f MB\n", double(stats.memoryLimit) / 1048576.0);
            ImGui::Text("Average Texture Stream: %fms\n", double(frame.textureCache->getAverageStreamLoadTime()) / 1000.0);
        }
    }
    ImGui::NewLine();
    ImGui::Text("Specialized Shaders: %u", frame.host->specializedShaderCount());
    ImGui::NewLine();
    // ImGui edits a plain bool, so the atomic is read into a local and written back on each draw,
    // clicked or not. A null flag draws no checkbox.
    auto atomicCheckbox = [](const char* label, std::atomic<bool>* flag) {
        if (flag == nullptr) return;
        bool value = flag->load();
        ImGui::Checkbox(label, &value);
        flag->exchange(value);
    };
    atomicCheckbox("Ubershaders Only", frame.ubershadersOnly);
    atomicCheckbox("Ubershaders Visible", frame.ubershadersVisible);
    ImGui::NewLine();
    static const char* const ApiTexts[] = {"Graphics API: D3D12", "Graphics API: Vulkan", "Graphics API: Metal"};
    // The range test guards the table, which has no entry for Automatic or for a negative value.
    ImGui::Text("%s", frame.graphicsAPI >= 0 && frame.graphicsAPI <= 2 ? ApiTexts[frame.graphicsAPI] : "Graphics API: Unknown");
    ImGui::Text("Display Refresh Rate (OS): %d\n", int(frame.host->windowRefreshRate()));
    // What follows is read from the device, so without one the tab ends here.
    if (frame.device == nullptr) return;
    const kiln::RenderDeviceCapabilities& caps = frame.device->getCapabilities();
    // Needs the capability as well as a swap chain, since the rate is asked of the swap chain, not
    // of the window as above.
    if (caps.displayTiming && frame.swapChain != nullptr) ImGui::Text("Display Refresh Rate (RHI): %d\n", int(frame.swapChain->getRefreshRate()));
    const kiln::RenderDeviceDescription& description = frame.device->getDescription();
    ImGui::Text("Vendor ID: 0x%08x", description.vendor);
    // The cast makes the argument match %llx on platforms where a 64-bit integer is an unsigned
    // long.
    ImGui::Text("Driver Version: 0x%016llx", static_cast<unsigned long long>(description.driverVersion));
    // From here on the capabilities print as 1 or 0.
    ImGui::Text("Raytracing: %d", int(caps.raytracing));
    ImGui::Text("Raytracing State Update: %d", int(caps.raytracingStateUpdate));
    ImGui::Text("Sample Locations: %d", int(caps.sampleLocations));
    ImGui::Text("Descriptor Indexing: %d", int(caps.descriptorIndexing));
    ImGui::Text("Scalar Block Layout: %d", int(caps.scalarBlockLayout));
    ImGui::Text("Sampler Mirror Clamp To Edge: %d", int(caps.samplerMirrorClampToEdge));
    ImGui::Text("Present Wait: %d", int(caps.presentWait));
    ImGui::Text("Display Timing: %d", int(caps.displayTiming));
    ImGui::Text("Prefer HDR: %d", int(caps.preferHDR));
}

} // namespace Tessera
