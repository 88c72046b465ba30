// The display-list debugger's state and its panels: the pause switch and view options that the
// frame's rendering obeys, the free camera, the highlight colours written into the shown
// workload, picking under the cursor, and the tree of the frame's framebuffer pairs,
// projections and draw calls.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/draw_call.hpp"
#include "common/matrix.hpp"
#include "presets/draw_call_presets.hpp"
#include "textures/replacement_database.hpp"

namespace Tessera {

class FramebufferManager;
class ReplacementMap;
class TextureCache;
struct VI;
struct Workload;
struct DebuggerState;
struct FreeCamera;

// A free camera in place of the game's perspective view: row-vector matrices, the world matrix
// the inverse of the view matrix once it has been set or moved.
struct DebuggerCamera {
    bool enabled = false;
    uint32_t targetIndex = 0;
    Matrix4x4 viewMatrix = Matrix4x4::identity();
    Matrix4x4 worldMatrix;
    Matrix4x4 projectionMatrix;
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    float fov = 0.75f;

    // debugger_camera.cpp
    // Once per UI frame while enabled: a middle-button drag pans, with Left Ctrl dollies and with
    // Left Alt turns, unless the UI wants the mouse. The mouse position is always stored.
    void update(int32_t lastMousePosition[2], const int32_t mousePosition[2], const int32_t displaySize[2]);
    // One drag step of (dx, dy), each a fraction of the display size.
    void move(float dx, float dy, bool ctrl, bool alt);
};

// The dialogs the inspector opens; tests replace them so that nobody has to answer.
struct InspectorDialogs {
    std::filesystem::path (*openFile)(const std::vector<std::pair<std::string, std::string>>& filters) = nullptr;
    std::filesystem::path (*saveFile)(const std::vector<std::pair<std::string, std::string>>& filters) = nullptr;
    std::filesystem::path (*pickDirectory)() = nullptr;
};
// The process's dialogs: the platform's file dialogs unless replaced.
InspectorDialogs& inspectorDialogs();

// The three popups of the texture-replacement panel; each name is also the popup's title.
struct TextureReplacementPopups {
    TextureCache* textureCache = nullptr;
    const char* directoryOnlyPopup = "Replace directory only";
    const char* outdatedPopup = "Replace outdated";
    const char* errorPopup = "Replace error";
};

// debugger_panels.cpp: texts and geometry shared by the debugger and the game editor.
// The name of a combiner input id; "C_UNKNOWN" past the list.
std::string combinerInputName(uint32_t inputId);
// The combiner's colour or alpha equation of one cycle (false: cycle 0) as
// "(A(a) - B(b)) * C(c) + D(d)" with every input's raw value.
std::string colorCombinerFormula(const ColorCombiner& combiner, bool cycle);
std::string alphaCombinerFormula(const ColorCombiner& combiner, bool cycle);
// A replacement image's path relative to the pack's folder, "/"-separated; none when the image
// lies outside it (another drive, or a path that climbs out with "..").
std::optional<std::string> replacementRelativePath(const std::filesystem::path& image, const std::filesystem::path& packFolder);
// What "Replace" does with the loaded packs: a popup when they cannot take a replacement, else
// the image dialog.
enum class ReplaceStep { DirectoryOnly, Outdated, ChooseFile };
ReplaceStep replaceStep(const ReplacementMap& replacements);
// Hash, "Replace", "Copy hash", the popups and, for a hash the loaded packs replace, its path,
// shift and operation.
void drawTextureReplacementPanel(const TextureReplacementPopups& popups, uint64_t hash, ReplacementShift shift);

// How well the blender of a draw call's other mode can be emulated, as the draw-call panel shows it.
struct BlenderAnalysis {
    struct Cycle {
        bool passthrough = false;
        bool numeratorCanOverflow = false;
        bool usesFramebufferColor = false;
    };
    int32_t cyclesUsed = 0;
    int32_t cyclesComputed = 0;
    Cycle cycles[2];
    bool simpleEmulation = false;
    int32_t approximation = 0;

    // draw_call_panel.cpp
    static BlenderAnalysis analyse(uint32_t otherModeL, uint32_t otherModeH);
};

// The debugger's colours (RGBA 8-8-8-8, alpha one half).
namespace DebuggerColors {
uint32_t hovered();
uint32_t groupZero();
uint32_t noTiles();
uint32_t allNative();
uint32_t someNative();
uint32_t noneNative();
// A stable colour per seed: blue for a world matrix without group, red for a group id.
uint32_t ungroupedMatrix(uint32_t matrixIndex);
uint32_t group(uint32_t groupId);
} // namespace DebuggerColors

struct DebuggerInspector {
    struct CallIndices {
        uint32_t framebufferPair = 0;
        uint32_t projection = 0;
        uint32_t call = 0;
        friend bool operator==(const CallIndices&, const CallIndices&) = default;
    };
    struct PickCandidate {
        uint32_t framebufferPair = 0;
        uint32_t projection = 0;
        uint32_t call = 0;
        float depth = 0.0f;
    };

    static constexpr const char* PopupName = "##popupCallindices";

    int32_t selectedLoadIndex = -1;
    int32_t selectedTileIndex = -1;
    uint32_t selectedFramebufferPair = 0;
    uint32_t selectedProjection = 0;
    uint32_t selectedCall = 0;
    std::optional<CallIndices> hoveredCall;
    bool focusSelection = false;
    std::vector<CallIndices> popupCandidates;
    bool paused = false;
    // The view block the workload takes at submission.
    bool viewDepthBuffer = false;
    int32_t viewFramebufferIndex = -1;
    uint32_t viewFramebufferAddress = 0;
    int32_t viewDrawCall = -1;
    float interpolationWeight = 1.0f;
    DebuggerCamera camera;
    bool viewTransformGroups = false;
    bool viewNativeSamplers = false;

    // debugger_picking.cpp
    // The draw calls under the point (native output pixels), nearest first; only calls whose
    // ranges lie inside the workload's lists are tested.
    static void collectPickCandidates(const Workload& workload, float x, float y, std::vector<PickCandidate>& candidates);
    // Fills the popup list from the candidates and opens the popup; a miss changes nothing.
    void pickDrawCalls(const Workload& workload, const float point[2]);
    void setCameraFromProjection(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex);
    // The view block and camera as the workload carries them to the renderer.
    void copyViewInto(Workload& workload) const;
    void copyViewInto(DebuggerState& state, FreeCamera& freeCamera) const;

    // debugger_inspector.cpp
    static std::string framebufferPairLabel(uint32_t index);
    static std::string projectionLabel(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex);
    // The pick popup, drawn every inspector frame; answers focusSelection.
    bool drawPopup(Workload& workload);
    // The "Debugger" tab. createRequested is set when the user asks for a draw-call preset of
    // the call whose key is then in `key`.
    void draw(const VI& vi, Workload& workload, const FramebufferManager* framebufferManager, TextureCache* textureCache,
              DrawCallKey& key, bool& createRequested);
    // The view sliders' limits applied to the current workload.
    void clampViewOptions(const Workload& workload);
    // The pass over the frame: the shown framebuffer's address and every call's highlight.
    void updateHighlights(Workload& workload);

    // debugger_tree.cpp: the tab's lower parts.
    void drawWarnings(Workload& workload);
    // The frame's S2D commands (the draw calls of each background) with their images'
    // replacement controls; a hovered header shows its calls in the hover colour.
    void drawS2DCommands(Workload& workload, TextureCache* textureCache);
    void drawLists(const Workload& workload);
    void drawTree(Workload& workload, const FramebufferManager* framebufferManager, TextureCache* textureCache, DrawCallKey& key,
                  bool& createRequested);

    // draw_call_panel.cpp: the detail view of one open draw call.
    void drawCallPanel(Workload& workload, uint32_t pairIndex, uint32_t projectionIndex, uint32_t callIndex,
                       const FramebufferManager* framebufferManager, TextureCache* textureCache, DrawCallKey& key,
                       bool& createRequested);
};

} // namespace Tessera
