// Recorded frames through the real renderer on lavapipe.
#include "renderer_frames.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace brelk::pictures {

namespace {

// Guest memory as large as the emulation's 24-bit physical addresses reach.
constexpr size_t GuestBytes = 16u << 20;
// The prefix of each microcode segment that identifies it.
constexpr uint32_t MicrocodePrefix = 0x100;

Picture picture_of(shown_frames::HookedFrame& frame) {
    Picture picture(frame.width, frame.height);
    if (frame.readback == nullptr) return picture;
    const uint8_t* bytes = static_cast<const uint8_t*>(frame.readback->map());
    for (size_t i = 0; i < picture.pixels.size(); i++) {
        picture.pixels[i] = Rgba{bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], 255};
    }
    frame.readback->unmap();
    return picture;
}

} // namespace

RendererFrames::RendererFrames() : rdram_(GuestBytes) {}

RendererFrames::~RendererFrames() { finish(); }

bool RendererFrames::start(const RendererSettings& settings, const FrameRecording& frame, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("no display: ") + SDL_GetError();
        return false;
    }
    video_ = true;
    Tessera::SetRenderHooks(&shown_frames::initHook, &shown_frames::drawHook, &shown_frames::deinitHook);
    {
        std::lock_guard<std::mutex> lock(shown_frames::hookState.mutex);
        shown_frames::hookState.frames.clear();
        shown_frames::hookState.surface = nullptr;
    }
    for (uint32_t i = 0; i < 14; i++) core_.viRegisters[i] = &vi_[i];
    core_.rdram = rdram_.data();
    core_.miInterruptRegister = &mi_interrupt_;
    configuration_.detectDataPath = false;
    configuration_.useConfigurationFile = false;
    configuration_.vulkanDebug.validation = true;
    configuration_.vulkanDebug.callback = &kiln::test::ValidationLog::record;
    configuration_.vulkanDebug.userData = &log_;
    configuration_.timeSource = &clock_;

    // The game's microcode as the one known build, of the game's family.
    const auto segment = [&](uint32_t address, Tessera::GBISegment& row) {
        if (address + MicrocodePrefix > frame.memory.size()) return false;
        row = {MicrocodePrefix, XXH3_64bits(frame.memory.data() + address, MicrocodePrefix), {&descriptor_}, 1};
        return true;
    };
    descriptor_.family = uint32_t(Tessera::GBIUCode::F3D);
    if (!segment(frame.microcode & 0xFFFFF8, text_row_) || !segment(frame.microcode_data & 0xFFFFF8, data_row_)) {
        error = "the recording's microcode lies outside its memory";
        return false;
    }
    database_ = {{&text_row_, 1}, {&data_row_, 1}};

    app_ = std::make_unique<Tessera::Application>(core_, configuration_);
    brelk::renderer::map_graphics_config(settings.graphics, app_->userConfig);
    app_->userConfig.graphicsAPI = Tessera::UserConfiguration::GraphicsAPI::Vulkan;
    app_->emulatorConfig.postBlendNoiseNegative = true; // as the program's renderer context sets it
    if (app_->setup(0) != Tessera::Application::SetupResult::Success) {
        error = "the renderer was not set up";
        return false;
    }
    app_->dlInterpreter->gbiManager.database = &database_;
    app_->workloadQueue->ubershadersOnly = settings.ubershaders_only;
    std::lock_guard<std::mutex> lock(shown_frames::hookState.mutex);
    shown_frames::hookState.surface = app_->presentSurface.get();
    return true;
}

uint64_t RendererFrames::show(const FrameRecording& frame, int vi_ticks) {
    std::memcpy(rdram_.data(), frame.memory.data(), std::min(frame.memory.size(), rdram_.size()));
    app_->emulationState->rsp->reset();
    app_->dlInterpreter->loadUCodeGBI(frame.microcode & 0x3FFFFFF, frame.microcode_data & 0x3FFFFFF, true);
    app_->processDisplayLists(rdram_.data(), frame.display_list & 0x3FFFFFF, 0, true);
    std::copy(frame.vi.begin(), frame.vi.end(), vi_);
    for (int tick = 0; tick < vi_ticks; tick++) app_->updateScreen();
    return app_->emulationState->lastPresentId;
}

std::vector<ShownPicture> RendererFrames::take(uint64_t present) {
    shown_frames::waitUntilShown(*app_);
    std::vector<ShownPicture> out;
    std::lock_guard<std::mutex> lock(shown_frames::hookState.mutex);
    for (shown_frames::HookedFrame& frame : shown_frames::hookState.frames) {
        if (present != 0 && frame.presentId != present) continue;
        if (frame.readback == nullptr) continue;
        out.push_back(ShownPicture{frame.presentId, frame.interpolationSlot, picture_of(frame)});
    }
    return out;
}

std::vector<std::string> RendererFrames::finish() {
    {
        std::lock_guard<std::mutex> lock(shown_frames::hookState.mutex);
        shown_frames::hookState.frames.clear();
        shown_frames::hookState.surface = nullptr;
    }
    if (app_ != nullptr) {
        app_->end();
        SDL_Window* window = app_->appWindow != nullptr ? app_->appWindow->sdlWindow : nullptr;
        app_.reset();
        if (window != nullptr) SDL_DestroyWindow(window);
    }
    if (video_) {
        Tessera::SetRenderHooks(nullptr, nullptr, nullptr);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_ = false;
    }
    return log_.take();
}

} // namespace brelk::pictures
