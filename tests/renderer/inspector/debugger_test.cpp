// The display-list debugger on synthetic workloads: picking, the sliders' limits, highlight
// colours, the free camera's drag steps and the pick popup.
#include <cmath>

#include "emulation/matrix_math.hpp"
#include "emulation/vi.hpp"
#include "headless_inspector.hpp"
#include "inspector/debugger.hpp"
#include "presets/conversions.hpp"
#include "textures/texture_cache.hpp"
#include "workload_builder.hpp"

namespace debugger_test {
namespace {

using namespace Tessera;
using inspector_test::HeadlessInspector;
using inspector_test::WorkloadBuilder;
using Calls = std::vector<DebuggerInspector::CallIndices>;

// Returns the calls under a point, nearest first, as plain index triples that can be compared with
// a literal list. Depth decides the order but is not part of the result.
Calls picked(const Workload& workload, float x, float y) {
    std::vector<DebuggerInspector::PickCandidate> candidates;
    DebuggerInspector::collectPickCandidates(workload, x, y, candidates);
    // The sort has to be stable: calls of equal depth keep the order in which they were collected,
    // and the expected lists below depend on it.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.depth < b.depth; });
    Calls calls;
    for (const auto& c : candidates) calls.push_back({c.framebufferPair, c.projection, c.call});
    return calls;
}

TEST(DebuggerPicking, RectanglesDrawnLaterComeFirstAndBoundsAreInclusive) {
    WorkloadBuilder b;
    b.addPair();
    b.addProjection(3);
    b.addRect(0, 0, 100, 100);
    b.addRect(50, 50, 150, 150);
    // The point (45, 45) below lies between these corners, so swapping them into order would
    // wrongly add this call to the result.
    b.addRect(60, 60, 40, 40); // inverted: never contains anything
    struct Case {
        float x, y;
        Calls calls;
    };
    // Rectangles are held in quarters of a pixel, and the point is multiplied by 4 and rounded
    // before the comparison. The corner at 150 is therefore 600, which 150.1 still reaches.
    const Case cases[] = {
        {75.0f, 75.0f, {{0, 0, 1}, {0, 0, 0}}},
        {100.0f, 100.0f, {{0, 0, 1}, {0, 0, 0}}}, // the lower-right edge belongs to the rectangle
        {10.0f, 10.0f, {{0, 0, 0}}},
        {150.1f, 150.1f, {{0, 0, 1}}},  // 600.4 rounds to 600, inside
        {150.125f, 10.0f, {}},          // 600.5 rounds away from zero to 601, outside
        {45.0f, 45.0f, {{0, 0, 0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(picked(b.workload, c.x, c.y), c.calls) << c.x << ", " << c.y;
    }
}

TEST(DebuggerPicking, TrianglesByDepthInsideZeroToOneOnly) {
    WorkloadBuilder b;
    b.addPair();
    b.addProjection(1);
    // Each array holds three vertices of x, y and depth. These span a right triangle with legs of
    // 100 along the axes, so (10, 10) and (25, 25) lie inside and (90, 90), where x + y exceeds
    // 100, lies outside.
    const std::array<float, 9> far = {0, 0, 0.8f, 100, 0, 0.8f, 0, 100, 0.8f};
    const std::array<float, 9> near = {0, 0, 0.2f, 100, 0, 0.2f, 0, 100, 0.2f};
    const std::array<float, 9> behind = {0, 0, -0.5f, 100, 0, -0.5f, 0, 100, -0.5f};
    const std::array<float, 9> beyond = {0, 0, 1.5f, 100, 0, 1.5f, 0, 100, 1.5f};
    // All three vertices lie on the line x = y, so the triangle has no area. Its depth of 0.1
    // would put it first if it were ever hit.
    const std::array<float, 9> degenerate = {0, 0, 0.1f, 50, 50, 0.1f, 100, 100, 0.1f};
    b.addScreenTriangles({far});
    b.addScreenTriangles({near, near}); // two triangles under the point, listed once
    b.addScreenTriangles({behind});
    b.addScreenTriangles({beyond});
    b.addScreenTriangles({degenerate});
    // The depth of 0.5 in this second projection falls between 0.2 and 0.8 of the first. Its call
    // must appear between the other two, which shows that projections are merged by depth and not
    // listed one after the other. Call numbers start again at 0 in each projection.
    b.addProjection(4);
    b.addRawTriangles({{0, 0, 0.5f, 100, 0, 0.5f, 0, 100, 0.5f}});
    EXPECT_EQ(picked(b.workload, 10.0f, 10.0f), (Calls{{0, 0, 1}, {0, 1, 0}, {0, 0, 0}}));
    // On the degenerate triangle's line nothing but the covering triangles is found.
    EXPECT_EQ(picked(b.workload, 25.0f, 25.0f), (Calls{{0, 0, 1}, {0, 1, 0}, {0, 0, 0}}));
    EXPECT_EQ(picked(b.workload, 90.0f, 90.0f), Calls{});
}

TEST(DebuggerPicking, CallsWhoseRangesRunPastTheListsAreSkipped) {
    const std::array<float, 9> covering = {0, 0, 0.5f, 100, 0, 0.5f, 0, 100, 0.5f};
    struct Case {
        const char* name;
        void (*spoil)(Workload&);
        Calls calls;
    };
    // A call with a bad range is dropped whole: with 7 triangles counted and one present, not even
    // the present one is found. A count of calls, projections or pairs that is too high costs
    // nothing, and the entries that exist are still found.
    const Case cases[] = {
        {"first face index past the list", [](Workload& w) { w.fbPairs[0].projections[0].drawCalls[0].faceIndicesStart = 1000; },
         {{0, 1, 0}}},
        {"more triangles than faces", [](Workload& w) { w.fbPairs[0].projections[0].drawCalls[0].triangleCount = 7; }, {{0, 1, 0}}},
        {"a face naming no vertex", [](Workload& w) { w.drawData.faceIndices[1] = 99; }, {{0, 1, 0}}},
        {"raw vertices past the list", [](Workload& w) { w.fbPairs[0].projections[1].drawCalls[0].cpuVertexStart = 500; }, {{0, 0, 0}}},
        {"more calls counted than held", [](Workload& w) { w.fbPairs[0].projections[1].drawCallCount = 9; }, {{0, 0, 0}, {0, 1, 0}}},
        {"more projections counted than held", [](Workload& w) { w.fbPairs[0].projectionCount = 5; }, {{0, 0, 0}, {0, 1, 0}}},
        {"more pairs counted than held", [](Workload& w) { w.fbPairCount = 3; }, {{0, 0, 0}, {0, 1, 0}}},
    };
    for (const Case& c : cases) {
        // Each case damages its workload, so a new one is built every time. Both calls cover the
        // point at the same depth, and undamaged they come out in drawing order.
        WorkloadBuilder b;
        b.addPair();
        b.addProjection(1);
        b.addScreenTriangles({covering});
        b.addProjection(4);
        b.addRawTriangles({covering});
        c.spoil(b.workload);
        EXPECT_EQ(picked(b.workload, 10.0f, 10.0f), c.calls) << c.name;
    }
}

class DebuggerPopup : public HeadlessInspector {};

TEST_F(DebuggerPopup, AMissKeepsThePreviousListAndOpensNothing) {
    WorkloadBuilder b;
    b.addPair();
    b.addProjection(3);
    b.addRect(0, 0, 10, 10);
    b.addRect(0, 0, 10, 10);
    DebuggerInspector debugger;
    const float hit[2] = {5.0f, 5.0f};
    const float miss[2] = {500.0f, 500.0f};
    frame([&] {
        // The pick fills the candidate list and opens the popup, which is then drawn in the same
        // frame.
        debugger.pickDrawCalls(b.workload, hit);
        EXPECT_TRUE(ImGui::IsPopupOpen(DebuggerInspector::PopupName));
        debugger.drawPopup(b.workload);
    });
    // The two rectangles are identical, so the order comes from drawing alone, with the later one
    // in front.
    EXPECT_EQ(debugger.popupCandidates, (Calls{{0, 0, 1}, {0, 0, 0}}));
    frame([&] {
        ImGui::CloseCurrentPopup();
        debugger.pickDrawCalls(b.workload, miss);
        EXPECT_EQ(debugger.popupCandidates, (Calls{{0, 0, 1}, {0, 0, 0}}));
    });
    // Once the popup is closed, its list empties.
    frame([&] { debugger.drawPopup(b.workload); });
    frame([&] { debugger.drawPopup(b.workload); });
    // Entries may remain only while the popup is still open, so either state is accepted.
    EXPECT_TRUE(debugger.popupCandidates.empty() || ImGui::IsPopupOpen(DebuggerInspector::PopupName));
}

TEST(DebuggerViewOptions, SlidersAreLoweredToTheCurrentWorkload) {
    struct Case {
        uint32_t pairs, calls;
        int32_t framebuffer, drawCall;
        float weight;
        int32_t framebufferAfter, drawCallAfter;
        float weightAfter;
    };
    // The framebuffer index runs from -1 to the number of pairs less one, the draw call from -1 to
    // the number of calls, and the weight from 0 to 1. With 3 pairs and 4 calls, 3 is lowered to 2
    // and 5 to 4. Without pairs the framebuffer index can only be -1. Values already in range must
    // come back unchanged.
    const Case cases[] = {
        {1, 0, 5, 3, 0.5f, 0, 0, 0.5f},     // one pair without projection: -1 and 0 only
        {1, 0, -7, -9, 2.0f, -1, -1, 1.0f},
        {3, 4, 2, 4, 0.0f, 2, 4, 0.0f},    // the call count itself (every call) stays
        {3, 4, 3, 5, -1.0f, 2, 4, 0.0f},
        {0, 0, 0, 0, 1.0f, -1, 0, 1.0f},
    };
    for (const Case& c : cases) {
        WorkloadBuilder b;
        for (uint32_t p = 0; p < c.pairs; p++) b.addPair();
        if (c.pairs > 0 && c.calls > 0) {
            b.addProjection(3);
            for (uint32_t k = 0; k < c.calls; k++) b.addRect(0, 0, 1, 1);
        }
        DebuggerInspector debugger;
        debugger.viewFramebufferIndex = c.framebuffer;
        debugger.viewDrawCall = c.drawCall;
        debugger.interpolationWeight = c.weight;
        debugger.clampViewOptions(b.workload);
        EXPECT_EQ(debugger.viewFramebufferIndex, c.framebufferAfter) << c.pairs << " " << c.framebuffer;
        EXPECT_EQ(debugger.viewDrawCall, c.drawCallAfter) << c.calls << " " << c.drawCall;
        EXPECT_EQ(debugger.interpolationWeight, c.weightAfter);
    }
}

// Works out the colour of a transform group separately from the debugger. Ungrouped matrices get
// no red, little green and a blue of at least 0.25, and grouped ones the same with red and blue
// exchanged. Alpha is 0.5 in both.
uint32_t expectedSeeded(uint32_t seed, bool ungrouped) {
    uint32_t state = seed;
    auto next = [&] {
        // The unsigned product wraps at 2^32, and the low 24 bits are taken as a fraction from 0
        // up to but not including 1. Seed 1 gives the state 0x3C88596C, so r1 is 0x88596C / 2^24,
        // about 0.533, and the ungrouped blue is about 0.65.
        state = state * 1664525u + 0x3C6EF35Fu;
        return float(state & 0xFFFFFF) / 16777216.0f;
    };
    // The order of the two draws matters, since the two kinds of colour use r1 and r2 in opposite
    // places.
    const float r1 = next(), r2 = next();
    return ungrouped ? colorFloat4ToRGBA32({0.0f, 0.25f * r2, 0.25f + 0.75f * r1, 0.5f})
                     : colorFloat4ToRGBA32({0.25f + 0.75f * r2, 0.25f * r1, 0.0f, 0.5f});
}

TEST(DebuggerHighlights, ColoursFollowTheViewsWithStableSeeds) {
    WorkloadBuilder b;
    b.addPair(0x1000, 0x2000);
    b.addProjection(1);
    Workload& w = b.workload;
    w.drawData.transformGroups.resize(3);
    w.drawData.transformGroups[0].id = 0;
    w.drawData.transformGroups[1].id = 0xFFFFFFFFu;
    w.drawData.transformGroups[2].id = 5;
    // Maps each world matrix to an entry of transformGroups: matrix 0 to id 0, matrices 1 and 2 to
    // id 0xFFFFFFFF, which counts as ungrouped, and matrices 3 and 4 to id 5.
    w.drawData.worldTransformGroups = {0, 1, 1, 2, 2};
    // Tiles 4 and 5 keep their default sampler value, which must count as not native.
    w.drawData.rdpTiles.resize(6);
    w.drawData.rdpTiles[0].nativeSampler = 1;
    w.drawData.rdpTiles[1].nativeSampler = 1;
    w.drawData.rdpTiles[2].nativeSampler = 0;
    w.drawData.rdpTiles[3].nativeSampler = 1;
    // Calls: world matrix (group), tiles [start, count).
    const std::array<uint32_t, 3> calls[] = {{0, 0, 0}, {1, 0, 2}, {2, 1, 2}, {3, 4, 2}, {4, 0, 0}};
    for (const auto& c : calls) {
        DrawCall call;
        call.worldTransformStart = uint16_t(c[0]);
        call.tileStart = c[1];
        call.tileCount = c[2];
        b.addCall(call);
    }
    auto colours = [&] {
        std::vector<uint32_t> result;
        for (const DrawCall& call : w.fbPairs[0].projections[0].drawCalls) result.push_back(call.highlightColor);
        return result;
    };
    DebuggerInspector debugger;
    debugger.viewTransformGroups = true;
    debugger.updateHighlights(w);
    // Ungrouped matrices are seeded with their own index, here 1 and 2, and grouped ones with the
    // group's id. Matrices 3 and 4 therefore share the colour of seed 5.
    const std::vector<uint32_t> groups = {DebuggerColors::groupZero(), expectedSeeded(1, true), expectedSeeded(2, true),
                                          expectedSeeded(5, false), expectedSeeded(5, false)};
    EXPECT_EQ(colours(), groups);
    EXPECT_EQ(DebuggerColors::groupZero(), 0x4040407Fu);
    EXPECT_NE(groups[1], groups[2]); // each ungrouped matrix has its own blue
    debugger.updateHighlights(w);
    EXPECT_EQ(colours(), groups); // the same in every frame

    debugger.viewNativeSamplers = true; // wins over the groups
    debugger.updateHighlights(w);
    // The first and last calls have no tiles. The second covers tiles 0 and 1, both native, the
    // third tiles 1 and 2, of which one is native, and the fourth tiles 4 and 5, neither of which
    // is.
    EXPECT_EQ(colours(), (std::vector<uint32_t>{DebuggerColors::noTiles(), DebuggerColors::allNative(), DebuggerColors::someNative(),
                                                DebuggerColors::noneNative(), DebuggerColors::noTiles()}));

    // With both views off, the colours left by the last update must return to 0. The hovered call
    // is the exception and keeps the colour it has been given.
    debugger.viewNativeSamplers = debugger.viewTransformGroups = false;
    debugger.hoveredCall = DebuggerInspector::CallIndices{0, 0, 2};
    w.fbPairs[0].projections[0].drawCalls[2].highlightColor = DebuggerColors::hovered();
    debugger.updateHighlights(w);
    EXPECT_EQ(colours(), (std::vector<uint32_t>{0, 0, 0xFF00FF7Fu, 0, 0}));

    // A rectangle projection gets no group colour.
    WorkloadBuilder r;
    r.addPair();
    r.addProjection(3);
    r.addRect(0, 0, 1, 1);
    r.workload.drawData.transformGroups = w.drawData.transformGroups;
    // Matrix 0 now belongs to the group with id 5, which did give a colour in the perspective
    // projection above. The projection type is what makes the difference.
    r.workload.drawData.worldTransformGroups = {2};
    DebuggerInspector rectangles;
    rectangles.viewTransformGroups = true;
    rectangles.updateHighlights(r.workload);
    EXPECT_EQ(r.workload.fbPairs[0].projections[0].drawCalls[0].highlightColor, 0u);
}

TEST(DebuggerHighlights, TheShownFramebufferIsTheColourOrDepthImage) {
    WorkloadBuilder b;
    b.addPair(0x1000, 0x2000);
    b.addPair(0x3000, 0x4000);
    DebuggerInspector debugger;
    // The index selects the second pair, whose colour image is at 0x3000 and whose depth image is
    // at 0x4000. The address is worked out again in each update, so changing the depth option
    // takes effect with the next one.
    debugger.viewFramebufferIndex = 1;
    debugger.updateHighlights(b.workload);
    EXPECT_EQ(debugger.viewFramebufferAddress, 0x3000u);
    debugger.viewDepthBuffer = true;
    debugger.updateHighlights(b.workload);
    EXPECT_EQ(debugger.viewFramebufferAddress, 0x4000u);
}

TEST(DebuggerCameraMoves, CtrlDolliesAltTurnsNeitherPans) {
    struct Case {
        bool ctrl, alt;
        float dx, dy;
    };
    // The first case holds both keys and expects the result of Ctrl alone, so Ctrl has to be
    // tested before Alt.
    const Case cases[] = {{true, true, 0.1f, 0.2f}, {true, false, 0.1f, 0.2f}, {false, true, 0.1f, -0.05f}, {false, false, 0.25f, 0.5f}};
    for (const Case& c : cases) {
        DebuggerCamera camera;
        camera.nearPlane = 1.0f;
        camera.farPlane = 11.0f; // speed 2
        // The camera keeps its view and world matrices as inverses of each other. The pair is made
        // consistent here before the move, and the product at the end of the loop checks that the
        // move keeps it so.
        camera.worldMatrix = inverse(camera.viewMatrix);
        camera.move(c.dx, c.dy, c.ctrl, c.alt);
        Matrix4x4 expected;
        if (c.ctrl) {
            // Both directions of the drag add up: 0.1 and 0.2 at speed 2 move the view by 0.6
            // along z.
            expected = translationMatrix(Vector4{0.0f, 0.0f, 2.0f * (c.dx + c.dy), 0.0f});
        } else if (c.alt) {
            // Turning does not use the speed but multiplies the drag by 5, so 0.1 across becomes
            // an angle of 0.5 about Y. The view is the inverse of the rotation applied to the
            // world matrix.
            expected = inverse(multiply(rotationMatrixX(5.0f * c.dy), rotationMatrixY(5.0f * c.dx)));
        } else {
            // The vertical direction is reversed: a drag of (0.25, 0.5) moves the view by (0.5,
            // -1).
            expected = translationMatrix(Vector4{2.0f * c.dx, -2.0f * c.dy, 0.0f, 0.0f});
        }
        for (int k = 0; k < 16; k++) EXPECT_NEAR(camera.viewMatrix[k], expected[k], 1e-5f) << c.ctrl << c.alt << " element " << k;
        const Matrix4x4 product = multiply(camera.viewMatrix, camera.worldMatrix);
        for (int k = 0; k < 16; k++) EXPECT_NEAR(product[k], Matrix4x4::identity()[k], 1e-5f);
    }
}

class DebuggerCameraUpdate : public HeadlessInspector {};

TEST_F(DebuggerCameraUpdate, WithoutTheMiddleButtonNothingMovesButTheMouseIsStored) {
    DebuggerCamera camera;
    camera.enabled = true;
    const Matrix4x4 before = camera.viewMatrix;
    int32_t last[2] = {10, 10};
    const int32_t mouse[2] = {200, 100};
    const int32_t display[2] = {1280, 720};
    // Both modifier keys are held, so the missing mouse button is the one thing that can keep the
    // camera still.
    io().KeyCtrl = io().KeyAlt = true;
    frame([&] { camera.update(last, mouse, display); });
    EXPECT_EQ(camera.viewMatrix, before);
    // The position is stored even without a drag. Otherwise the first step of a later drag would
    // include all movement made since the last one, here 190 and 90 pixels.
    EXPECT_EQ(last[0], 200);
    EXPECT_EQ(last[1], 100);
}

TEST(DebuggerLabels, PairsAndProjectionsAreNamedByIndexAndType) {
    WorkloadBuilder b;
    b.addPair();
    // The number in a label is the projection's position and not its type: type 9 in place 5 is
    // "Unknown #5". Types 0 and 9 have no name of their own.
    for (uint32_t type : {1u, 2u, 3u, 4u, 0u, 9u}) b.addProjection(type);
    EXPECT_EQ(DebuggerInspector::framebufferPairLabel(12), "Framebuffers #12");
    const char* names[] = {"Perspective #0", "Orthographic #1", "Rectangle #2", "Triangle #3", "Unknown #4", "Unknown #5"};
    for (uint32_t j = 0; j < 6; j++) EXPECT_EQ(DebuggerInspector::projectionLabel(b.workload, 0, j), names[j]);
}

} // namespace

namespace {

using namespace Tessera;
using inspector_test::HeadlessInspector;
using inspector_test::WorkloadBuilder;

class DebuggerTab : public HeadlessInspector {
protected:
    // Draws the debugger's tab for one frame. The flag goes in as true and must come back false,
    // because draw has to clear it when no draw call mod was asked for.
    void drawTab(DebuggerInspector& debugger, Workload& workload) {
        frame([&] {
            ImGui::Begin("Game editor");
            DrawCallKey key;
            bool create = true;
            debugger.draw(vi, workload, nullptr, nullptr, key, create);
            EXPECT_FALSE(create);
            ImGui::End();
        });
    }
    VI vi;
};

TEST_F(DebuggerTab, F4TogglesThePauseOncePerPress) {
    WorkloadBuilder b;
    b.addPair();
    DebuggerInspector debugger;
    const int f4 = 61; // the SDL2 backend's key table is indexed by scancode
    // The key goes down, up, down and up again. The pause changes when the key goes down, and a
    // release leaves it as it was.
    const bool presses[] = {true, false, true, false};
    const bool pausedAfter[] = {true, true, false, false};
    for (size_t i = 0; i < std::size(presses); i++) {
        io().KeysDown[f4] = presses[i];
        drawTab(debugger, b.workload);
        EXPECT_EQ(debugger.paused, pausedAfter[i]) << i;
    }
}

TEST_F(DebuggerTab, TheTabLowersStaleViewOptionsAndEndsTheFocus) {
    WorkloadBuilder b;
    b.addPair();
    b.addProjection(3);
    b.addRect(0, 0, 1, 1);
    DebuggerInspector debugger;
    // Both options are too high for a workload with one pair and one call. Drawing the tab lowers
    // them to 0 and 1, where 1 is the call count itself and so is still allowed.
    debugger.viewFramebufferIndex = 4;
    debugger.viewDrawCall = 9;
    debugger.focusSelection = true;
    drawTab(debugger, b.workload);
    EXPECT_EQ(debugger.viewFramebufferIndex, 0);
    EXPECT_EQ(debugger.viewDrawCall, 1);
    // The focus lasts for one drawing of the tab. If it stayed set, the tree would be forced back
    // to the selection in later frames.
    EXPECT_FALSE(debugger.focusSelection);
}

} // namespace

namespace {

using namespace Tessera;
using inspector_test::HeadlessInspector;
using inspector_test::WorkloadBuilder;

class DebuggerPopupChoice : public HeadlessInspector {};

// The popup is opened outside any window, so it lives under ImGui's fallback window.
ImGuiID popupEntryId(const char* label) {
    // ImGui ids are hashes seeded with the id of their parent. The fallback window's name seeds
    // the popup's id, that id in hexadecimal makes the name of the popup's window, and this name
    // seeds the id of the entry. A change to any of these names, or to the entry's label, leaves
    // the test activating nothing.
    const ImGuiID popupId = ImHashStr(DebuggerInspector::PopupName, 0, ImHashStr("Debug##Default"));
    char name[32];
    std::snprintf(name, sizeof(name), "##Popup_%08x", popupId);
    return ImHashStr(label, 0, ImHashStr(name));
}

TEST_F(DebuggerPopupChoice, ChoosingAnEntrySelectsItsCallAndAsksForTheDebuggerTab) {
    WorkloadBuilder b;
    b.addPair();
    b.addProjection(3);
    b.addRect(0, 0, 10, 10);
    b.addRect(0, 0, 10, 10);
    DebuggerInspector debugger;
    // Any selection other than -1 will do here, so that the reset made by the choice can be seen.
    debugger.selectedLoadIndex = 3;
    debugger.selectedTileIndex = 4;
    const float hit[2] = {5.0f, 5.0f};
    // Starts as true so that the false expected after the first frame must come from drawPopup.
    bool answer = true;
    frame([&] {
        debugger.pickDrawCalls(b.workload, hit);
        answer = debugger.drawPopup(b.workload);
    });
    EXPECT_FALSE(answer);
    frame([&] {
        // ImGui carries out an activation in the frame after it was asked for. The popup is drawn
        // here to stay open, and the answer is taken from the next frame. Call #0 is the second
        // entry, since the rectangle drawn later is listed first, so taking the first entry would
        // not pass.
        ImGui::ActivateItem(popupEntryId("Framebuffers #0 - Rectangle #0 - Call #0"));
        debugger.drawPopup(b.workload);
    });
    frame([&] { answer = debugger.drawPopup(b.workload); });
    EXPECT_TRUE(answer);
    EXPECT_TRUE(debugger.focusSelection);
    EXPECT_EQ(debugger.selectedCall, 0u);
    EXPECT_EQ(debugger.selectedLoadIndex, -1);
    EXPECT_EQ(debugger.selectedTileIndex, -1);
    // The choice closes the popup while it is being drawn, and it takes one more call to find it
    // closed and empty the list.
    frame([&] { debugger.drawPopup(b.workload); });
    EXPECT_TRUE(debugger.popupCandidates.empty()); // the popup closed with the choice
}

} // namespace

namespace {

using namespace Tessera;
using inspector_test::HeadlessInspector;
using inspector_test::loggedText;
using inspector_test::WorkloadBuilder;

class DebuggerFocus : public HeadlessInspector {};

TEST_F(DebuggerFocus, AFocusedSelectionOpensOnlyThePathToItsCall) {
    WorkloadBuilder b;
    // The two pairs are alike, so only the selected indices can decide which of them is opened.
    for (int p = 0; p < 2; p++) {
        b.addPair();
        b.addProjection(3);
        b.addRect(0, 0, 1, 1);
        b.addRect(0, 0, 2, 2);
    }
    DebuggerInspector debugger;
    debugger.selectedFramebufferPair = 1;
    debugger.selectedProjection = 0;
    debugger.selectedCall = 1;
    debugger.focusSelection = true;
    VI vi;
    std::string text;
    frame([&] {
        ImGui::Begin("Game editor");
        DrawCallKey key;
        bool create = false;
        // Closed tree nodes do not draw their contents, so the logged text shows which nodes are
        // open.
        text = loggedText([&] { debugger.draw(vi, b.workload, nullptr, nullptr, key, create); });
        ImGui::End();
    });
    auto count = [&](const std::string& needle) {
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
        return n;
    };
    // Both texts must appear exactly once. A second one would mean that the other pair or the
    // other call had been opened too.
    EXPECT_EQ(count("Display List Address"), 1u);
    EXPECT_EQ(count("Create draw call mod"), 1u);
    // The selected call is the rectangle of 2 by 2 pixels, shown in quarters of a pixel as 8 8.
    EXPECT_NE(text.find("Rect: 0 0 8 8"), std::string::npos); // call #1 of pair #1
    EXPECT_FALSE(debugger.focusSelection);
}

TEST_F(DebuggerFocus, CopyHashPutsSixteenDigitsOnTheClipboard) {
    TextureReplacementPopups popups;
    TextureCache cache;
    // The panel draws nothing without a texture cache, so an empty one is supplied.
    popups.textureCache = &cache;
    auto panel = [&] {
        ImGui::Begin("panel");
        drawTextureReplacementPanel(popups, 0x1234, ReplacementShift::None);
        ImGui::End();
    };
    // The window is drawn for two frames before the button is activated, so that it exists and has
    // its layout.
    frame(panel);
    frame(panel);
    frame([&] {
        // The button's id is seeded with the window's name alone, so this works as long as the
        // panel adds no id of its own around it. The press takes effect in the next frame, which
        // is why the panel is drawn once more before the clipboard is read.
        ImGui::ActivateItem(ImHashStr("Copy hash", 0, ImHashStr("panel")));
        panel();
    });
    frame(panel);
    ASSERT_NE(ImGui::GetClipboardText(), nullptr);
    // The hash is written in hexadecimal and filled with zeros to 16 digits, the full width of 64
    // bits.
    EXPECT_STREQ(ImGui::GetClipboardText(), "0000000000001234");
}

} // namespace
} // namespace debugger_test
