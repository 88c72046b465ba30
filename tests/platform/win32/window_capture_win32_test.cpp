// Screenshots on Windows: a window painted by GDI read back as bottom-up 24-bit rows, and a
// minimised window that has no client area to read.
#include "platform/window_capture.hpp"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

// Red on the left half, blue on the right, a green block at the top left corner.
void paint(HDC dc, HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    const RECT left{0, 0, client.right / 2, client.bottom}, right{client.right / 2, 0, client.right, client.bottom};
    const RECT block{0, 0, 8, 6};
    // Filled in array order, so the green block has to come last or the red half would cover it.
    const struct {
        const RECT* area;
        COLORREF color;
    } fills[] = {{&left, RGB(255, 0, 0)}, {&right, RGB(0, 0, 255)}, {&block, RGB(0, 255, 0)}};
    for (const auto& fill : fills) {
        HBRUSH brush = CreateSolidBrush(fill.color);
        FillRect(dc, fill.area, brush);
        // Each brush is a GDI object owned by this code, and a process may hold only a limited
        // number of them.
        DeleteObject(brush);
    }
}

// Paints the same picture for an ordinary repaint and for a request to print the client area, so a
// capture that uses either route reads the same pixels.
LRESULT CALLBACK painted_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint_state;
        // BeginPaint also marks the area as painted. Without it Windows would keep producing
        // WM_PAINT and the inner loop of pump_messages would not run dry.
        HDC dc = BeginPaint(window, &paint_state);
        paint(dc, window);
        EndPaint(window, &paint_state);
        return 0;
    }
    if (message == WM_PRINTCLIENT) {
        // Here the sender supplies the device context in wparam and keeps it, so there is no
        // BeginPaint or EndPaint.
        paint(reinterpret_cast<HDC>(wparam), window);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Showing, painting and minimising go through messages handled on this thread. Thirty rounds with
// 5 ms pauses give them at least 150 ms to settle.
void pump_messages() {
    MSG message;
    for (int i = 0; i < 30; ++i) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(5);
    }
}

TEST(Win32WindowCapture, ClientAreaIsReadAsBottomUpRowsAndAMinimisedWindowFails) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = painted_window;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"BrelkCaptureTest";
    RegisterClassW(&window_class);
    HWND window = CreateWindowW(L"BrelkCaptureTest", L"capture test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 120, nullptr, nullptr,
                                window_class.hInstance, nullptr);
    if (window == nullptr) GTEST_SKIP() << "no window station to open a window on";
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    pump_messages();

    RECT client{};
    // The frame and title bar take part of the 200 by 120 window, so the expected size is asked
    // for and not assumed.
    ASSERT_TRUE(GetClientRect(window, &client));
    platform::WindowImage image;
    std::string why;
    ASSERT_TRUE(platform::capture_client_area(platform::NativeWindow{nullptr, reinterpret_cast<uintptr_t>(window)}, image, why))
        << why;
    EXPECT_EQ(image.width, client.right);
    EXPECT_EQ(image.height, client.bottom);
    // Rows of a BMP are padded to a multiple of four bytes: ten pixels are 30 bytes but take 32.
    ASSERT_EQ(image.pixels.size(), platform::bmp_row_size(image.width) * static_cast<std::size_t>(image.height));
    // As 0xRRGGBB; row 0 of the image is the window's last.
    const auto pixel = [&](int x, int y) {
        // Turns a window position into an offset in the bottom-up image. With a height of 80, y =
        // 0 reads row 79 and y = 79 reads row 0.
        const std::size_t at = platform::bmp_row_size(image.width) * static_cast<std::size_t>(image.height - 1 - y) + 3 * x;
        // The bytes of a pixel are stored blue, green, red, so red is the third.
        return static_cast<uint32_t>(image.pixels[at + 2]) << 16 | static_cast<uint32_t>(image.pixels[at + 1]) << 8 |
               image.pixels[at];
    };
    // FillRect leaves out the right and bottom edges: the block covers x 0 to 7, and x = 8 is the
    // first red pixel beside it.
    EXPECT_EQ(pixel(0, 0), 0x00FF00u);
    EXPECT_EQ(pixel(8, 0), 0xFF0000u);
    EXPECT_EQ(pixel(image.width / 2 - 1, image.height - 1), 0xFF0000u);
    EXPECT_EQ(pixel(image.width - 1, image.height - 1), 0x0000FFu);

    ShowWindow(window, SW_MINIMIZE);
    pump_messages();
    // The image still holds the first capture. A failed one must empty it and give a reason, so
    // old pixels cannot pass for new ones.
    EXPECT_FALSE(platform::capture_client_area(platform::NativeWindow{nullptr, reinterpret_cast<uintptr_t>(window)}, image, why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(image.pixels.empty());
    DestroyWindow(window);
}

} // namespace
