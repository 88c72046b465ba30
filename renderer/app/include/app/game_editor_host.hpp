// What the game editor asks of the renderer, answered by the application: its present queue's
// inspector, the shared queue resources' configuration hand-overs and the facts the window shows.
#pragma once
#include "inspector/game_editor.hpp"

namespace Tessera {

class Application;
class EmulationState;

class ApplicationEditorHost : public GameEditorHost {
public:
    ApplicationEditorHost(Application* app, EmulationState* state) : app(app), state(state) {}

    std::recursive_mutex& presentMutex() override;
    Inspector* inspector() override;
    bool takeInspectorOpened() override;
    void updateMultisampling() override;
    void handOverUserConfig(const UserConfiguration& config, bool discard) override;
    void handOverEnhancementConfig(const EnhancementConfiguration& config) override;
    void handOverEmulatorConfig(const EmulatorConfiguration& config) override;
    void presentationScale(float scale[2], bool& useVIResolution) override;
    uint32_t windowRefreshRate() override;
    uint32_t specializedShaderCount() override;
    std::filesystem::path textureDumpDirectory() override;
    void setTextureDumpDirectory(const std::filesystem::path& directory) override;
    void clearDumpedTextureHashes() override;

private:
    Application* app;
    EmulationState* state;
};

} // namespace Tessera
