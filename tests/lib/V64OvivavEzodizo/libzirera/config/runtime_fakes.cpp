// Stand-ins for the runtime state and error reporting that the tested units use.
#include "runtime_fakes.hpp"

#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "vesper/error_handling.hpp"
#include "zirera/runtime_state.hpp"

namespace {

// One lock guards both app_folder and message_boxes. The functions below that touch either hold it
// for their whole body, and the getters return by value, so the copy is finished before another
// thread can change the original.
std::mutex fake_mutex;
std::filesystem::path app_folder;
std::vector<std::string> message_boxes;

} // namespace

namespace zirera {

std::atomic<bool> exited{false};

void set_app_folder_path(const std::filesystem::path& path) {
    std::lock_guard lock{fake_mutex};
    app_folder = path;
}

std::filesystem::path get_app_folder_path() {
    std::lock_guard lock{fake_mutex};
    return app_folder;
}

// Every call hands out the same static object by reference and without the lock, so a change made
// through it is seen by later callers in the same process.
Version& get_project_version() {
    static Version version{1, 2, 3, ""};
    return version;
}

} // namespace zirera

namespace vesper::error_handling {

void message_box(const char* text) {
    std::lock_guard lock{fake_mutex};
    message_boxes.emplace_back(text);
}

} // namespace vesper::error_handling

namespace zirera_test {

std::vector<std::string> message_box_texts() {
    std::lock_guard lock{fake_mutex};
    return message_boxes;
}

void clear_message_box_texts() {
    std::lock_guard lock{fake_mutex};
    message_boxes.clear();
}

ScratchFolder::ScratchFolder() {
    std::random_device random;
    std::ostringstream name;
    // std::hex stays in effect, so both random numbers are written in hexadecimal.
    name << "zirera-test-" << std::hex << random() << random();
    path_ = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    // Passing an error code selects the overload that reports failure through it, which keeps a
    // filesystem error from being thrown out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

// A file that cannot be opened gives an empty string, the same result as an empty file, so tests
// that care about the difference check existence as well.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream stream{path, std::ios_base::binary};
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

// Missing parent folders are created first and earlier contents are dropped. The stream closes on
// return, so a following read sees the written data.
void write_file(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream stream{path, std::ios_base::binary | std::ios_base::trunc};
    stream << contents;
}

} // namespace zirera_test
