// Recorded frames through the real renderer on lavapipe.
#include "renderer_frames.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace brelk::pictures {

namespace {

// Guest memory as large as the emulation's 24-bit physical addresses reach.
constexpr size_t GuestBytes = 16u << 20;
// The prefix of each microcode segment that identifies it.
constexpr uint32_t MicrocodePrefix = 0x100;
// How far from the first frame's image the image of the present before the frames lies.
constexpr uint32_t WarmUpImageOffset = 0x100000;

Picture picture_of(shown_frames::HookedFrame& frame) {
    Picture picture(frame.width, frame.height);
    if (frame.readback == nullptr) return picture;
    const uint8_t* bytes = static_cast<const uint8_t*>(frame.readback->map());
    for (size_t i = 0; i < picture.pixels.size(); i++) {
        if (frame.highPrecision) {
            const auto channel = [&](size_t c) {
                uint16_t v;
                std::memcpy(&v, bytes + 8 * i + 2 * c, 2);
                return uint8_t((uint32_t(v) * 255 + 32767) / 65535);
            };
            picture.pixels[i] = Rgba{channel(0), channel(1), channel(2), 255};
        } else {
            picture.pixels[i] = Rgba{bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], 255};
        }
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
    if (settings.window_width > 0 && settings.window_height > 0) {
        SDL_SetWindowSize(app_->appWindow->sdlWindow, settings.window_width, settings.window_height);
        for (int attempt = 0; attempt < 400 && !app_->swapChain->needsResize(); attempt++) {
            SDL_PumpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!app_->swapChain->needsResize()) {
            error = "the window did not take the size " + std::to_string(settings.window_width) + "x" + std::to_string(settings.window_height);
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(shown_frames::hookState.mutex);
        shown_frames::hookState.surface = app_->presentSurface.get();
        shown_frames::hookState.highPrecision = app_->usesHDR;
    }
    // The swap chain takes the window's size at the first present, and a frame is drawn for the
    // size known when its workload starts (the widescreen settings take their width from it): a
    // screen update of an image no frame shows presents once before the frames.
    std::copy(frame.vi.begin(), frame.vi.end(), vi_);
    vi_[1] = (frame.vi_origin() + WarmUpImageOffset) % GuestBytes;
    for (int tick = 0; tick < 2; tick++) app_->updateScreen();
    shown_frames::waitUntilShown(*app_);
    const auto facts_match = [&] {
        const Tessera::SharedQueueResources::SwapChainFacts facts = app_->sharedResources->swapChainFacts();
        return facts.width != 0 && facts.width == app_->swapChain->getWidth() && facts.height == app_->swapChain->getHeight();
    };
    for (int attempt = 0; attempt < 400 && !facts_match(); attempt++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    take();
    if (!facts_match()) {
        error = "the swap chain did not take the window's size";
        return false;
    }
    return true;
}

uint64_t RendererFrames::show(const FrameRecording& frame, int vi_ticks) {
    // Guest memory changes from frame to frame as the game changed it: only what differs from the
    // previous frame's is written, so that what the renderer keeps in guest memory (framebuffers
    // it wrote back) is not taken for the game's own writes. After the first frame the image the
    // VI shows is left out too: its bytes are what the recording run's renderer drew there, and
    // the screen update would take them for the CPU's writes into the framebuffer (a frame shown
    // after one from elsewhere in the run would show the recorded picture over its own).
    const size_t bytes = std::min(frame.memory.size(), rdram_.size());
    size_t shown_first = 0, shown_end = 0;
    if (!previous_.empty()) {
        const size_t line = size_t(frame.vi[2] & 0xFFF) * ((frame.vi[0] & 3) == 3 ? 4 : 2);
        shown_first = frame.vi_origin() >= line ? frame.vi_origin() - line : 0;
        shown_end = frame.vi_origin() + line * 240;
    }
    const auto write = [&](size_t from, size_t to) {
        if (from < to) std::memcpy(rdram_.data() + from, frame.memory.data() + from, to - from);
    };
    constexpr size_t block = 4096;
    for (size_t at = 0; at < bytes; at += block) {
        const size_t length = std::min(block, bytes - at);
        if (at + length <= previous_.size() && std::memcmp(previous_.data() + at, frame.memory.data() + at, length) == 0) continue;
        write(at, std::min(at + length, std::max(at, shown_first)));
        write(std::max(at, std::min(at + length, shown_end)), at + length);
    }
    previous_.assign(frame.memory.begin(), frame.memory.begin() + ptrdiff_t(bytes));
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
    std::vector<shown_frames::HookedFrame>& frames = shown_frames::hookState.frames;
    for (shown_frames::HookedFrame& frame : frames) {
        if ((present != 0 && frame.presentId != present) || frame.readback == nullptr) continue;
        out.push_back(ShownPicture{frame.presentId, frame.interpolationSlot, picture_of(frame)});
        frame.readback.reset();
    }
    std::erase_if(frames, [](const shown_frames::HookedFrame& frame) { return frame.readback == nullptr; });
    return out;
}

bool RendererFrames::wait_for_specialised_pipelines() {
    shown_frames::waitUntilShown(*app_);
    Tessera::RasterShaderCache& cache = *app_->rasterShaderCache;
    for (int attempt = 0; attempt < 60000 && cache.queuedCount() != 0 && cache.failureCount() == 0; attempt++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Nothing is waiting now: this returns once the builds in progress are stored.
    cache.discardQueueAndWait();
    return cache.failureCount() == 0 && cache.shaderCount() != 0;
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
