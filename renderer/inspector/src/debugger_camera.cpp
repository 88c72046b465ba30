// The free camera: middle-button drags pan, dolly (Left Ctrl) or turn (Left Alt) it.
#include <imgui.h>

#include <cmath>

#include "emulation/matrix_math.hpp"
#include "inspector/debugger.hpp"

namespace Tessera {

// Turns mouse movement into edits of the camera's two matrices. update scales the pixel delta by
// the window size and passes it to move, which changes either the view or the world matrix and
// rebuilds the other as its inverse. The last mouse position is stored even when nothing moves, so
// a new drag starts from a zero delta instead of jumping.
void DebuggerCamera::update(int32_t lastMousePosition[2], const int32_t mousePosition[2], const int32_t displaySize[2]) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool middleDown = ImGui::IsMouseDown(ImGuiMouseButton_Middle);
    if (enabled && !io.WantCaptureMouse && middleDown) {
        // ImGui's modifier state: its key table is indexed differently by each platform backend.
        const bool ctrl = io.KeyCtrl;
        const bool alt = io.KeyAlt;
        const float dx = float(mousePosition[0] - lastMousePosition[0]) / float(displaySize[0]);
        const float dy = float(mousePosition[1] - lastMousePosition[1]) / float(displaySize[1]);
        move(dx, dy, ctrl, alt);
    }
    lastMousePosition[0] = mousePosition[0];
    lastMousePosition[1] = mousePosition[1];
}

void DebuggerCamera::move(float dx, float dy, bool ctrl, bool alt) {
    // Speed follows the depth range: planes at 1 and 1001 give 200, so dragging a tenth of the
    // width pans 20 units.
    const float speed = (farPlane - nearPlane) / 5.0f;
    if (ctrl) {
        viewMatrix = multiply(viewMatrix, translationMatrix(Vector4{0.0f, 0.0f, speed * (dx + dy), 0.0f}));
        worldMatrix = inverse(viewMatrix);
    } else if (alt) {
        // Only the 3x3 part is turned and copied back, which keeps the camera's position.
        Matrix4x4 rotation = Matrix4x4::identity();
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) rotation.m[r][c] = worldMatrix.m[r][c];
        }
        rotation = multiply(multiply(rotationMatrixX(5.0f * dy), rotation), rotationMatrixY(5.0f * dx));
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) worldMatrix.m[r][c] = rotation.m[r][c];
        }
        viewMatrix = inverse(worldMatrix);
    } else {
        viewMatrix = multiply(viewMatrix, translationMatrix(Vector4{speed * dx, -speed * dy, 0.0f, 0.0f}));
        worldMatrix = inverse(viewMatrix);
    }
}

} // namespace Tessera
