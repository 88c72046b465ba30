// Reading back what a window shows, for screenshots.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A window as the system knows it: on Windows `window` is the window handle; under X11
// `display` is the client's display connection and `window` the window's id.
struct NativeWindow {
    void* display = nullptr;
    uintptr_t window = 0;
};

// The client area as a bottom-up 24-bit image in blue, green, red order, each row padded to a
// multiple of 4 bytes, the layout of a BMP file's pixels.
struct WindowImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Row size in bytes of a 24-bit image `width` pixels wide.
inline std::size_t bmp_row_size(int width) { return (3 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3}; }

// Asks the system to keep the window's whole picture, parts off the screen included, for the
// screenshots to come; made before the window is drawn, so that every part gets drawn. Under
// X11 the window is redirected through the Composite extension for the rest of the run (false,
// with the reason in `why`, when the server has none); Windows keeps every window's picture
// (under wine, whose window print leaves GPU content out, the client area is read from the
// screen, so there it must be on the screen).
bool keep_whole_picture(const NativeWindow& window, std::string& why);
// False when the window has no client area (minimised, zero size) or its pixels could not be
// read whole; `why` then tells what failed.
bool capture_client_area(const NativeWindow& window, WindowImage& image, std::string& why);

} // namespace platform
