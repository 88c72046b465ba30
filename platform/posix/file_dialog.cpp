// The file dialogs on POSIX desktops: zenity or kdialog, started directly (no shell), so that no
// text of a title or filter can change what runs.
#include "platform/file_dialog.hpp"

#include "platform/dialogs.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Shows a file or folder chooser by running a desktop dialog program and reading the path it
// prints. The public dialog functions differ only in the kind and filters they hand to run_dialog,
// which checks that a dialog can be shown, looks for a program, builds that program's arguments
// and turns its exit status and output into a DialogResult. The calling thread blocks until the
// dialog closes. `chosen` is written only for Chosen, and `error` gets a text for Unavailable and
// Failed.
extern char** environ;

namespace platform {
namespace {

enum class DialogKind { Open, Save, Folder };

// Searches PATH here because posix_spawn, unlike posix_spawnp, takes a path and does no search.
// Empty and relative entries are skipped, so the current folder cannot supply the program. The
// result is empty when nothing matches.
std::string find_program(const char* name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string folders = path;
    std::size_t start = 0;
    // With "/usr/bin:/bin" (13 characters) the pieces start at 0 and 9; the last one ends at 13,
    // so `start` becomes 14 and the loop stops.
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
    // A true result says only that the program started and its output was read; whether it
    // succeeded is in `status`.
    int ends[2];
    if (::pipe(ends) != 0) {
        error = std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order: the pipe must become descriptor 1 before its
    // original ends are closed.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    // The pointers borrow from `program` and `arguments`, which must stay unchanged until the
    // spawn returns. The list starts with the program itself and ends with a null.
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
        // posix_spawn returns the error number instead of setting errno.
        error = std::strerror(spawned);
        return false;
    }
    // Reads to the end before waiting, since a child blocked on a full pipe would never exit. The
    // end arrives only because the parent has already closed its own write end.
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
    // A child ended by a signal has no exit status; -1 makes run_dialog report a failure.
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return true;
}

// "*.png *.dds" of one filter; empty when it lists no extension.
std::string patterns_of(const FileDialogFilter& filter) {
    std::string patterns;
    for (const std::string& extension : filter.extensions) {
        // An empty extension would otherwise become the pattern "*.".
        if (extension.empty()) continue;
        patterns += (patterns.empty() ? "*." : " *.") + extension;
    }
    return patterns;
}

std::vector<std::string> zenity_arguments(DialogKind kind, const std::string& title,
                                          const std::vector<FileDialogFilter>& filters) {
    std::vector<std::string> arguments = {"--file-selection", "--title=" + title};
    if (kind == DialogKind::Folder) {
        arguments.push_back("--directory");
        return arguments;
    }
    if (kind == DialogKind::Save) {
        arguments.push_back("--save");
        arguments.push_back("--confirm-overwrite");
    }
    for (const FileDialogFilter& filter : filters) {
        const std::string patterns = patterns_of(filter);
        // A filter "Images" with png and dds becomes "--file-filter=Images | *.png *.dds", one
        // argument, so its spaces need no quoting.
        if (!patterns.empty()) arguments.push_back("--file-filter=" + filter.name + " | " + patterns);
    }
    return arguments;
}

std::vector<std::string> kdialog_arguments(DialogKind kind, const std::string& title,
                                           const std::vector<FileDialogFilter>& filters) {
    std::vector<std::string> arguments = {"--title", title};
    if (kind == DialogKind::Folder) {
        arguments.push_back("--getexistingdirectory");
        arguments.push_back(".");
        return arguments;
    }
    arguments.push_back(kind == DialogKind::Save ? "--getsavefilename" : "--getopenfilename");
    // The start folder is positional and must come before the filter list.
    arguments.push_back(".");
    // One line per file type: "Label (*.a *.b)".
    std::string list;
    for (const FileDialogFilter& filter : filters) {
        const std::string patterns = patterns_of(filter);
        if (patterns.empty()) continue;
        if (!list.empty()) list += "\n";
        list += filter.name + " (" + patterns + ")";
    }
    if (!list.empty()) arguments.push_back(list);
    return arguments;
}

DialogResult run_dialog(DialogKind kind, const std::string& title, const std::vector<FileDialogFilter>& filters,
                        std::filesystem::path& chosen, std::string& error) {
    if (!dialogs_allowed()) {
        error = std::string("dialogs are switched off (") + no_dialogs_variable + " is set)";
        return DialogResult::Unavailable;
    }
    // Either variable is enough: the first stands for an X11 session, the second for Wayland.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        error = "no desktop session";
        return DialogResult::Unavailable;
    }
    // zenity is preferred; kdialog is looked up only when zenity is not found.
    std::string program = find_program("zenity");
    std::vector<std::string> arguments;
    if (!program.empty()) {
        arguments = zenity_arguments(kind, title, filters);
    } else if (!(program = find_program("kdialog")).empty()) {
        arguments = kdialog_arguments(kind, title, filters);
    } else {
        error = "neither zenity nor kdialog is installed";
        return DialogResult::Unavailable;
    }
    std::string output;
    int status = 0;
    if (!run_and_read(program, arguments, output, status, error)) return DialogResult::Failed;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    // Status 1 is how both programs report a dismissed dialog. Success without a path also counts
    // as cancelled; the trailing line ends are already stripped, so a lone newline is empty too.
    if (status == 1 || (status == 0 && output.empty())) return DialogResult::Cancelled;
    if (status != 0) {
        error = program + " ended with status " + std::to_string(status);
        return DialogResult::Failed;
    }
    chosen = std::filesystem::path(output);
    return DialogResult::Chosen;
}

} // namespace

// The dialog runs in its own process, so the calling thread needs no setup or cleanup.
bool begin_dialogs_on_thread() { return true; }
void end_dialogs_on_thread() {}

DialogResult open_file_dialog(const std::string& title, const std::string& filter_name,
                              const std::vector<std::string>& extensions, std::filesystem::path& chosen,
                              std::string& error) {
    // With no usable extension the single filter is dropped and the dialog opens unfiltered.
    return run_dialog(DialogKind::Open, title, {FileDialogFilter{filter_name, extensions}}, chosen, error);
}

DialogResult open_file_dialog(const std::string& title, const std::vector<FileDialogFilter>& filters,
                              std::filesystem::path& chosen, std::string& error) {
    return run_dialog(DialogKind::Open, title, filters, chosen, error);
}

DialogResult save_file_dialog(const std::string& title, const std::vector<FileDialogFilter>& filters,
                              std::filesystem::path& chosen, std::string& error) {
    return run_dialog(DialogKind::Save, title, filters, chosen, error);
}

DialogResult pick_folder_dialog(const std::string& title, std::filesystem::path& chosen, std::string& error) {
    return run_dialog(DialogKind::Folder, title, {}, chosen, error);
}

} // namespace platform
