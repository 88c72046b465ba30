// Which window input the inspector keeps from the game: mouse events while the UI wants the
// mouse, key events while it wants the keyboard, and only events ImGui's handler processed.
#pragma once
#include <cstdint>

namespace Tessera::InputRules {

constexpr uint32_t SdlKeyDown = 0x300;
constexpr uint32_t SdlKeyUp = 0x301;
constexpr uint32_t SdlMouseMotion = 0x400;
constexpr uint32_t SdlMouseWheel = 0x403;

// ImGui's key table is indexed by the platform backend's own key codes: F4 is SDL's scancode 61
// under the SDL2 backend and the virtual key 0x73 under the Win32 one.
constexpr int SdlScancodeF4 = 61;
constexpr int Win32VirtualKeyF4 = 0x73;
inline int& pauseKeyIndex() {
    static int index = SdlScancodeF4;
    return index;
}

constexpr bool consumesSdlEvent(uint32_t type, bool processed, bool wantMouse, bool wantKeyboard) {
    if (!processed) return false;
    if (type >= SdlMouseMotion && type <= SdlMouseWheel) return wantMouse;
    if (type == SdlKeyDown || type == SdlKeyUp) return wantKeyboard;
    return false;
}

} // namespace Tessera::InputRules
