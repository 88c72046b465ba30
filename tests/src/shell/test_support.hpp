// Helpers of the shell tests: temporary folders, files and running the program as a child.
#pragma once
#include <signal.h>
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

} // namespace brelk_test
