// Screenshots on Windows: the window prints its client area, with the content a GPU presented,
// into a bitmap that is read back as 24-bit rows. Under wine the print cannot reach what a GPU
// presented (wine shows it in an X window of its own, beside the window's GDI picture), so there
// the client area is read from the screen, which shows it.
#include "platform/window_capture.hpp"

#include <windows.h>

namespace platform {

namespace {
// Asks the window for what it shows, GPU content included (Windows 8.1 and later).
constexpr UINT print_client_with_full_content = PW_CLIENTONLY | 0x00000002u;

// Wine's system library exports its version; Windows' does not.
bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Draws the window's client area into `memory`: printed by the window itself, or, under wine,
// copied from the screen at the client area's place.
bool draw_client_area(HWND handle, HDC screen, HDC memory, int width, int height, std::string& why) {
    static const bool from_screen = running_under_wine();
    if (from_screen) {
        POINT origin{0, 0};
        const bool copied = ClientToScreen(handle, &origin) &&
                            BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY | CAPTUREBLT);
        if (!copied) why = "BitBlt from the screen failed with error " + std::to_string(GetLastError());
        return copied;
    }
    const bool printed = PrintWindow(handle, memory, print_client_with_full_content) != 0;
    if (!printed) why = "PrintWindow failed with error " + std::to_string(GetLastError());
    return printed;
}

} // namespace

bool keep_whole_picture(const NativeWindow&, std::string&) { return true; }

bool capture_client_area(const NativeWindow& window, WindowImage& image, std::string& why) {
    image = WindowImage{};
    HWND handle = reinterpret_cast<HWND>(window.window);
    RECT client{};
    if (handle == nullptr || !GetClientRect(handle, &client)) {
        why = "no window";
        return false;
    }
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width <= 0 || height <= 0) {
        why = "the window has no area";
        return false;
    }

    HDC screen = GetDC(nullptr);
    if (screen == nullptr) {
        why = "no screen device context";
        return false;
    }
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = memory != nullptr ? CreateCompatibleBitmap(screen, width, height) : nullptr;
    bool captured = false;
    why = "no bitmap of " + std::to_string(width) + "x" + std::to_string(height);
    if (bitmap != nullptr) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        const bool printed = draw_client_area(handle, screen, memory, width, height, why);
        SelectObject(memory, previous);
        if (printed) {
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info.bmiHeader.biWidth = width;
            info.bmiHeader.biHeight = height;  // positive: bottom-up rows
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 24;
            info.bmiHeader.biCompression = BI_RGB;
            image.pixels.assign(bmp_row_size(width) * static_cast<std::size_t>(height), 0);
            captured = GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), image.pixels.data(), &info, DIB_RGB_COLORS) == height;
            why = "GetDIBits read fewer rows than the window has";
        }
        DeleteObject(bitmap);
    }
    if (memory != nullptr) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (captured) {
        image.width = width;
        image.height = height;
        why.clear();
    } else {
        image = WindowImage{};
    }
    return captured;
}

} // namespace platform
