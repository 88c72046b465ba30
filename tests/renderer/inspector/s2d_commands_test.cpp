// The debugger's S2D commands from a frame the emulation built: a copied background drawn by the
// sprite microcode's own handler after a fill, shown as one command with its image's hash, and a
// hovered header colouring the background's draw calls and nothing else.
#include "emulation/vi.hpp"
#include "family_bench.hpp"
#include "headless_inspector.hpp"
#include "inspector/debugger.hpp"
#include "textures/texture_cache.hpp"

namespace {

using namespace Tessera;
using inspector_test::HeadlessInspector;
using inspector_test::loggedText;

constexpr uint32_t RecordAt = 0x380000;
constexpr uint32_t ImageAt = 0x400000;

// A full-screen 16-bit copied background of a 320x240 image, 16 rows per load.
void storeBackground() {
    using namespace harness;
    const uint16_t halves[] = {0, 320 * 4, 0, 320 * 4, 0, 240 * 4, 0, 240 * 4};
    for (uint32_t i = 0; i < 8; i++) storeHalf(RecordAt + 2 * i, halves[i]);
    storeWord(RecordAt + 16, ImageAt);
    storeHalf(RecordAt + 20, 0);
    storeByte(RecordAt + 22, 0);
    storeByte(RecordAt + 23, 2);
    storeHalf(RecordAt + 24, 0);
    storeHalf(RecordAt + 26, 0);
    storeHalf(RecordAt + 28, 1024);
    storeHalf(RecordAt + 30, 64);
    storeWord(RecordAt + 32, 0);
}

class S2DCommands : public HeadlessInspector {};

TEST_F(S2DCommands, ABackgroundOfTheFrameIsOneCommandWithItsImageAndItsCalls) {
    harness::FamilyBench bench(S2DEX::setup, GBIUCode::S2DEX);
    bench.enhancementConfig.framebufferFastPath = true;
    bench.rdp().setOtherMode(3u << 20, 0);
    bench.rdp().fillRect(0, 0, 1276, 956);
    bench.rdp().setOtherMode(0, 0);
    storeBackground();
    bench.run(0x02000000, RecordAt);
    bench.state.flush();
    Workload& workload = bench.workload();
    ASSERT_EQ(workload.taggedDrawCallRanges.size(), 1u);
    const TaggedDrawCallRange command = workload.taggedDrawCallRanges[0];
    ASSERT_NE(command.tag, nullptr);
    ASSERT_EQ(command.framebufferPairIndex, 0u);
    Projection& projection = workload.fbPairs[0].projections[command.projectionIndex];
    ASSERT_GE(command.drawCallCount, 2u);
    ASSERT_LE(command.drawCallIndex + command.drawCallCount, projection.drawCallCount);
    ASSERT_GE(command.drawCallIndex, 1u) << "the fill comes first";

    TextureCache cache;
    DebuggerInspector debugger;
    const VI vi;
    std::string text;
    auto tab = [&](bool logged) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 720));
        ImGui::Begin("Game editor");
        DrawCallKey key;
        bool create = false;
        auto draw = [&] { debugger.draw(vi, workload, nullptr, &cache, key, create); };
        if (logged) {
            text = loggedText(draw);
        } else {
            draw();
        }
        ImGui::End();
    };
    // Both headers opened as a click would leave them.
    frame([&] { tab(false); });
    char childName[64];
    std::snprintf(childName, sizeof(childName), "Game editor/##debugger_%08X", ImHashStr("##debugger", 0, ImHashStr("Game editor")));
    ImGuiWindow* child = ImGui::FindWindowByName(childName);
    ASSERT_NE(child, nullptr);
    const ImGuiID header = ImHashStr("S2D Commands", 0, child->ID);
    const int first = 0;
    child->StateStorage.SetInt(header, 1);
    child->StateStorage.SetInt(ImHashStr("Command #0", 0, ImHashData(&first, sizeof(first), child->ID)), 1);
    frame([&] { tab(true); });
    EXPECT_NE(text.find("S2D Commands"), std::string::npos) << text;
    EXPECT_NE(text.find("Command #0"), std::string::npos);
    EXPECT_EQ(text.find("Command #1"), std::string::npos);
    char hash[40];
    std::snprintf(hash, sizeof(hash), "Hash: 0x%016llx", static_cast<unsigned long long>(command.textureHash()));
    EXPECT_NE(text.find(hash), std::string::npos) << "the command's image can be replaced";

    child->StateStorage.SetInt(header, 0);
    // Somewhere down the tab the pointer rests on a header of the commands: exactly the
    // background's calls take the hover colour (the pair's header would colour the fill too).
    bool found = false;
    for (float y = 0; y < 720 && !found; y += 3) {
        io().MousePos = ImVec2(60, y);
        frame([&] { tab(false); });
        frame([&] { tab(false); });
        bool onlyBackground = true;
        for (uint32_t k = 0; k < projection.drawCallCount; k++) {
            const bool inCommand = k >= command.drawCallIndex && k < command.drawCallIndex + command.drawCallCount;
            onlyBackground = onlyBackground && ((projection.drawCalls[k].highlightColor == DebuggerColors::hovered()) == inCommand);
        }
        const DrawCall& fill = workload.fbPairs[0].projections[0].drawCalls[0];
        found = onlyBackground && fill.highlightColor != DebuggerColors::hovered();
    }
    EXPECT_TRUE(found) << "no header coloured the background's calls alone";
}

} // namespace
