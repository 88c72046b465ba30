// Helpers of the shell tests: temporary folders, files and running the program as a child.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace brelk_test {

inline std::filesystem::path make_temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brelk-shell-XXXXXX").string();
    return std::filesystem::path(::mkdtemp(pattern.data()));
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program in `folder` with `arguments` (already quoted where needed) and the extra
// environment assignments; SDL's dummy audio unless the caller chooses a driver.
inline RunResult run_program(const std::filesystem::path& folder, const std::string& arguments,
                             const std::string& environment = "") {
    const std::string out = (folder / "stdout.txt").string();
    const std::string err = (folder / "stderr.txt").string();
    const std::string command = "cd '" + folder.string() + "' && env SDL_AUDIODRIVER=dummy " + environment + " /usr/bin/timeout 60 " +
                                BRELK_BINARY + " " + arguments + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

// A run of the program in the background that the test ends itself: SIGTERM reaches it as SDL's
// quit event, so it shuts down as it does when its window is closed. A run not ended by the test
// is ended when the object goes.
class BackgroundRun {
public:
    BackgroundRun(const std::filesystem::path& folder, const std::string& arguments, const std::string& environment = "")
        : folder_(folder) {
        const std::string command = "cd '" + folder.string() + "' && (env SDL_AUDIODRIVER=dummy " + environment +
                                    " /usr/bin/timeout 120 " + BRELK_BINARY + " " + arguments +
                                    " >stdout.txt 2>stderr.txt & echo $! >pid.txt; wait $!; echo $? >status.txt)"
                                    " >/dev/null 2>&1 &";
        if (std::system(command.c_str()) != 0) return;
        for (int poll = 0; poll < 100 && pid_ <= 0; ++poll) {
            pid_ = std::atoi(read_file(folder / "pid.txt").c_str());
            if (pid_ <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~BackgroundRun() {
        if (pid_ > 0 && !finished()) stop();
    }
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    bool started() const { return pid_ > 0; }
    bool finished() const { return std::filesystem::exists(folder_ / "status.txt"); }
    std::string out() const { return read_file(folder_ / "stdout.txt"); }
    std::string err() const { return read_file(folder_ / "stderr.txt"); }
    // Polls until `done` holds or the run ends; false when it did not hold in time.
    template <typename Condition>
    bool wait_until(Condition done, int seconds = 60) const {
        for (int poll = 0; poll < seconds * 10; ++poll) {
            if (done()) return true;
            if (finished()) return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return done();
    }
    // Asks the program to quit and waits for it; its exit status, or -1 when it did not end.
    int stop(int seconds = 60) {
        if (pid_ > 0 && !finished()) ::kill(pid_, SIGTERM);
        if (!wait_until([&] { return finished(); }, seconds)) return -1;
        const std::string status = read_file(folder_ / "status.txt");
        return status.empty() ? -1 : std::atoi(status.c_str());
    }

private:
    std::filesystem::path folder_;
    pid_t pid_ = 0;
};

// An X server of the test's own with a screen of the given size, for a run whose window must
// meet a display of that size; ended when the object goes. It never resets: by default an X
// server resets each time its last client leaves, and a program connecting during the reset
// (after one run ended, or a probe of the test's own closed) is turned away and starts without
// a display.
class PrivateDisplay {
public:
    PrivateDisplay(int width, int height) {
        int number_pipe[2];
        if (::pipe(number_pipe) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, number_pipe[1], 5);
        posix_spawn_file_actions_addclose(&actions, number_pipe[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        char* arguments[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("5"),
                             const_cast<char*>("-screen"), const_cast<char*>("0"), screen.data(),
                             const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), const_cast<char*>("-noreset"),
                             nullptr};
        const int spawned = posix_spawnp(&server_, "Xvfb", &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(number_pipe[1]);
        if (spawned != 0) server_ = 0;
        char c = 0;
        while (server_ > 0 && ::read(number_pipe[0], &c, 1) == 1 && c != '\n') number_ += c;
        ::close(number_pipe[0]);
    }
    ~PrivateDisplay() {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool started() const { return !number_.empty(); }
    // ":N", for DISPLAY.
    std::string name() const { return ":" + number_; }

private:
    pid_t server_ = 0;
    std::string number_;
};

} // namespace brelk_test
