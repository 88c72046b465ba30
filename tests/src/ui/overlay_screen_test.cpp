// The overlay on screen: an SDL window of the virtual display, a Vulkan swap chain on software
// Vulkan with the validation layer on, and the render hooks called as the renderer calls them
// (init once, draw on every present after the frame is drawn, deinit at teardown). Screenshots
// are taken from the display with ImageMagick and checked at the screens' coordinates; keys and
// the mouse come from xdotool, a controller from SDL's virtual joysticks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>
#include <stb_image.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brelk/config.hpp"
#include "brelk/input/input.hpp"
#include "brelk/ui/ui.hpp"
#include "brelk/ui/ui_internal.hpp"
#include "hooks/render_hooks.hpp"
#include "input_test_support.hpp"
#include "kiln/vulkan/vulkan_backend.hpp"
#include "zirera/runtime_state.hpp"
#include "zirera/zirera.hpp"

// Last: the X11 headers it pulls in define macros such as Bool and None.
#include <SDL_syswm.h>

namespace {

using brelk::ui::detail::settings_state;
using brelk::ui::detail::state;
using nlohmann::json;
using testing::HasSubstr;

// Runs the overlay against a real window and Vulkan device and compares screenshots with colours
// and positions worked out by hand. The fixture's setup starts a private X server, window, device
// and swap chain once and keeps them in one static object; the tests then drive frames, which pump
// events, update the overlay and present. Input comes in from outside through xdotool or a virtual
// controller, and tests wait on the overlay's state before they go on. Because the window, overlay
// state and settings folder outlive each test, a test has to put back what it changes. Validation
// messages are collected along the way and fail the test that was running.
constexpr int window_width = 1280;
constexpr int window_height = 720;
// 720 / 1080 = 2/3: lengths given for a height of 1080 are multiplied by this, so a margin of 36
// becomes 24 pixels.
constexpr float s = 2.0f / 3.0f;  // the overlay's scale at 1280 x 720
// The colour the "game" fills its frame with before the overlay is drawn.
constexpr uint8_t game_rgb[3] = {200, 120, 40};

// Channels run from 0 to 255 but are doubles, so that several blends in a row do not lose
// fractions.
struct Rgb {
    double r;
    double g;
    double b;
};

// Ordinary "over" blending: alpha 0 gives the lower colour and 1 the upper. Black at 150/255 over
// the game's (200, 120, 40) gives about (82, 49, 16).
Rgb blend(Rgb under, Rgb over, double alpha) {
    return {under.r + (over.r - under.r) * alpha, under.g + (over.g - under.g) * alpha, under.b + (over.b - under.b) * alpha};
}

// The launcher's background gradient at a row.
Rgb rink_background(double y) {
    // The half pixel samples the row at its centre. Row 360 gives t = 0.5007 and a colour of about
    // (10, 19, 33).
    const double t = (y + 0.5) / window_height;
    return blend({16, 30, 52}, {4, 8, 14}, t);
}

// Holds an image as rows from the top, three bytes per pixel without padding. Coordinates passed
// to at() and near() must lie inside the image; count() clips its rectangle instead.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    Rgb at(int x, int y) const {
        // The cast makes the index arithmetic size_t from the start. In a 1280-wide image, pixel
        // (100, 1) begins at byte (1280 + 100) * 3 = 4140.
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {double(rgb[i]), double(rgb[i + 1]), double(rgb[i + 2])};
    }
    // Each channel is held to the tolerance on its own, and 0 asks for an exact match.
    bool near(int x, int y, Rgb expected, double tolerance) const {
        const Rgb got = at(x, y);
        return std::fabs(got.r - expected.r) <= tolerance && std::fabs(got.g - expected.g) <= tolerance &&
               std::fabs(got.b - expected.b) <= tolerance;
    }
    // Pixels of a colour (within the tolerance) inside a rectangle.
    int count(int x0, int y0, int x1, int y1, Rgb colour, double tolerance) const {
        int n = 0;
        // The right and bottom edges are exclusive. A rectangle reaching outside the image is cut
        // to it, and one wholly outside counts 0.
        for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) n += near(x, y, colour, tolerance) ? 1 : 0;
        }
        return n;
    }
};

std::string describe(Rgb c) {
    return "(" + std::to_string(int(c.r)) + ", " + std::to_string(int(c.g)) + ", " + std::to_string(int(c.b)) + ")";
}

// The colour must be a variable or a call such as blend(...): the preprocessor would split a bare
// {r, g, b} at its commas. The message is built only when the check fails.
#define EXPECT_PIXEL(shot, x, y, colour, tolerance)                                                                 \
    EXPECT_TRUE((shot).near((x), (y), (colour), (tolerance)))                                                      \
        << "pixel (" << (x) << ", " << (y) << ") is " << describe((shot).at((x), (y))) << ", expected about "      \
        << describe(colour)

// GoogleTest makes a new fixture object for each test, so whatever must survive from one test to
// the next is in the static Shared object and the helpers are static too.
class OverlayOnScreen : public ::testing::Test {
public:
    struct Shared {
        SDL_Window* window = nullptr;
        unsigned long x_window = 0;
        // Guards the list of validation messages, which the debug callback fills and the tests
        // empty.
        std::mutex log_mutex;
        std::vector<std::string> validation;
        std::unique_ptr<kiln::RenderInterface> render_interface;
        std::unique_ptr<kiln::RenderDevice> device;
        std::unique_ptr<kiln::RenderCommandQueue> queue;
        std::unique_ptr<kiln::RenderSwapChain> swap_chain;
        std::vector<std::unique_ptr<kiln::RenderFramebuffer>> framebuffers;
        // Taken in turn by frame number, because the image index is not known until the acquire
        // call that needs the semaphore has returned.
        std::vector<std::unique_ptr<kiln::RenderCommandSemaphore>> acquired;
        // One for each swap chain image, picked by image index: an image that comes round again
        // has finished the present that waited on its semaphore.
        std::vector<std::unique_ptr<kiln::RenderCommandSemaphore>> drawn;
        std::unique_ptr<kiln::RenderCommandList> list;
        std::unique_ptr<kiln::RenderCommandFence> fence;
        std::filesystem::path folder;
        uint64_t frame = 0;
        // Why the tests cannot run here. Once set, it makes every test of the fixture skip and
        // stops start() from trying again.
        std::string skip;
        pid_t display_server = 0;

        // The renderer's teardown: the deinit hook once its queue has stopped, then the device.
        void stop() {
            // After one teardown the device is null, so a second call does nothing.
            if (device == nullptr) return;
            auto* vulkan = static_cast<kiln::VulkanDevice*>(device.get());
            // The GPU may still be using objects from the last submission; they may be destroyed
            // only once it is idle.
            vulkan->fn.vkDeviceWaitIdle(vulkan->vk);
            // The overlay's own Vulkan objects belong to this device, so the hook has to run while
            // the device still exists.
            if (Tessera::GetRenderHookDeinit() != nullptr) Tessera::GetRenderHookDeinit()();
            // Vulkan wants what was made from a device destroyed before the device, and the device
            // before its instance. The window goes after the swap chain that presents to it.
            fence.reset();
            list.reset();
            acquired.clear();
            drawn.clear();
            framebuffers.clear();
            swap_chain.reset();
            queue.reset();
            device.reset();
            render_interface.reset();
            if (window != nullptr) SDL_DestroyWindow(window);
            window = nullptr;
            SDL_Quit();
            // The server is ended after SDL has closed its connection; waitpid then collects the
            // child so that no zombie is left.
            if (display_server > 0) {
                ::kill(display_server, SIGTERM);
                ::waitpid(display_server, nullptr, 0);
            }
            display_server = 0;
        }
    };
    static Shared& shared() {
        static Shared instance;
        return instance;
    }

protected:
    // Keys, the keyboard focus and screenshots need a display no other test draws on: the tests
    // start an X server of their own and point DISPLAY (for SDL, xdotool and import) at it.
    static bool start_private_display() {
        Shared& sh = shared();
        int number_pipe[2];
        if (::pipe(number_pipe) != 0) return false;
        // Xvfb picks a free display number and writes it to fd 5.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, the pipe's write end becomes descriptor 5, the number named by -displayfd
        // in the arguments below.
        posix_spawn_file_actions_adddup2(&actions, number_pipe[1], 5);
        posix_spawn_file_actions_addclose(&actions, number_pipe[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The 1280 x 800 screen is larger than the 1280 x 720 window, so the whole window is
        // visible to a screenshot.
        char* arguments[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("5"),
                             const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("1280x800x24"),
                             const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(number_pipe[1]);
        if (spawned != 0) {
            ::close(number_pipe[0]);
            return false;
        }
        sh.display_server = pid;
        // Reads up to the newline, so "7\n" gives DISPLAY ":7". The parent has closed its write
        // end, so a server that dies early ends the loop with end of file and leaves the number
        // empty.
        std::string number;
        char c = 0;
        while (::read(number_pipe[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(number_pipe[0]);
        if (number.empty()) return false;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }

    // Matches the plain callback the debug options take; the Shared object travels through the
    // user pointer. The text is copied into a string before the call returns.
    static void record_validation(const char* message, void* user) {
        auto* self = static_cast<Shared*>(user);
        std::lock_guard lock(self->log_mutex);
        self->validation.emplace_back(message);
    }

    // The renderer's side: window, device, queue and swap chain; then the frontend's units.
    static void start() {
        Shared& sh = shared();
        // Makes the setup run once: a window or a recorded skip reason means that an earlier test
        // has been here.
        if (sh.window != nullptr || !sh.skip.empty()) return;
        if (!start_private_display()) {
            sh.skip = "needs Xvfb for a display of its own";
            return;
        }
        // Both hints must be set before SDL_Init. The first lets controller events through while
        // the window lacks focus; the second reports buttons by position and not by printed label.
        SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
        SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
        // SDL may settle on another video driver, but xdotool and import need an X11 window. The
        // driver's name is read only after a successful init, as it is null without one.
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0 ||
            std::string(SDL_GetCurrentVideoDriver()) != "x11") {
            sh.skip = std::string("no X11 video: ") + SDL_GetError();
            return;
        }
        sh.window = SDL_CreateWindow("Brelk 64: Rekindled", 0, 0, window_width, window_height,
                                     SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
        ASSERT_NE(sh.window, nullptr) << SDL_GetError();
        SDL_SysWMinfo info;
        // SDL compares this version to know the layout of the struct, so it is filled in before
        // the query.
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(sh.window, &info));
        sh.x_window = info.info.x11.window;

        kiln::VulkanDebugOptions options;
        options.validation = true;
        options.callback = record_validation;
        options.userData = &sh;
        sh.render_interface = kiln::CreateVulkanInterface(options);
        ASSERT_NE(sh.render_interface, nullptr);
        sh.device = sh.render_interface->createDevice();
        ASSERT_NE(sh.device, nullptr);
        sh.queue = sh.device->createCommandQueue(kiln::RenderCommandListType::DIRECT);
        kiln::RenderSwapChainDesc desc;
        desc.window.window = sh.window;
        // UNORM stores colours without sRGB conversion, so the values written are the ones a
        // screenshot reads back and exact comparisons are possible.
        desc.format = kiln::RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 2;
        sh.swap_chain = sh.queue->createSwapChain(desc);
        ASSERT_NE(sh.swap_chain, nullptr);
        // The surface may not have its size yet, so resizing is tried up to 200 times with 5 ms
        // between tries, about a second in all. The check that follows catches the case where no
        // try succeeded.
        for (int attempt = 0; attempt < 200 && !sh.swap_chain->resize(); ++attempt) SDL_Delay(5);
        ASSERT_FALSE(sh.swap_chain->isEmpty());
        ASSERT_EQ(sh.swap_chain->getWidth(), static_cast<uint32_t>(window_width));
        // Goes by the count the swap chain reports, not the 2 that were asked for, since Vulkan
        // may create more images.
        for (uint32_t i = 0; i < sh.swap_chain->getTextureCount(); ++i) {
            const kiln::RenderTexture* attachments[] = {sh.swap_chain->getTexture(i)};
            kiln::RenderFramebufferDesc framebuffer;
            framebuffer.colorAttachments = attachments;
            framebuffer.colorAttachmentsCount = 1;
            sh.framebuffers.push_back(sh.device->createFramebuffer(framebuffer));
            sh.drawn.push_back(sh.device->createCommandSemaphore());
        }
        for (int i = 0; i < 2; ++i) sh.acquired.push_back(sh.device->createCommandSemaphore());
        sh.list = sh.queue->createCommandList();
        sh.fence = sh.device->createCommandFence();

        std::string pattern = (std::filesystem::temp_directory_path() / "brelk-ui-screen-XXXXXX").string();
        sh.folder = ::mkdtemp(pattern.data());
        zirera::set_app_folder_path(sh.folder);
        zirera::get_project_version() = {1, 0, 0, ""};
        brelk::config::load();
        brelk::config::set_general_applier(brelk::input::apply_pak_ports);
        brelk::input::init();
        brelk::LauncherHooks hooks;
        // With no ROM ready the launcher starts on "Choose ROM...", the position from which the
        // key presses and pixel checks below are counted.
        hooks.is_rom_ready = [] { return false; };
        hooks.choose_rom = [] { return std::string("That file is not an N64 ROM."); };
        hooks.start_game = [] {};
        // The program entry installs the hooks before the renderer exists; the renderer calls
        // the init hook once it has its device.
        brelk::ui::register_render_hooks();
        brelk::ui::init(sh.window, &hooks);
        if (Tessera::GetRenderHookInit() != nullptr) Tessera::GetRenderHookInit()(sh.render_interface.get(), sh.device.get());
    }

    void SetUp() override {
        start();
        if (!shared().skip.empty()) GTEST_SKIP() << shared().skip;
        ASSERT_NE(shared().window, nullptr);
        // Drops what was recorded before the test body, so that TearDown reports only this test's
        // messages.
        take_validation();
    }
    void TearDown() override {
        for (const std::string& message : take_validation()) ADD_FAILURE() << "validation: " << message;
    }
    // Swapping under the lock empties the shared list in one step, so a message is reported once
    // and none can slip in between copying and clearing.
    static std::vector<std::string> take_validation() {
        std::lock_guard lock(shared().log_mutex);
        std::vector<std::string> messages;
        messages.swap(shared().validation);
        return messages;
    }

    // One present as the renderer makes it: its own output (here a plain fill), then the draw
    // hook with the command list being recorded and the swap chain's framebuffer.
    static void present() {
        Shared& sh = shared();
        kiln::RenderCommandSemaphore* acquired = sh.acquired[sh.frame % sh.acquired.size()].get();
        uint32_t index = 0;
        // The index comes from the swap chain and need not follow the frame count, so the texture,
        // framebuffer and drawn semaphore are all looked up by it.
        ASSERT_TRUE(sh.swap_chain->acquireTexture(acquired, &index));
        kiln::RenderTexture* texture = sh.swap_chain->getTexture(index);
        kiln::RenderFramebuffer* framebuffer = sh.framebuffers[index].get();
        kiln::RenderCommandSemaphore* drawn = sh.drawn[index].get();
        sh.list->begin();
        // The image must be in the colour-write layout before it is cleared and drawn on, and in
        // the present layout before it is handed to the display.
        const kiln::RenderTextureBarrier to_write = {texture, kiln::RenderTextureLayout::COLOR_WRITE};
        sh.list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, &to_write, 1);
        sh.list->setFramebuffer(framebuffer);
        sh.list->clearColor(0, {game_rgb[0] / 255.0f, game_rgb[1] / 255.0f, game_rgb[2] / 255.0f, 1.0f});
        // Called after the clear and before the change to the present layout, with the framebuffer
        // still bound, so the overlay blends over the game's colour.
        if (Tessera::GetRenderHookDraw() != nullptr) Tessera::GetRenderHookDraw()(sh.list.get(), framebuffer);
        const kiln::RenderTextureBarrier to_present = {texture, kiln::RenderTextureLayout::PRESENT};
        sh.list->barriers(kiln::RenderBarrierStage::GRAPHICS, nullptr, 0, &to_present, 1);
        sh.list->end();
        const kiln::RenderCommandList* lists[] = {sh.list.get()};
        // The GPU waits for the acquired image, draws, and signals the semaphore that the present
        // waits on.
        sh.queue->executeCommandLists(lists, 1, &acquired, 1, &drawn, 1, sh.fence.get());
        // There is a single command list, so the CPU waits for the GPU here; otherwise the next
        // begin would reset a list still in use.
        sh.queue->waitForCommandFence(sh.fence.get());
        EXPECT_TRUE(sh.swap_chain->present(index, &drawn, 1));
        ++sh.frame;
    }

    // One tick of the main loop and one present; a frame is built at most every 8 ms.
    static void frame() {
        SDL_Event event;
        // Every event goes to both the overlay and the input unit, and the queue is empty before
        // update, so the tick acts on the latest input.
        while (SDL_PollEvent(&event)) {
            brelk::ui::handle_event(event);
            brelk::input::handle_controller_event(event);
        }
        brelk::ui::update();
        brelk::input::poll();
        present();
        // 9 ms is just over the 8 ms limit, so the next call is allowed to build a new frame.
        SDL_Delay(9);
    }
    static void frames(int count) {
        for (int i = 0; i < count; ++i) frame();
    }
    // Runs frames until the condition holds; fails after many.
    static bool frames_until(const std::function<bool()>& condition) {
        // 300 frames take at least 2.7 seconds. The condition is checked once more at the end to
        // count the effect of the last frame.
        for (int i = 0; i < 300; ++i) {
            if (condition()) return true;
            frame();
        }
        return condition();
    }

    static void xdotool(const std::string& arguments) {
        const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
        // A missing xdotool also gives a nonzero status, so it fails here with the command shown
        // and not later as a puzzling timeout.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    // No window manager is started on the private display, so nothing gives the window the
    // keyboard focus unless it is asked for. Without it xdotool's keys would not reach SDL.
    static void focus() {
        SDL_RaiseWindow(shared().window);
        SDL_SetWindowInputFocus(shared().window);
        xdotool("windowfocus " + std::to_string(shared().x_window));
        frames(3);
    }
    // A key held for a few frames, then released: one step.
    static void press(const std::string& key) {
        // xdotool sends the key from another process; the frames between down and up let the
        // overlay see the key held before it is released.
        xdotool("keydown " + key);
        frames(3);
        xdotool("keyup " + key);
        frames(3);
    }
    static void click(int x, int y) {
        // Coordinates are relative to the window. The frames after the move let the overlay notice
        // what is under the pointer before the button goes down.
        xdotool("mousemove --window " + std::to_string(shared().x_window) + " " + std::to_string(x) + " " + std::to_string(y));
        frames(3);
        xdotool("click 1");
        frames(4);
    }

    static Screenshot screenshot(const std::string& name) {
        frames(3);  // the latest frame built is on screen
        const std::filesystem::path path = shared().folder / (name + ".png");
        const std::string command =
            "import -window " + std::to_string(shared().x_window) + " '" + path.string() + "' >/dev/null 2>&1";
        Screenshot shot;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        int channels = 0;
        // Asking for 3 channels drops any alpha in the PNG, which keeps the three-byte layout that
        // Screenshot counts on.
        stbi_uc* pixels = stbi_load(path.string().c_str(), &shot.width, &shot.height, &channels, 3);
        EXPECT_NE(pixels, nullptr) << path;
        if (pixels != nullptr) {
            shot.rgb.assign(pixels, pixels + static_cast<size_t>(shot.width) * shot.height * 3);
            stbi_image_free(pixels);
        }
        // Set this variable to a folder to keep the pictures for viewing. Errors of the copy are
        // ignored, so it cannot change a test's result.
        if (const char* keep = std::getenv("BRELK_UI_SCREENSHOTS")) {
            std::error_code ignored;
            std::filesystem::copy_file(path, std::filesystem::path(keep) / (name + ".png"),
                                       std::filesystem::copy_options::overwrite_existing, ignored);
        }
        EXPECT_EQ(shot.width, window_width);
        EXPECT_EQ(shot.height, window_height);
        return shot;
    }

    // Sets the screen directly, without the steps a user would take to reach it, then runs frames
    // so that the change is drawn.
    static void show(brelk::ui::Screen screen) {
        state().screen = screen;
        frames(3);
    }
};

// Tears the renderer's side down after the last test, before any static object goes.
class ScreenEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        OverlayOnScreen::shared().stop();
        // Destroying the device reports anything the overlay left behind.
        for (const std::string& message : OverlayOnScreen::shared().validation) ADD_FAILURE() << "validation: " << message;
    }
};
// Initialising this variable registers the environment before main runs the tests. GoogleTest owns
// the object and deletes it, so nothing here may do so.
[[maybe_unused]] ::testing::Environment* const screen_environment =
    ::testing::AddGlobalTestEnvironment(new ScreenEnvironment);

// Relies on being the first test to present: the ready line is printed when the backend starts, so
// the capture has to be open before the first frame.
TEST_F(OverlayOnScreen, BackendStartsAtTheFirstPresentAndAHiddenOverlayDrawsNothing) {
    testing::internal::CaptureStderr();
    show(brelk::ui::hidden);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("[brelk] ui: Vulkan backend ready\n"));
    // The first and last places are the same only if the line was printed once; the check above
    // rules out that it is absent.
    EXPECT_EQ(err.find("backend ready"), err.rfind("backend ready"));
    // The tests read this number as the backend's state: 2 when Vulkan is running, 0 after a
    // teardown and 3 after a failed start.
    EXPECT_EQ(brelk::ui::detail::backend_kind(), 2);
    EXPECT_TRUE(brelk::ui::backend_ready());
    const Screenshot shot = screenshot("hidden");
    const Rgb game{double(game_rgb[0]), double(game_rgb[1]), double(game_rgb[2])};
    // All 1280 * 720 = 921600 pixels must be exactly the game's colour, so even one faint overlay
    // pixel would fail.
    EXPECT_EQ(shot.count(0, 0, window_width, window_height, game, 0.0), window_width * window_height);
}

TEST_F(OverlayOnScreen, LauncherIsDrawnAtItsCoordinates) {
    show(brelk::ui::launcher);
    const Screenshot shot = screenshot("launcher");
    // The background's gradient, the red centre line and the blue centre circle.
    EXPECT_PIXEL(shot, 100, 1, rink_background(1), 3);
    EXPECT_PIXEL(shot, 100, 718, rink_background(718), 3);
    // The line is drawn at alpha 40/255, so at row 20 the expected colour is about (45, 31, 49),
    // far from pure red.
    EXPECT_PIXEL(shot, 640, 20, blend(rink_background(20), {200, 40, 40}, 40.0 / 255.0), 4);
    // The radius is 0.22 * 720 = 158.4, which puts the circle's right edge at x = 798 on the
    // middle row.
    const int circle_x = static_cast<int>(640 + 0.22 * window_height);
    EXPECT_PIXEL(shot, circle_x, 360, blend(rink_background(360), {60, 120, 220}, 40.0 / 255.0), 6);
    // Without a ROM "Choose ROM..." is the selection: its box filled with the accent.
    const float item_top = 0.55f * window_height;
    // 78 * 2/3 = 52 pixels from one item to the next: the first starts at y = 396 and "Choose
    // ROM..." at 448.
    const float item_step = 78.0f * s;
    // 16 pixels in from the box's left edge, x = 469: past the outline, where the fill alone
    // should show.
    const int inside_x = static_cast<int>(640 - 280 * s + 16);
    const int choose_y = static_cast<int>(item_top + item_step + 34 * s);
    EXPECT_PIXEL(shot, inside_x, choose_y, blend(rink_background(choose_y), {79, 163, 255}, 52.0 / 255.0), 4);
    const int start_y = static_cast<int>(item_top + 34 * s);
    // The first item is not selected, so its box has no fill and the plain background must show
    // through.
    EXPECT_PIXEL(shot, inside_x, start_y, rink_background(start_y), 3);
    // The outline of the selected item, and the title's bright text above the items.
    EXPECT_GT(shot.count(static_cast<int>(640 - 280 * s) - 2, static_cast<int>(item_top + item_step) - 2,
                         static_cast<int>(640 + 280 * s) + 2, static_cast<int>(item_top + item_step) + 2, {79, 163, 255}, 30),
              300);
    EXPECT_GT(shot.count(0, static_cast<int>(0.16 * window_height), window_width, static_cast<int>(0.16 * window_height + 70),
                         {232, 238, 245}, 8),
              500);
    // The ROM line in amber, the hint's Enter key cap at the bottom right.
    EXPECT_GT(shot.count(0, static_cast<int>(0.42 * window_height), window_width,
                         static_cast<int>(0.42 * window_height + 24), {240, 190, 80}, 10),
              100);
    // The cap lies 36 * s = 24 pixels from the right edge and between rows 677 and 701, its scaled
    // height of 24.
    EXPECT_GT(shot.count(window_width - 200, window_height - 43, window_width - 24, window_height - 19, {58, 66, 80}, 3),
              200);
}

TEST_F(OverlayOnScreen, SettingsLieOverTheLauncherOrDimThePausedGame) {
    brelk::ui::detail::open_settings(true);
    frames(3);
    Screenshot shot = screenshot("settings-over-launcher");
    // The panel: 880 x 626.7 at (200, 46.7) in 1280 x 720.
    EXPECT_PIXEL(shot, 210, 400, blend(rink_background(400), {18, 24, 34}, 246.0 / 255.0), 3);
    // Points are taken 10 pixels inside and 10 outside the panel's sides at x = 200 and 1080, so a
    // shift or a wrong scale shows up as the wrong colour.
    EXPECT_PIXEL(shot, 1070, 660, blend(rink_background(660), {18, 24, 34}, 246.0 / 255.0), 3);
    EXPECT_PIXEL(shot, 190, 400, rink_background(400), 3);
    EXPECT_PIXEL(shot, 1090, 400, rink_background(400), 3);
    EXPECT_PIXEL(shot, 600, 40, rink_background(40), 3);
    // The current tab's underline in the accent colour, under "General".
    const int underline_y = static_cast<int>(46.67f + 28 * s + 46 * s);
    EXPECT_GT(shot.count(200, underline_y - 1, 700, underline_y + 2, {79, 163, 255}, 12), 40);

    // With a game running, Escape on the hidden overlay opens the settings and pauses; the second
    // Escape below closes them and resumes.
    zirera::game_status.store(zirera::game_status_running);
    state().screen = brelk::ui::hidden;
    frames(2);
    focus();
    press("Escape");
    ASSERT_TRUE(frames_until([] { return state().screen == brelk::ui::settings; }));
    EXPECT_TRUE(state().paused);
    shot = screenshot("settings-over-game");
    const Rgb game{double(game_rgb[0]), double(game_rgb[1]), double(game_rgb[2])};
    EXPECT_PIXEL(shot, 100, 100, blend(game, {0, 0, 0}, 150.0 / 255.0), 2);
    // Two layers: the game dimmed to about (82, 49, 16), then the nearly opaque panel, which gives
    // about (20, 25, 33).
    EXPECT_PIXEL(shot, 210, 400, blend(blend(game, {0, 0, 0}, 150.0 / 255.0), {18, 24, 34}, 246.0 / 255.0), 3);
    press("Escape");
    ASSERT_TRUE(frames_until([] { return state().screen == brelk::ui::hidden && !state().paused; }));
    // The status is global, so it goes back to idle; the tests that follow expect the launcher's
    // behaviour.
    zirera::game_status.store(zirera::game_status_idle);
}

TEST_F(OverlayOnScreen, KeysAndAControllerMoveOpenTheSettingsBindF5AndQuit) {
    show(brelk::ui::launcher);
    focus();
    press("Down");  // from "Choose ROM..." to "Settings"
    ASSERT_TRUE(frames_until([] { return brelk::ui::detail::launcher_selection() == 2; }));
    press("Return");
    ASSERT_TRUE(frames_until([] { return state().screen == brelk::ui::settings; }));
    EXPECT_TRUE(settings_state().from_launcher);
    press("e");
    ASSERT_TRUE(frames_until([] { return settings_state().tab == 1; }));
    // Ports header, keyboard port, deadzone, four ports, Bindings header, "Bindings for", then A.
    for (int i = 0; i < 7; ++i) press("Down");
    // Headers cannot be selected. Starting at row 1, seven steps visit 2, 3, 4, 5, 6, then skip
    // the Bindings header at 7 and reach 8 and 9, the A row.
    ASSERT_TRUE(frames_until([] { return settings_state().tab_selection[1] == 9; }));
    press("Return");
    // The key must not be sent before the capture is active, or F5 would be taken as ordinary
    // input and not bound.
    ASSERT_TRUE(frames_until([] { return state().capture.active; }));
    const Screenshot capturing = screenshot("capturing");
    EXPECT_GT(capturing.count(600, 60, 1090, 660, {240, 190, 80}, 12), 30);  // "Press a key..."
    press("F5");
    ASSERT_TRUE(frames_until([] { return !state().capture.active; }));
    const json written = json::parse(input_test::read_file(shared().folder / "controls.json"));
    // Reading the file shows that the binding was saved as soon as it was captured, and that F5
    // replaced A's former keys instead of joining them.
    EXPECT_EQ(written["keyboard"]["A"], json::array({"F5"}));
    screenshot("bound");

    // A controller: its D-pad moves, its family's glyphs appear, its B leaves the screen.
    input_test::VirtualPad pad(0x1234, 0x4321, "Virtual Pad");
    ASSERT_TRUE(pad.attached());
    frames(3);
    EXPECT_EQ(brelk::input::port_controller_names()[0], "Virtual Pad");
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    frames(3);
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    // One press moves one row, from 9 to 8, even though the button was held for three frames.
    ASSERT_TRUE(frames_until([] { return settings_state().tab_selection[1] == 8; }));
    EXPECT_EQ(state().glyph_style, brelk::ui::xbox_style);
    const Screenshot styled = screenshot("controller-glyphs");
    EXPECT_GT(styled.count(200, 620, 1090, 680, {108, 194, 74}, 10), 40);  // the green A of the hint bar
    pad.button(SDL_CONTROLLER_BUTTON_B, true);
    frames(3);
    pad.button(SDL_CONTROLLER_BUTTON_B, false);
    // The settings were opened from the launcher, so B leads back there. Its selection is still on
    // "Settings" at 2, and one Down reaches "Quit" at 3.
    ASSERT_TRUE(frames_until([] { return state().screen == brelk::ui::launcher; }));

    press("Down");
    ASSERT_TRUE(frames_until([] { return brelk::ui::detail::launcher_selection() == 3; }));
    press("Return");
    ASSERT_TRUE(frames_until([] { return zirera::exited.load(); }));
}

TEST_F(OverlayOnScreen, ClickingTheTabsHintKeepsTheQuitRowArmedAndClickingATabDisarmsIt) {
    zirera::game_status.store(zirera::game_status_running);
    brelk::ui::detail::open_settings(false);
    frames(3);
    focus();
    // The quit row is the last row of the first tab, so its index is taken from the built list and
    // stays right when rows are added.
    const int quit = static_cast<int>(brelk::ui::detail::build_rows(0).size()) - 1;
    settings_state().tab = 0;
    settings_state().tab_selection[0] = quit;
    // The first Return only arms the row; quitting would take another, which is why what disarms
    // it matters.
    press("Return");
    ASSERT_TRUE(frames_until([] { return settings_state().quit_armed; }));
    screenshot("quit-armed");

    // The hint bar of an action row: Enter "Select", Q E "Tabs", Esc "Resume", right-aligned.
    ImFont* bold = state().font_bold;
    ImFont* regular = state().font_regular;
    const float h = 36.0f * s;
    // Repeats the overlay's own sizing: the label at 0.62 of the height plus padding, but at least
    // as wide as high, so a single letter gives a square of 24 pixels.
    auto cap = [&](const char* label) {
        return std::max(0.6f * h + bold->CalcTextSizeA(0.62f * h, FLT_MAX, 0.0f, label).x, h);
    };
    auto text = [&](const char* label) { return regular->CalcTextSizeA(0.7f * h, FLT_MAX, 0.0f, label).x; };
    const float select = cap("Enter") + 0.35f * h + text("Select");
    const float tabs = cap("Q") + 0.15f * h + cap("E") + 0.35f * h + text("Tabs");
    const float resume = cap("Esc") + 0.35f * h + text("Resume");
    const float x1 = 200.0f + 880.0f - 36.0f * s;
    // The sum counts a gap of 1.1 * h after each of the three hints; adding one back removes the
    // gap after the last, leaving two gaps of 26.4 pixels.
    const float start = x1 - (select + tabs + resume + 3.0f * 1.1f * h) + 1.1f * h;
    const float tabs_middle = start + select + 1.1f * h + tabs / 2.0f;
    // 46.67 + 626.67 - 40 + 12 = 645.3, the middle of the hint bar inside the panel.
    const float hints_middle = 46.67f + 626.67f - 60.0f * s + h / 2.0f;
    click(static_cast<int>(tabs_middle), static_cast<int>(hints_middle));
    ASSERT_TRUE(frames_until([] { return settings_state().tab == 1; }));
    // The click on the hint changes the tab as the E key would, and the armed state must survive
    // it.
    EXPECT_TRUE(settings_state().quit_armed);

    // The "General" tab's label area.
    const float tabs_left = 200.0f + 36.0f * s + cap("Q") + 24.0f * s;
    // The label starts after the margin, the Q cap and a gap, about x = 264, so the click lands
    // near (284, 81).
    click(static_cast<int>(tabs_left + 20.0f), static_cast<int>(46.67f + 28.0f * s + 24.0f * s));
    ASSERT_TRUE(frames_until([] { return settings_state().tab == 0; }));
    EXPECT_FALSE(settings_state().quit_armed);
    zirera::game_status.store(zirera::game_status_idle);
}

TEST_F(OverlayOnScreen, FailedBackendStartCleansUpAndLeavesTheMenusOff) {
    using brelk::ui::detail::BackendFault;
    const std::pair<BackendFault, const char*> faults[] = {
        {BackendFault::descriptor_pool, "[brelk] ui: no descriptor pool for the overlay\n"},
        {BackendFault::backend_start, "[brelk] ui: ImGui's Vulkan backend did not start\n"},
        {BackendFault::font_upload, "[brelk] ui: the overlay's fonts could not be uploaded\n"},
    };
    show(brelk::ui::launcher);
    for (const auto& [fault, message] : faults) {
        SCOPED_TRACE(message);
        // The backend starts only when there is none, so the one from before is removed first and
        // the next present goes through the start again, with the fault set.
        Tessera::GetRenderHookDeinit()();
        brelk::ui::detail::fail_next_backend_step(fault);
        testing::internal::CaptureStderr();
        frames(3);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, HasSubstr(message));
        EXPECT_EQ(err.find("backend ready"), std::string::npos);
        // Three frames have passed since the fault, so a 3 here also shows that later presents do
        // not retry after a failed start.
        EXPECT_EQ(brelk::ui::detail::backend_kind(), 3);
        EXPECT_FALSE(brelk::ui::backend_ready());
        // No frame is built, but the launcher's navigation goes on.
        const int64_t drawn = state().last_draw_ns;
        state().presses[brelk::ui::detail::dir_down] = 0;
        // Sets the held state directly, so no focus or xdotool is needed. Two frames of holding
        // must count as one press, not two.
        state().key_held[brelk::ui::detail::dir_down] = true;
        frames(2);
        state().key_held[brelk::ui::detail::dir_down] = false;
        // An unchanged time of the last draw shows that no overlay frame was built meanwhile.
        EXPECT_EQ(state().last_draw_ns, drawn);
        EXPECT_EQ(state().presses[brelk::ui::detail::dir_down], 1);
        const Screenshot shot = screenshot("no-menus");
        const Rgb game{double(game_rgb[0]), double(game_rgb[1]), double(game_rgb[2])};
        EXPECT_PIXEL(shot, 100, 1, game, 0);
    }
    // A teardown lets the next renderer try again.
    Tessera::GetRenderHookDeinit()();
    // Clears the press counted by the loop, so the new backend starts without leftover input.
    state().presses[brelk::ui::detail::dir_down] = 0;
    frames(3);
    EXPECT_EQ(brelk::ui::detail::backend_kind(), 2);
}

TEST_F(OverlayOnScreen, TeardownAndASecondSetUpMakeANewBackend) {
    show(brelk::ui::launcher);
    // The teardown below proves something only if a backend was running before it.
    ASSERT_EQ(brelk::ui::detail::backend_kind(), 2);
    // The renderer's teardown, then a new renderer on the same device.
    Tessera::GetRenderHookDeinit()();
    EXPECT_FALSE(brelk::ui::backend_ready());
    EXPECT_EQ(brelk::ui::detail::backend_kind(), 0);
    testing::internal::CaptureStderr();
    frames(4);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("[brelk] ui: Vulkan backend ready\n"));
    EXPECT_TRUE(brelk::ui::backend_ready());
    const Screenshot shot = screenshot("second-setup");
    // Getting the launcher's background back shows that the new backend really draws, beyond
    // reporting that it is ready.
    EXPECT_PIXEL(shot, 100, 1, rink_background(1), 3);
    Tessera::GetRenderHookDeinit()();
}

} // namespace
