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
