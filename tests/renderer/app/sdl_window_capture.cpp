// Apart from the tests: the window-system header brings the X11 macros with it.
#include "sdl_window_capture.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

platform::WindowImage captureWindow(SDL_Window* window) {
    platform::WindowImage image;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        std::string why;
        platform::capture_client_area(platform::NativeWindow{info.info.x11.display, uintptr_t(info.info.x11.window)}, image,
                                      why);
    }
#else
    (void)window;
#endif
    return image;
}
