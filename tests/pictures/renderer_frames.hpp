// Recorded frames of the game through the real renderer on lavapipe, with the graphics settings
// a player chooses: each frame's guest memory is put in place, its graphics task's list is run as
// the renderer context runs it, the VI registers it was shown with are set and the screen updated;
// what every present showed is read back as pictures. Validation messages are kept for the test
// to fail on.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "brelk/renderer/context_rules.hpp"
#include "emulation/gbi.hpp"
#include "pictures/picture.hpp"
#include "pictures/recording.hpp"
#include "shown_frames.hpp"
#include "vulkan_test_device.hpp"

namespace brelk::pictures {

struct RendererSettings {
    vesper::renderer::GraphicsConfig graphics; // as the settings screen stores it
    bool ubershaders_only = true;              // false: the specialised pipelines where built
    int window_width = 0, window_height = 0;   // the window's client size; 0 keeps the default
};

// One presented frame: the present's own frame (slot -1) or an in-between frame.
struct ShownPicture {
    uint64_t present = 0;
    int32_t slot = -1;
    Picture picture;
};

class RendererFrames {
public:
    RendererFrames();
    ~RendererFrames();
    RendererFrames(const RendererFrames&) = delete;
    RendererFrames& operator=(const RendererFrames&) = delete;

    // Opens the window and sets the renderer up; the microcode of `frame` becomes the one row of
    // the database (its family the game's). False with `error` when anything fails.
    bool start(const RendererSettings& settings, const FrameRecording& frame, std::string& error);
    // Runs one frame and `vi_ticks` screen updates; returns the id of the last present queued.
    uint64_t show(const FrameRecording& frame, int vi_ticks = 2);
    // Waits until the last present has shown every frame, then takes what the hook read back for
    // `present` (every present when 0).
    std::vector<ShownPicture> take(uint64_t present = 0);
    // Waits until every specialised pipeline asked for so far is built; false when one failed.
    bool wait_for_specialised_pipelines();
    // Ends the renderer; returns the validation messages of the whole run.
    std::vector<std::string> finish();

    Tessera::Application& application() { return *app_; }

private:
    kiln::test::ValidationLog log_;
    shown_frames::ClockAdvancedByUse clock_;
    std::vector<uint8_t> rdram_;
    std::vector<uint8_t> previous_; // the guest memory of the frame shown last
    uint32_t vi_[14] = {};
    uint32_t mi_interrupt_ = 0;
    Tessera::Application::Core core_;
    Tessera::Application::Configuration configuration_;
    Tessera::GBIDescriptor descriptor_{};
    Tessera::GBISegment text_row_{}, data_row_{};
    Tessera::GBIDatabase database_;
    std::unique_ptr<Tessera::Application> app_;
    bool video_ = false;
};

} // namespace brelk::pictures
