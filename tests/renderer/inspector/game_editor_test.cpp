// The "Game editor" window on a headless inspector and a fake renderer: which controls raise
// which hand-over, the texts its tabs show, and a closed inspector drawing nothing.
#include <gmock/gmock.h>

#include <cfloat>

#include "common/workload.hpp"
#include "emulation/vi.hpp"
#include "headless_inspector.hpp"
#include "inspector/game_editor.hpp"
#include "kiln/render_interface.hpp"
#include "presets/draw_call_presets.hpp"
#include "sized_swap_chain.hpp"
#include "textures/texture_cache.hpp"

namespace game_editor_test {
namespace {

using namespace Tessera;
using inspector_test::HeadlessInspector;
using inspector_test::loggedText;
using inspector_test::tabItemId;
using kiln::test::SizedSwapChain;
using testing::HasSubstr;
using testing::Not;

// Answers the editor's host calls without an application behind them: an override returns a fixed
// value, passes on a public field, or counts the call. Tests set the fields up before a frame and
// read them after it, so a control's effect shows as a changed counter or a stored argument.
class FakeHost : public GameEditorHost {
public:
    std::recursive_mutex& presentMutex() override { return mutex; }
    Inspector* inspector() override { return open; }
    // Reads and clears the flag in one step, so one opening is reported to one caller only; a
    // second call answers false until a test sets the flag again.
    bool takeInspectorOpened() override { return std::exchange(justOpened, false); }
    void updateMultisampling() override { multisamplingUpdates++; }
    // User settings arrive here with and without a discard. The count covers both kinds, and
    // lastDiscard keeps only the latest call's flag, so it means something only after a counted
    // call.
    void handOverUserConfig(const UserConfiguration& config, bool discard) override {
        userHandOvers++;
        lastDiscard = discard;
        handedUser = config;
    }
    void handOverEnhancementConfig(const EnhancementConfiguration&) override { enhancementHandOvers++; }
    void handOverEmulatorConfig(const EmulatorConfiguration&) override { emulatorHandOvers++; }
    void presentationScale(float scale[2], bool& useVIResolution) override {
        scale[0] = scale[1] = 1.0f;
        useVIResolution = false;
    }
    uint32_t windowRefreshRate() override { return 60; }
    uint32_t specializedShaderCount() override { return 3; }
    std::filesystem::path textureDumpDirectory() override { return dumpDirectory; }
    void setTextureDumpDirectory(const std::filesystem::path& directory) override { dumpDirectory = directory; }
    void clearDumpedTextureHashes() override { dumpedHashesCleared++; }

    std::recursive_mutex mutex;
    // Not owned. Null plays the closed inspector; SetUp points it at the fixture's own one.
    Inspector* open = nullptr;
    bool justOpened = false;
    int multisamplingUpdates = 0, userHandOvers = 0, enhancementHandOvers = 0, emulatorHandOvers = 0, dumpedHashesCleared = 0;
    bool lastDiscard = false;
    UserConfiguration handedUser;
    std::filesystem::path dumpDirectory;
};

// Wires a GameEditor::Frame to plain members of the fixture. The frame holds their addresses, so a
// test changes a member and the next inspect sees it, and the members live as long as the frame
// does.
class GameEditorWindow : public HeadlessInspector {
protected:
    void SetUp() override {
        HeadlessInspector::SetUp();
        // A window large enough for every control of a tab, so that none is clipped.
        io().DisplaySize = ImVec2(1920.0f, 4000.0f);
        // ImGui keeps a window's size under its name, so a frame ahead of the editor's first one
        // leaves "Game editor" at 1900 by 3900, which fits the 1920 by 4000 display set above.
        frame([] {
            ImGui::SetNextWindowSize(ImVec2(1900.0f, 3900.0f));
            ImGui::Begin("Game editor");
            ImGui::End();
        });
        host.open = inspector.get();
        editor.host = &host;
        editor.userConfig = &user;
        editor.emulatorConfig = &emulator;
        editor.enhancementConfig = &enhancement;
        editor.textureCache = &textureCache;
        editor.debugger = &debugger;
        editor.drawCallLibraryInspector = &library;
        // The editor works on this array in place: the free camera test writes a last position
        // into lastMouse and reads the updated one back from it.
        editor.lastMousePosition = lastMouse;
        editor.vi = &vi;
        editor.workload = &workload;
        editor.userConfigChanged = &userChanged;
        // The API taken as running. ConfigurationTextsFollowTheChoices relies on it: choosing
        // D3D12 brings up the restart text, choosing Vulkan removes it.
        editor.graphicsAPI = 1;
    }
    // Activates the control `label` of the tab `tab` (the tab itself when null) as a click would:
    // the window is laid out, the activation requested, and the next frame acts on it.
    void activate(const char* tab, const char* label) {
        // Two frames come first because ImGui measures a new window in its first frame and shows
        // it from the second.
        GameEditor::inspect(editor);
        GameEditor::inspect(editor);
        // The window stays submitted in the requesting frame, so that its popups stay open.
        frame([&] {
            // The call only stores the id; the item reacts when it is submitted in the following
            // frame, which is the inspect below. A control is submitted only while its tab is
            // selected, so tests of another tab first activate that tab with a null label.
            ImGui::ActivateItem(tabItemId("Game editor", "##tabs", tab, label));
            GameEditor::drawWindow(editor);
        });
        GameEditor::inspect(editor);
    }
    // Returns the text of the tab that is selected at the moment. It calls drawTabs inside a
    // window of the same name as the editor's, so the ids, and with them the selected tab, carry
    // over from activate. The changes go into a local that is dropped with the frame.
    std::string shownText() {
        std::string text;
        frame([&] {
            ImGui::Begin("Game editor");
            GameEditor::Changes changes;
            text = loggedText([&] { GameEditor::drawTabs(editor, changes, false); });
            ImGui::End();
        });
        return text;
    }

    FakeHost host;
    GameEditor::Frame editor;
    UserConfiguration user;
    EmulatorConfiguration emulator;
    EnhancementConfiguration enhancement;
    TextureCache textureCache;
    DebuggerInspector debugger;
    DrawCallLibraryInspector library;
    int32_t lastMouse[4] = {};
    VI vi;
    Workload workload;
    bool userChanged = false;
};

// Clicks one control per row and compares the counters with the row's numbers. The rows share one
// fixture and the settings are not put back between them, so each row has to name a different
// control.
TEST_F(GameEditorWindow, EachControlRaisesItsOwnHandOver) {
    struct Case {
        const char* label;
        int user, discard, emulator, enhancement;
    };
    const Case cases[] = {
        {"Three-Point Filtering", 1, 0, 0, 0},
        {"High Performance State", 1, 0, 0, 0},
        {"Post Blend Noise", 0, 0, 1, 0},
        {"Copy with GPU", 0, 0, 1, 0},
        {"Remove Black Borders", 0, 0, 0, 1},
        {"Scale LOD", 0, 0, 0, 1},
        {"Force Branch", 0, 0, 0, 0}, // read by the display-list side directly: nothing is copied
        {"Reinterpretation Fix ULS", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Cleared for each row, since the counters would otherwise add up over the table.
        host.userHandOvers = host.emulatorHandOvers = host.enhancementHandOvers = 0;
        userChanged = false;
        activate("Configuration", c.label);
        // Both kinds of user hand-over reach the same host method, so the two columns are added:
        // "Scale LOD" expects 0 + 0 = 0 calls here, "Three-Point Filtering" 1 + 0 = 1.
        EXPECT_EQ(host.userHandOvers, c.user + c.discard) << c.label;
        EXPECT_EQ(host.emulatorHandOvers, c.emulator) << c.label;
        EXPECT_EQ(host.enhancementHandOvers, c.enhancement) << c.label;
        EXPECT_EQ(userChanged, c.user + c.discard > 0) << c.label;
        // lastDiscard is not cleared between rows, so it is looked at only where this row handed
        // the user settings over.
        if (c.user) { EXPECT_FALSE(host.lastDiscard) << c.label; }
    }
    // Each control did act, whether it raised a flag or not.
    EXPECT_FALSE(user.threePointFiltering);
    EXPECT_TRUE(enhancement.forceBranch);
}

TEST_F(GameEditorWindow, TheCursorMapsOntoTheNativeOutput) {
    // A 320 by 244 native output (unit scales, a 640 by 480 region) shown in the 320 by 240 frame
    // that fills a 640 by 480 swap chain.
    vi.width = 320;
    vi.xScale = vi.yScale = 0x400;
    // The start sits in the upper 16 bits and the end in the lower: 748 - 108 = 640 across, and
    // 517 - 37 = 480 down in the next line.
    vi.horizontalVideo = (108u << 16) | 748u;
    vi.verticalVideo = (37u << 16) | 517u;
    ASSERT_EQ(vi.resolution(), (VIResolution{320, 244}));
    SizedSwapChain swapChain(640, 480);
    // A copy of the fixture's frame, so that nothing outlives the swap chain that points into it.
    GameEditor::Frame sized = editor;
    sized.swapChain = &swapChain;
    struct Case {
        float mouseX, mouseY, x, y;
    };
    // With the frame filling the swap chain, x scales by 320 / 640 and y by 244 / 480: the mouse
    // at (480, 120) gives 480 / 2 = 240 and 120 * 244 / 480 = 61. The far corner gives the full
    // 320 by 244, not the last pixel.
    const Case cases[] = {{320, 240, 160, 122}, {0, 0, 0, 0}, {640, 480, 320, 244}, {480, 120, 240, 61}};
    for (const Case& c : cases) {
        const float mouse[2] = {c.mouseX, c.mouseY};
        float point[2];
        GameEditor::pickingPoint(sized, mouse, point);
        EXPECT_FLOAT_EQ(point[0], c.x) << c.mouseX;
        EXPECT_FLOAT_EQ(point[1], c.y) << c.mouseY;
    }
}

TEST_F(GameEditorWindow, AClosedInspectorDrawsNothingAndHandsNothingOver) {
    host.open = nullptr;
    const int frames = ImGui::GetFrameCount();
    GameEditor::inspect(editor);
    EXPECT_EQ(host.userHandOvers, 0);
    // ImGui counts a frame when it begins, so an equal count shows that none was even started.
    EXPECT_EQ(ImGui::GetFrameCount(), frames);
}

TEST_F(GameEditorWindow, JustOpenedSwitchesTheFreeCameraOff) {
    debugger.camera.enabled = true;
    host.justOpened = true;
    GameEditor::inspect(editor);
    EXPECT_FALSE(debugger.camera.enabled);
    // The editor has to fetch the flag through takeInspectorOpened, which clears it; otherwise the
    // camera would be switched off again in later frames.
    EXPECT_FALSE(host.justOpened);
}

TEST_F(GameEditorWindow, WithoutAPointerTheFreeCameraKeepsItsLastPositionAndStaysPut) {
    debugger.camera.enabled = true;
    debugger.camera.farPlane = 1001.0f; // a pan speed of 200 units per display width
    lastMouse[0] = 100;
    lastMouse[1] = 50;
    io().MouseDown[ImGuiMouseButton_Middle] = true;
    const Matrix4x4 before = debugger.camera.viewMatrix;
    // Two rounds, because the button is newly pressed in the first and already held in the second;
    // neither may move the camera.
    for (int i = 0; i < 2; i++) { // the pointer gone while the middle button is held
        // ImGui's mark for "no mouse position". Taken as a real position it would overwrite the
        // last one and give an enormous drag distance.
        io().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        GameEditor::inspect(editor);
        EXPECT_EQ(lastMouse[0], 100);
        EXPECT_EQ(lastMouse[1], 50);
        EXPECT_EQ(debugger.camera.viewMatrix.m[3][0], before.m[3][0]);
    }
    // Back over the window, the drag goes on from the last position.
    io().MousePos = ImVec2(100.0f + 19.2f, 50.0f);
    GameEditor::inspect(editor);
    // The position is kept in whole pixels: 119.2 becomes 119, so the drag is 19 pixels and the
    // pan 200 * 19 / 1920, about 1.98 units.
    EXPECT_EQ(lastMouse[0], 119);
    EXPECT_NEAR(debugger.camera.viewMatrix.m[3][0] - before.m[3][0], 200.0f * 19.0f / 1920.0f, 1e-3f);
    io().MouseDown[ImGuiMouseButton_Middle] = false;
}

TEST_F(GameEditorWindow, ConfigurationTextsFollowTheChoices) {
    user.graphicsAPI = UserConfiguration::GraphicsAPI::Metal;
    // The first reading only lets the new tab bar settle; the second one replaces it and is the
    // one checked.
    std::string text = shownText();
    text = shownText();
    EXPECT_THAT(text, HasSubstr("This API is not available on this platform!"));
    EXPECT_THAT(text, Not(HasSubstr("Resolution Multiplier")));
    user.graphicsAPI = UserConfiguration::GraphicsAPI::D3D12; // not the running Vulkan
    user.resolution = UserConfiguration::Resolution::Manual;
    text = shownText();
    EXPECT_THAT(text, HasSubstr("You must restart the application for this change to be applied."));
    EXPECT_THAT(text, HasSubstr("Resolution Multiplier"));
    // The resolution stays Manual here, so the API alone accounts for the restart text going away.
    user.graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    text = shownText();
    EXPECT_THAT(text, Not(HasSubstr("You must restart")));
}

TEST_F(GameEditorWindow, TexturesTabWithoutPacksOffersOnlyLoading) {
    // A null label selects the tab itself, so that shownText logs this tab and not the one shown
    // at first.
    activate("Textures", nullptr);
    const std::string text = shownText();
    EXPECT_THAT(text, HasSubstr("Load pack"));
    EXPECT_THAT(text, HasSubstr("Start dumping textures"));
    EXPECT_THAT(text, Not(HasSubstr("Texture replacement path")));
    EXPECT_THAT(text, Not(HasSubstr("Default Shift")));
    EXPECT_THAT(text, Not(HasSubstr("Remove unused entries")));
    EXPECT_THAT(text, Not(HasSubstr("Unload textures")));
}

TEST_F(GameEditorWindow, DumpingStartsWithACancelledDialogStaysOffButForgetsDumpedHashes) {
    // inspectorDialogs hands out a shared object by reference, so the replaced picker would stay
    // for later tests. The checks below are EXPECTs, which do not leave the test early, so the
    // last line puts the saved one back even when they fail.
    InspectorDialogs saved = inspectorDialogs();
    // An empty path is what a cancelled dialog gives back.
    inspectorDialogs().pickDirectory = [] { return std::filesystem::path(); };
    activate("Textures", nullptr);
    activate("Textures", "Start dumping textures");
    EXPECT_TRUE(host.dumpDirectory.empty());
    // The hashes are cleared even though no directory was chosen and dumping stays off.
    EXPECT_EQ(host.dumpedHashesCleared, 1);
    inspectorDialogs() = saved;
}

TEST_F(GameEditorWindow, DebuggerStatisticsOfAPairWithoutProjections) {
    workload.fbPairs.assign(1, FramebufferPair());
    // The count is kept apart from the vector's size, so a test has to set both, and to matching
    // values.
    workload.fbPairCount = 1;
    activate("Debugger", nullptr);
    const std::string text = shownText();
    EXPECT_THAT(text, HasSubstr("Draw calls: 0"));
    EXPECT_THAT(text, HasSubstr("Triangles: 0"));
    EXPECT_THAT(text, HasSubstr("Framebuffer Pairs: 1"));
    EXPECT_THAT(text, HasSubstr("RDRAM Synchronizations: 1"));
    EXPECT_THAT(text, HasSubstr("Framebuffers #0"));
}

} // namespace
} // namespace game_editor_test
