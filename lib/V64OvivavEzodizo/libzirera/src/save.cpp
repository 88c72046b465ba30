// Save memory: the save buffer, its file and the save writer that gathers bursts of guest
// writes into one file write.
#include "zirera/save.hpp"

// The semaphore header needs the queue header's macros.
#include <concurrentqueue.h>
#include <lightweightsemaphore.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file.hpp"
#include "platform/text.hpp"
#include "vesper/error_handling.hpp"
#include "zirera/runtime_state.hpp"
#include "zirera/safe_file.hpp"

namespace zirera {

moodycamel::LightweightSemaphore write_semaphore{};
moodycamel::LightweightSemaphore swap_pending_semaphore{};
moodycamel::LightweightSemaphore swap_ready_semaphore{};

namespace {

constexpr std::int64_t burst_gap_us = 10'000;
constexpr int max_signals_per_round = 129;

struct SaveState {
    std::mutex mutex;  // the buffer and the paths
    std::vector<uint8_t> buffer;
    std::filesystem::path folder_path;
    std::filesystem::path file_path;
    SaveType type = SaveType::None;
    std::thread writer;
    // Guards `writer_running` against change_save_file, so that a file change is either
    // answered by the writer or done directly once the writer has ended.
    std::mutex writer_mutex;
    bool writer_running = false;
};

SaveState& state() {
    static SaveState instance;
    return instance;
}

std::size_t buffer_size_of(SaveType type) {
    switch (type) {
        case SaveType::Eep4k: return 512;
        case SaveType::Eep16k: return 2048;
        case SaveType::Sram: return 32768;
        case SaveType::Flashram: return 131072;
        case SaveType::AllowAll: return 131072;
        default: return 0;
    }
}

std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Caller holds the save mutex.
void update_save_paths(const std::filesystem::path& subfolder, const std::string& name) {
    SaveState& s = state();
    s.folder_path = get_app_folder_path() / "saves";
    if (!subfolder.empty()) s.folder_path /= subfolder;
    s.file_path = s.folder_path / path_from_utf8(name + ".bin");
}

// Caller holds the save mutex. A save file longer than the buffer gives its first bytes; a
// shorter one (or none) leaves the rest zero.
void read_save_file() {
    SaveState& s = state();
    std::error_code error;
    std::filesystem::create_directories(s.folder_path, error);
    if (error) {
        std::fprintf(stderr, "Could not create the save folder %s: %s\n", platform::printable_path(s.folder_path).c_str(),
                     platform::error_text(error).c_str());
    }
    std::vector<uint8_t> contents;
    read_file_with_backup(s.file_path, contents, platform::default_read_limit);
    std::fill(s.buffer.begin(), s.buffer.end(), uint8_t{0});
    std::copy_n(contents.begin(), std::min(contents.size(), s.buffer.size()), s.buffer.begin());
}

void write_save_file() {
    SaveState& s = state();
    std::filesystem::path path;
    std::vector<uint8_t> contents;
    {
        std::lock_guard lock{s.mutex};
        path = s.file_path;
        contents = s.buffer;
    }
    if (!write_file_with_backup(path, contents)) {
        vesper::error_handling::message_box(
            "Failed to write to the save file. Check your file permissions and whether the save folder has been "
            "moved to Dropbox or similar, as this can cause issues.");
    }
}

// Writes what is pending without waiting, in bursts of at most max_signals_per_round
// signals like the writer's rounds.
void write_pending_without_waiting() {
    while (write_semaphore.tryWaitMany(max_signals_per_round) > 0) write_save_file();
}

void answer_pending_swap() {
    if (swap_pending_semaphore.tryWait()) swap_ready_semaphore.signal();
}

void save_writer_thread() {
    while (!exited.load()) {
        int taken = 0;
        while (taken < max_signals_per_round && write_semaphore.wait(burst_gap_us)) ++taken;
        if (taken > 0) write_save_file();
        answer_pending_swap();
    }
    // Writes requested while the exit flag rose still reach the file.
    write_pending_without_waiting();
    SaveState& s = state();
    std::lock_guard lock{s.writer_mutex};
    s.writer_running = false;
    answer_pending_swap();
}

} // namespace

void set_save_type(SaveType type) {
    state().type = type;
}

bool sram_allowed() {
    SaveType type = state().type;
    return type == SaveType::Sram || type == SaveType::AllowAll;
}

void init_saving(uint8_t* rdram, const std::string& game_id) {
    SaveState& s = state();
    {
        std::lock_guard lock{s.mutex};
        update_save_paths({}, game_id);
        s.buffer.assign(buffer_size_of(s.type), uint8_t{0});
        read_save_file();
    }
    // The runtime starts one save writer per run.
    if (s.writer.joinable()) std::abort();
    std::lock_guard lock{s.writer_mutex};
    s.writer_running = true;
    s.writer = vesper::error_handling::guarded_thread("save writer", save_writer_thread);
}

void save_write(const uint8_t* source, uint32_t offset, uint32_t count) {
    SaveState& s = state();
    {
        std::lock_guard lock{s.mutex};
        // Clip to the buffer: nothing outside it is ever touched.
        if (offset >= s.buffer.size()) return;
        std::size_t length = std::min<std::size_t>(count, s.buffer.size() - offset);
        if (length == 0) return;
        std::memcpy(s.buffer.data() + offset, source, length);
    }
    write_semaphore.signal();
}

void save_read(uint8_t* destination, uint32_t offset, uint32_t count) {
    SaveState& s = state();
    std::lock_guard lock{s.mutex};
    if (offset >= s.buffer.size()) return;
    std::size_t length = std::min<std::size_t>(count, s.buffer.size() - offset);
    std::memcpy(destination, s.buffer.data() + offset, length);
}

void change_save_file(const std::filesystem::path& subfolder, const std::string& name) {
    SaveState& s = state();
    bool wait_for_writer = false;
    {
        std::lock_guard lock{s.writer_mutex};
        if (s.writer_running) {
            swap_pending_semaphore.signal();
            wait_for_writer = true;
        }
    }
    // The writer answers at the end of its round, after pending data went to the old file;
    // without a writer, pending data is written here.
    if (wait_for_writer) {
        swap_ready_semaphore.wait();
    } else {
        write_pending_without_waiting();
    }
    std::lock_guard lock{s.mutex};
    update_save_paths(subfolder, name);
    read_save_file();
}

std::filesystem::path get_save_folder_path() {
    SaveState& s = state();
    std::lock_guard lock{s.mutex};
    return s.folder_path;
}

std::filesystem::path get_save_file_path() {
    SaveState& s = state();
    std::lock_guard lock{s.mutex};
    return s.file_path;
}

void join_saving_thread() {
    SaveState& s = state();
    if (!s.writer.joinable()) return;
    s.writer.join();
    // Writes made after the writer's last round (the game thread ends before this join)
    // still reach the file.
    write_pending_without_waiting();
}

} // namespace zirera
