// What an SDL window shows, read back from the display server for pixel checks.
#pragma once
#include "platform/window_capture.hpp"

struct SDL_Window;

// Empty where the window's pixels cannot be read (no X11 window under this display).
platform::WindowImage captureWindow(SDL_Window* window);
