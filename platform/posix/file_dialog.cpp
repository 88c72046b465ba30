// The file-open dialog on POSIX desktops: zenity or kdialog, started directly (no shell).
#include "platform/file_dialog.hpp"

#include "platform/dialogs.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

std::string find_program(const char* name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string folders = path;
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/') {
            std::string candidate = folder + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

// Runs the program with its arguments; its standard output is the result.
bool run_and_read(const std::string& program, const std::vector<std::string>& arguments, std::string& output,
                  int& status, std::string& error) {
    int ends[2];
    if (::pipe(ends) != 0) {
        error = std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        error = std::strerror(spawned);
        return false;
    }
    char buffer[1024];
    for (;;) {
        ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    int wait_status = 0;
    while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return true;
}

} // namespace

DialogResult open_file_dialog(const std::string& title, const std::string& filter_name,
                              const std::vector<std::string>& extensions, std::filesystem::path& chosen,
                              std::string& error) {
    if (!dialogs_allowed()) {
        error = std::string("dialogs are switched off (") + no_dialogs_variable + " is set)";
        return DialogResult::Unavailable;
    }
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        error = "no desktop session";
        return DialogResult::Unavailable;
    }
    std::string program = find_program("zenity");
    std::vector<std::string> arguments;
    if (!program.empty()) {
        std::string filter = filter_name + " |";
        for (const std::string& extension : extensions) filter += " *." + extension;
        arguments = {"--file-selection", "--title=" + title, "--file-filter=" + filter};
    } else if (!(program = find_program("kdialog")).empty()) {
        std::string filter;
        for (const std::string& extension : extensions) filter += (filter.empty() ? "*." : " *.") + extension;
        arguments = {"--title", title, "--getopenfilename", ".", filter_name + " (" + filter + ")"};
    } else {
        error = "neither zenity nor kdialog is installed";
        return DialogResult::Unavailable;
    }
    std::string output;
    int status = 0;
    if (!run_and_read(program, arguments, output, status, error)) return DialogResult::Failed;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    if (status == 1 || (status == 0 && output.empty())) return DialogResult::Cancelled;
    if (status != 0) {
        error = program + " ended with status " + std::to_string(status);
        return DialogResult::Failed;
    }
    chosen = std::filesystem::path(output);
    return DialogResult::Chosen;
}

} // namespace platform
