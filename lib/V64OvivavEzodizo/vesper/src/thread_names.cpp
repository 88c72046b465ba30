// Names and native priorities of the OS emulation's host threads.
#include <stdexcept>

#include "platform/thread.hpp"
#include "vesper/vesper.hpp"

namespace vesper {

namespace {
threads::Callbacks thread_callbacks;
} // namespace

void threads::set_callbacks(const Callbacks& callbacks) { thread_callbacks = callbacks; }
const threads::Callbacks& threads::get_callbacks() { return thread_callbacks; }

std::string get_game_thread_name(const OSThread* thread) {
    if (thread_callbacks.get_game_thread_name) return thread_callbacks.get_game_thread_name(thread);
    return "Game Thread " + std::to_string(thread_id_of(thread));
}

void set_native_thread_name(std::string_view name) {
    // The platform widens each byte to one character, so any name is accepted.
    platform::set_current_thread_name(name);
}

void set_native_thread_priority(int level) {
    if (level > 4) throw std::runtime_error("Invalid thread priority!");
}

} // namespace vesper
