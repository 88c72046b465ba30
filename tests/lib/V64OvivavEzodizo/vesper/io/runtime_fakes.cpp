// Stand-ins for runtime services that the units under test call: the save folder, the SI
// message post and the fatal exit.
#include "runtime_fakes.hpp"

#include <cstdio>
#include <cstdlib>

#include "vesper/error_handling.hpp"
#include "vesper/messages.hpp"
#include "zirera/pi.hpp"
#include "zirera/save.hpp"

namespace vesper::test {
std::filesystem::path fake_save_folder;
int si_messages_posted = 0;
} // namespace vesper::test

std::filesystem::path zirera::get_save_folder_path() {
    return vesper::test::fake_save_folder;
}

void vesper::send_si_message() {
    vesper::test::si_messages_posted++;
}

void vesper::error_handling::message_box(const char* text) {
    std::fprintf(stderr, "%s\n", text);
}

void vesper::error_handling::quick_exit(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    std::fflush(stderr);
    std::_Exit(status);
}
