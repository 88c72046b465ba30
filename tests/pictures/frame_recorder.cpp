// The renderer context of the picture tests' program: the shell's own host, which also records the
// game's frames during the windows of game time that BRELK_RECORD_FRAMES names
// ("t0-t1[,t2-t3...]:folder"). Each display list in a window is kept with the first 8 MiB of guest
// memory as the list found it and its frame task's microcode, and written as a recording once a
// screen update shows the image it drew, with that update's VI registers. The shipped program has
// no such host; this factory takes the place of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "brelk/context_host.hpp"
#include "brelk/game/memory.hpp"
#include "brelk/services.hpp"
#include "kernel/services.hpp"
#include "pictures/recording.hpp"
#include "vesper/events.hpp"

namespace brelk::renderer {

namespace {

constexpr uint32_t recorded_bytes = 8u << 20;
constexpr uint32_t image_bytes = 320 * 240 * 2;
constexpr size_t most_pending = 6;

class RecordingHost : public ShellContextHost {
public:
    RecordingHost() {
        const char* value = std::getenv("BRELK_RECORD_FRAMES");
        if (value == nullptr) return;
        const std::string text = value;
        // The windows hold no colon; the folder may (a drive on Windows).
        const size_t colon = text.find(':');
        if (colon == std::string::npos) return;
        folder_ = text.substr(colon + 1);
        size_t at = 0;
        while (at < colon) {
            const size_t comma = std::min(text.find(',', at), colon);
            double from = 0, to = 0;
            if (std::sscanf(text.substr(at, comma - at).c_str(), "%lf-%lf", &from, &to) == 2) windows_.emplace_back(from, to);
            at = comma + 1;
        }
        std::error_code ignored;
        std::filesystem::create_directories(folder_, ignored);
    }

    void inspect_display_list(uint8_t* rdram, uint32_t address) override {
        ShellContextHost::inspect_display_list(rdram, address);
        const double now = game_time();
        bool wanted = false;
        for (const auto& [from, to] : windows_) wanted = wanted || (now >= from && now <= to);
        if (!wanted) return;
        // The frame task whose list this is names the microcode and the image it draws.
        uint32_t task = 0;
        for (uint32_t k = 0; k < game::kernel::frame_tasks.count; k++) {
            const uint32_t record = game::kernel::frame_tasks.at(k);
            if ((game::read_u32(rdram, record + 0x40) & 0x3FFFFFF) == address) task = record;
        }
        if (task == 0) return;
        Pending pending;
        pending.framebuffer = game::read_u32(rdram, task + 0x7C) & 0x3FFFFFF;
        pending.frame.display_list = address;
        pending.frame.microcode = game::read_u32(rdram, task + 0x20) & 0x3FFFFFF;
        pending.frame.microcode_data = game::read_u32(rdram, task + 0x28) & 0x3FFFFFF;
        pending.frame.game_time = now;
        pending.frame.memory.assign(rdram, rdram + recorded_bytes);
        if (pending_.size() >= most_pending) pending_.pop_front();
        pending_.push_back(std::move(pending));
    }

    void log_screen_frame(uint32_t origin) override {
        ShellContextHost::log_screen_frame(origin);
        const uint32_t shown = origin & 0x3FFFFFF;
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (shown < it->framebuffer || shown >= it->framebuffer + image_bytes) {
                ++it;
                continue;
            }
            const vesper::ViRegisters vi = vesper::copy_vi_registers();
            std::memcpy(it->frame.vi.data(), &vi, sizeof vi);
            it->frame.shown_time = game_time();
            char name[32];
            std::snprintf(name, sizeof name, "frame-%04u", written_++);
            std::string error;
            if (!pictures::write_recording((std::filesystem::path(folder_) / name).string(), it->frame, error)) {
                std::fprintf(stderr, "[brelk] record: %s\n", error.c_str());
            }
            it = pending_.erase(it);
        }
    }

private:
    struct Pending {
        uint32_t framebuffer = 0;
        pictures::FrameRecording frame;
    };
    std::vector<std::pair<double, double>> windows_;
    std::string folder_;
    std::deque<Pending> pending_;
    uint32_t written_ = 0;
};

} // namespace

std::unique_ptr<vesper::renderer::RendererContext> create_render_context(uint8_t* rdram, vesper::WindowHandle window,
                                                                          bool developer_mode) {
    static RecordingHost host;
    return make_context(rdram, window, developer_mode, host);
}

} // namespace brelk::renderer
