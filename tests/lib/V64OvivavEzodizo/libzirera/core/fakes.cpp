// Stand-ins for the OS emulation's message queue and the save memory.
#include "fakes.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/memory.hpp"
#include "vesper/messages.hpp"
#include "zirera/save.hpp"

namespace zirera_test {

std::vector<PostedMessage> posted_messages;
bool fake_sram_allowed = false;
std::vector<uint8_t> fake_save_memory(0x8000);

// The static initialiser runs once, so every caller shares the same window for the life of the
// process. Just the first 512 MiB of the reservation are made readable and writable.
uint8_t* guest_memory() {
    static uint8_t* window = [] {
        auto* base = static_cast<uint8_t*>(platform::reserve_address_space(std::size_t{4} << 30));
        if (base == nullptr || !platform::protect(base, std::size_t{512} << 20, platform::Protection::ReadWrite)) {
            std::abort();
        }
        return base;
    }();
    return window;
}

void with_stdout_to_stderr(const std::function<void()>& body) {
    // Text still buffered for the old standard output has to leave before descriptor 1 is
    // redirected, or it would turn up on standard error.
    std::fflush(stdout);
    if (::dup2(2, 1) < 0) {
        std::abort();
    }
    body();
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_text_file(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Two random numbers in the name keep test processes that run side by side out of each other's
// folders.
std::string make_temp_folder() {
    std::random_device random;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zirera-core-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(folder);
    return folder.string();
}

} // namespace zirera_test

void vesper::enqueue_external_message(uint32_t queue, uint32_t message, bool jam, int kind) {
    zirera_test::posted_messages.push_back({queue, message, jam, kind});
}

bool zirera::sram_allowed() {
    return zirera_test::fake_sram_allowed;
}

void zirera::save_read(uint8_t* destination, uint32_t offset, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        // at() throws past the end of the 0x8000 bytes, so an overlong transfer shows up as an
        // exception instead of a stray memory access.
        destination[i] = zirera_test::fake_save_memory.at(offset + i);
    }
}

void zirera::save_write(const uint8_t* source, uint32_t offset, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        zirera_test::fake_save_memory.at(offset + i) = source[i];
    }
}
