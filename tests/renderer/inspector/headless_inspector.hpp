// A headless inspector for tests: no window and no GPU, a fake display size, frames built and
// their draw data read back.
#pragma once
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>

#include "inspector/inspector.hpp"

namespace inspector_test {

class HeadlessInspector : public ::testing::Test {
protected:
    void SetUp() override {
        inspector = std::make_unique<Tessera::Inspector>(nullptr, nullptr, -1, nullptr);
        ImGui::SetCurrentContext(inspector->imguiContext());
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280.0f, 720.0f);
        io.DeltaTime = 1.0f / 60.0f;
    }
    void TearDown() override { inspector.reset(); }

    // One UI frame around `body`.
    template <typename Body>
    void frame(Body&& body) {
        inspector->newFrame();
        body();
        inspector->endFrame();
    }
    ImGuiIO& io() { return ImGui::GetIO(); }

    std::unique_ptr<Tessera::Inspector> inspector;
};

} // namespace inspector_test

#include <imgui_internal.h>

#include <string>

namespace inspector_test {

// The text a UI body shows, read through ImGui's log; every tree node opens while it logs.
template <typename Body>
std::string loggedText(Body&& body) {
    ImGui::LogToBuffer(32);
    body();
    std::string text = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    return text;
}

// The id of a widget labelled `label` inside the tab `tab` of the window `window`'s tab bar
// `tabBar`, or of the tab itself when `label` is null.
inline ImGuiID tabItemId(const char* window, const char* tabBar, const char* tab, const char* label = nullptr) {
    const ImGuiID windowId = ImHashStr(window);
    const ImGuiID barId = ImHashStr(tabBar, 0, windowId);
    const ImGuiID tabId = ImHashStr(tab, 0, barId);
    return label == nullptr ? tabId : ImHashStr(label, 0, tabId);
}

} // namespace inspector_test
