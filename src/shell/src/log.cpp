// Log files with rotation, fed by the capture of the standard streams.
#include "brelk/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/console_capture.hpp"
#include "platform/log_file.hpp"
#include "platform/text.hpp"

namespace brelk::log {
namespace {

// Keeps a log file for each run by capturing standard output and standard error. init() rotates
// the old files, opens a new one and passes write_to_log to the platform's capture, which feeds it
// the captured text. log_mutex guards log_file, since writes can come from other threads. folder()
// is empty until init() has run.
std::filesystem::path logs_folder;
std::mutex log_mutex;
std::FILE* log_file = nullptr;  // left open to the end of the process

std::filesystem::path log_name(const std::filesystem::path& folder, int index) {
    return folder / (index == 0 ? std::string("brelk.log") : "brelk." + std::to_string(index) + ".log");
}

void write_to_log(int, const char* data, std::size_t size) {
    std::lock_guard lock(log_mutex);
    // Without an open file the text is dropped here.
    if (log_file == nullptr) return;
    std::fwrite(data, 1, size, log_file);
    // Flushed on every write, so a crash loses little.
    std::fflush(log_file);
}

void flush_at_exit() { flush(); }

} // namespace

void init(const std::filesystem::path& data_folder, bool console) {
    logs_folder = data_folder / "logs";
    std::error_code ignored;
    std::error_code folder_error;
    std::filesystem::create_directories(logs_folder, folder_error);
    if (!folder_error && !std::filesystem::is_directory(logs_folder, folder_error)) {
        folder_error = std::make_error_code(std::errc::not_a_directory);
    }
    if (folder_error) {
        // The run goes on, on standard error alone.
        std::fprintf(stderr, "[brelk] Cannot create the folder %s: %s; this run keeps no log file\n",
                     platform::printable_path(logs_folder).c_str(), folder_error.message().c_str());
    }
    // Oldest first, so no file is overwritten before it has moved up. Errors are ignored because
    // early runs have no older files.
    std::filesystem::remove(log_name(logs_folder, 2), ignored);
    std::filesystem::rename(log_name(logs_folder, 1), log_name(logs_folder, 2), ignored);
    std::filesystem::rename(log_name(logs_folder, 0), log_name(logs_folder, 1), ignored);
    {
        std::lock_guard lock(log_mutex);
        // Closed under the lock, so a repeated init() cannot pull the file from under a writer.
        if (log_file != nullptr) std::fclose(log_file);
        log_file = platform::create_log_file(log_name(logs_folder, 0));
    }
    // Sends text buffered so far to the original streams before they are redirected.
    std::fflush(stdout);
    std::fflush(stderr);
    // A captured stream goes unbuffered, so its text reaches the log without delay.
    if (platform::capture_standard_stream(0, console, write_to_log)) std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (platform::capture_standard_stream(1, console, write_to_log)) std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::atexit(flush_at_exit);
}

// The C buffers must be emptied first, or the drain would miss what they still hold.
void flush() {
    std::fflush(stdout);
    std::fflush(stderr);
    platform::drain_captured_streams();
}

std::filesystem::path folder() { return logs_folder; }

} // namespace brelk::log
