// Screenshots under X11: the window's pixels read from the server, over a connection of our own
// so that a failed read (a window off the screen, gone or unmapped) reaches our error handler
// and never the program's own connection.
#include "platform/window_capture.hpp"

#include <atomic>
#include <cstring>
#include <mutex>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace {

std::mutex capture_mutex;
std::atomic<bool> request_failed{false};

int note_failure(Display*, XErrorEvent*) {
    request_failed.store(true);
    return 0;
}

// A colour channel of a pixel as 8 bits, from the channel's mask.
uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long top = mask >> shift;
    return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / top);
}

void convert(XImage* source, WindowImage& image) {
    const std::size_t row_size = bmp_row_size(image.width);
    image.pixels.assign(row_size * static_cast<std::size_t>(image.height), 0);
    const bool direct = source->bits_per_pixel == 32 && source->red_mask == 0xFF0000 && source->green_mask == 0xFF00 &&
                        source->blue_mask == 0xFF && source->byte_order == LSBFirst;
    for (int y = 0; y < image.height; ++y) {
        // Bottom-up: the last row of the window comes first.
        uint8_t* out = image.pixels.data() + row_size * static_cast<std::size_t>(image.height - 1 - y);
        for (int x = 0; x < image.width; ++x, out += 3) {
            if (direct) {
                const uint8_t* in = reinterpret_cast<const uint8_t*>(source->data) +
                                    static_cast<std::size_t>(y) * source->bytes_per_line + 4 * static_cast<std::size_t>(x);
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            } else {
                const unsigned long pixel = XGetPixel(source, x, y);
                out[0] = channel(pixel, source->blue_mask);
                out[1] = channel(pixel, source->green_mask);
                out[2] = channel(pixel, source->red_mask);
            }
        }
    }
}

} // namespace

bool capture_client_area(const NativeWindow& window, WindowImage& image) {
    image = WindowImage{};
    if (window.display == nullptr || window.window == 0) return false;
    std::lock_guard lock(capture_mutex);
    Display* display = XOpenDisplay(XDisplayString(static_cast<Display*>(window.display)));
    if (display == nullptr) return false;
    request_failed.store(false);
    XErrorHandler previous = XSetErrorHandler(note_failure);
    bool captured = false;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, static_cast<Window>(window.window), &attributes) != 0 && attributes.width > 0 &&
        attributes.height > 0 && attributes.map_state == IsViewable) {
        XImage* pixels = XGetImage(display, static_cast<Window>(window.window), 0, 0, static_cast<unsigned>(attributes.width),
                                   static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        XSync(display, False);
        if (pixels != nullptr && !request_failed.load()) {
            image.width = attributes.width;
            image.height = attributes.height;
            convert(pixels, image);
            captured = true;
        }
        if (pixels != nullptr) XDestroyImage(pixels);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    if (!captured) image = WindowImage{};
    return captured;
}

} // namespace platform
