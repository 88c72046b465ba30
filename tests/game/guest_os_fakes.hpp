// Fakes of the OS-library replacements for kernel tests: message queues kept on the host side,
// the video emulation's two framebuffers, and a script that runs whenever a thread would block.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "game_fixture.hpp"

namespace brelk::test {

// Thrown when a thread under test would block with nothing left to feed it.
struct ThreadBlocked {};

namespace os_address {
constexpr uint32_t create_thread = 0x8008B530, start_thread = 0x8008B680, set_thread_priority = 0x8008B950,
                   create_message_queue = 0x8008BA30, set_event_message = 0x8008BA60,
                   receive_message = 0x8008BE90, send_message = 0x8008C3B0, vi_black = 0x8008C500,
                   vi_get_current_framebuffer = 0x8008C570, vi_get_next_framebuffer = 0x8008C5B0,
                   invalidate_data_cache = 0x8008C5F0, start_pi_dma = 0x8008C6A0, virtual_to_physical = 0x8008C7B0,
                   vi_set_mode = 0x8008C830, vi_set_special_features = 0x8008C8A0, jam_message = 0x8008CAE0,
                   create_vi_manager = 0x8008CC30, vi_set_event = 0x8008CF90, set_interrupt_mask = 0x8008D000,
                   vi_swap_buffer = 0x8008D060, sp_task_yielded = 0x8008D0B0, writeback_data_cache_all = 0x8008D130,
                   sp_task_load = 0x8008D27C, sp_task_start = 0x8008D3DC, dp_set_next_buffer = 0x8008D420,
                   sp_task_yield = 0x8008D4D0;
} // namespace os_address

class GuestOsFakes {
public:
    // A message that went out: the queue, the message and whether the send blocked.
    struct Sent {
        uint32_t queue, message;
        bool block;
        bool operator==(const Sent&) const = default;
    };

    explicit GuestOsFakes(FakeRegistry& fakes) {
        using namespace os_address;
        using game::arg_u32;
        for (uint32_t a : {create_thread, start_thread, set_thread_priority, create_message_queue, set_event_message,
                           vi_black, invalidate_data_cache, vi_set_mode, vi_set_special_features, create_vi_manager,
                           vi_set_event, set_interrupt_mask, sp_task_load, sp_task_start, dp_set_next_buffer,
                           sp_task_yield, writeback_data_cache_all}) {
            fakes.fake(a);
        }
        fakes.fake_returning(sp_task_yielded, 0);
        fakes.fake(receive_message, [this](uint8_t* rdram, zirera_context* c) {
            uint32_t queue = arg_u32(c, 0);
            while (queues[queue].empty() && arg_u32(c, 2) == 1) {
                if (on_block.empty()) throw ThreadBlocked{};
                auto step = std::move(on_block.front());
                on_block.pop_front();
                step();
            }
            auto& q = queues[queue];
            if (q.empty()) {
                game::set_result(c, -1);
                return;
            }
            game::write_u32(rdram, arg_u32(c, 1), q.front());
            q.pop_front();
            game::set_result(c, 0);
        });
        fakes.fake(send_message, [this](uint8_t*, zirera_context* c) {
            Sent sent{arg_u32(c, 0), arg_u32(c, 1), arg_u32(c, 2) == 1};
            this->sent.push_back(sent);
            queues[sent.queue].push_back(sent.message);
            game::set_result(c, 0);
            if (on_send) on_send(sent);
        });
        fakes.fake(jam_message, [this](uint8_t*, zirera_context* c) {
            Sent sent{arg_u32(c, 0), arg_u32(c, 1), arg_u32(c, 2) == 1};
            jammed.push_back(sent);
            queues[sent.queue].push_front(sent.message);
            game::set_result(c, 0);
        });
        fakes.fake(vi_get_next_framebuffer, [this](uint8_t*, zirera_context* c) { game::set_result(c, next_framebuffer); });
        fakes.fake(vi_get_current_framebuffer,
                   [this](uint8_t*, zirera_context* c) { game::set_result(c, current_framebuffer); });
        fakes.fake(vi_swap_buffer, [this](uint8_t*, zirera_context* c) {
            next_framebuffer = arg_u32(c, 0);
            swaps.push_back(next_framebuffer);
        });
        fakes.fake(virtual_to_physical,
                   [](uint8_t*, zirera_context* c) { game::set_result(c, arg_u32(c, 0) & 0x1FFFFFFFu); });
    }

    // The video emulation takes the swapped framebuffer over at a vertical blank.
    void take_swap_over() { current_framebuffer = next_framebuffer; }
    std::vector<Sent> sent_to(uint32_t queue) const {
        std::vector<Sent> out;
        for (const Sent& s : sent) {
            if (s.queue == queue) out.push_back(s);
        }
        return out;
    }

    std::map<uint32_t, std::deque<uint32_t>> queues;
    // Run one by one while a thread would block on an empty queue; none left ends the thread.
    std::deque<std::function<void()>> on_block;
    std::function<void(const Sent&)> on_send;
    std::vector<Sent> sent, jammed;
    std::vector<uint32_t> swaps;
    uint32_t next_framebuffer = 0, current_framebuffer = 0;
};

} // namespace brelk::test
