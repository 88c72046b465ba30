// Stand-ins for the OS emulation and the save memory, and the guest window the tests use.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zirera_test {

struct PostedMessage {
    uint32_t queue;
    uint32_t message;
    bool jam;
    int kind;
    friend bool operator==(const PostedMessage&, const PostedMessage&) = default;
};

// Every message posted through the external-message queue since the last clear.
extern std::vector<PostedMessage> posted_messages;

// The save medium behind save_read / save_write.
extern bool fake_sram_allowed;
extern std::vector<uint8_t> fake_save_memory;

// The usable 512 MiB guest window inside a 4 GiB reservation, made once per process.
uint8_t* guest_memory();
// Host address of guest address `address`.
inline uint8_t* guest_pointer(uint32_t address) {
    return guest_memory() + (address - 0x80000000u);
}

// Runs `body` with standard output sent to standard error, where a death test matches what a
// dying child printed.
void with_stdout_to_stderr(const std::function<void()>& body);
std::string read_text_file(const std::string& path);
// A fresh folder under the system's temporary folder.
std::string make_temp_folder();

} // namespace zirera_test
