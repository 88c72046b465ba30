// Screenshots under X11: the window's pixels read from the server, over a connection of our own
// so that a failed read (a window gone or unmapped) reaches our error handler and never the
// program's own connection. A window asked to keep its whole picture is redirected through the
// Composite extension and read from its own pixmap, so parts off the screen are there too; any
// other window can only be read while all of it is on the screen.
#include "platform/window_capture.hpp"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

namespace platform {
namespace {

std::mutex capture_mutex;
std::atomic<bool> request_failed{false};
// Under capture_mutex: the connection that holds the redirections (they last as long as it is
// open, so it is never closed) and the windows it redirected.
Display* keeping_display = nullptr;
std::set<Window> kept_windows;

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

// Runs `request` with our error handler in place; false when the server refused it.
template <typename Request>
bool without_errors(Display* display, Request&& request) {
    request_failed.store(false);
    XErrorHandler previous = XSetErrorHandler(note_failure);
    request();
    XSync(display, False);
    XSetErrorHandler(previous);
    return !request_failed.load();
}

std::string size_text(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// Reads the `width` x `height` pixels of `drawable` from (`offset`, `offset`) into `image`, their
// channels laid out as `visual` says; false when the server refused.
bool read_pixels(Display* display, Drawable drawable, int offset, int width, int height, const Visual* visual,
                 WindowImage& image) {
    XImage* pixels = nullptr;
    const bool read = without_errors(display, [&] {
        pixels = XGetImage(display, drawable, offset, offset, static_cast<unsigned>(width), static_cast<unsigned>(height),
                           AllPlanes, ZPixmap);
    });
    if (read && pixels != nullptr) {
        // A pixmap has no visual: the image of one comes without its channel masks.
        pixels->red_mask = visual->red_mask;
        pixels->green_mask = visual->green_mask;
        pixels->blue_mask = visual->blue_mask;
        image.width = width;
        image.height = height;
        convert(pixels, image);
    }
    if (pixels != nullptr) XDestroyImage(pixels);
    return read && pixels != nullptr;
}

// The reason an unredirected window cannot be read: where it lies against its screen.
std::string placement_problem(Display* display, Window window, const XWindowAttributes& attributes) {
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
    const int screen_width = WidthOfScreen(attributes.screen);
    const int screen_height = HeightOfScreen(attributes.screen);
    if (x < 0 || y < 0 || x + attributes.width > screen_width || y + attributes.height > screen_height) {
        return "the window lies partly off the screen (" + size_text(attributes.width, attributes.height) + " at " +
               std::to_string(x) + "," + std::to_string(y) + " on a " + size_text(screen_width, screen_height) +
               " screen) and the server keeps no picture of that part";
    }
    return "the X server refused to read the window";
}

} // namespace

bool keep_whole_picture(const NativeWindow& window, std::string& why) {
    if (window.display == nullptr || window.window == 0) {
        why = "no window";
        return false;
    }
    std::lock_guard lock(capture_mutex);
    if (keeping_display == nullptr) {
        keeping_display = XOpenDisplay(XDisplayString(static_cast<Display*>(window.display)));
        if (keeping_display == nullptr) {
            why = "the display cannot be opened";
            return false;
        }
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 2;
    if (!XCompositeQueryExtension(keeping_display, &event_base, &error_base) ||
        !XCompositeQueryVersion(keeping_display, &major, &minor) || (major == 0 && minor < 2)) {
        why = "the X server has no Composite extension";
        return false;
    }
    const Window id = static_cast<Window>(window.window);
    if (kept_windows.count(id) != 0) return true;
    if (!without_errors(keeping_display, [&] { XCompositeRedirectWindow(keeping_display, id, CompositeRedirectAutomatic); })) {
        why = "the X server refused to redirect the window";
        return false;
    }
    kept_windows.insert(id);
    return true;
}

bool capture_client_area(const NativeWindow& window, WindowImage& image, std::string& why) {
    image = WindowImage{};
    if (window.display == nullptr || window.window == 0) {
        why = "no window";
        return false;
    }
    std::lock_guard lock(capture_mutex);
    const Window id = static_cast<Window>(window.window);
    const bool kept = kept_windows.count(id) != 0;
    Display* display = kept ? keeping_display : XOpenDisplay(XDisplayString(static_cast<Display*>(window.display)));
    if (display == nullptr) {
        why = "the display cannot be opened";
        return false;
    }
    bool captured = false;
    XWindowAttributes attributes;
    if (!without_errors(display, [&] { XGetWindowAttributes(display, id, &attributes); })) {
        why = "the window is gone";
    } else if (attributes.map_state != IsViewable) {
        why = "the window is not shown";
    } else if (attributes.width <= 0 || attributes.height <= 0) {
        why = "the window has no area";
    } else if (kept) {
        Pixmap picture = 0;
        if (without_errors(display, [&] { picture = XCompositeNameWindowPixmap(display, id); }) && picture != 0) {
            // The window's picture holds its border around the client area.
            captured = read_pixels(display, picture, attributes.border_width, attributes.width, attributes.height,
                                   attributes.visual, image);
            XFreePixmap(display, picture);
        }
        if (!captured) why = "the X server refused to read the window's picture";
    } else {
        captured = read_pixels(display, id, 0, attributes.width, attributes.height, attributes.visual, image);
        if (!captured) why = placement_problem(display, id, attributes);
    }
    if (!kept) XCloseDisplay(display);
    if (!captured) image = WindowImage{};
    return captured;
}

} // namespace platform
