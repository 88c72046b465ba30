// Scanning a mods folder of 200 mods (folders, then .nzm archives) against listing the same
// folder and reading every mod.json without opening the mods, and the archives against the folders.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "zirera/mods/context.hpp"
#include "zirera/runtime_state.hpp"

// Stand-ins for runtime state that the runtime start provides; weak, so that the real ones
// take their place when the library carries them.
[[gnu::weak]] zirera::Version& zirera::get_project_version() {
    // One object for the whole run, since callers get a reference to it. Version 1.0.0 is above
    // the manifests' minimum_zirera_version of 0.1.0.
    static Version version{1, 0, 0, {}};
    return version;
}

namespace {

constexpr int mod_count = 200;

// The game_id has to equal the one scan() registers. Only the id and display name vary, so index 7
// gives bench_mod_7 and Bench mod 7, and no two mods share an id.
std::string manifest(int index) {
    std::string id = "bench_mod_" + std::to_string(index);
    return R"({"game_id": "brelk64", "id": ")" + id + R"(", "display_name": "Bench mod )" + std::to_string(index) +
           R"(", "description": "A mod of the scanning benchmark", "version": "1.2.3", "authors": ["bench"], )"
           R"("minimum_zirera_version": "0.1.0", "dependencies": ["bench_mod_0:1.0.0"], "config_schema": {"options": [)"
           R"({"id": "level", "name": "Level", "type": "Enum", "options": ["Low", "Mid", "High"], "default": "Mid"},)"
           R"({"id": "scale", "name": "Scale", "type": "Number", "min": 0, "max": 4, "default": 1}]}})";
}

// The two mods folders, made once: 200 folder mods and 200 archives of the same mods.
struct Fixture {
    // Declared first because the next two paths are built from it in declaration order.
    std::filesystem::path root = std::filesystem::temp_directory_path() / "zirera-bench-mods";
    std::filesystem::path folders = root / "folders";
    std::filesystem::path archives = root / "archives";

    Fixture() {
        // Clears what a run that ended before the destructor left behind, so that no old mod is
        // counted and no old archive is added to.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(archives);
        for (int i = 0; i < mod_count; i++) {
            std::filesystem::path mod = folders / ("mod" + std::to_string(i));
            std::filesystem::create_directories(mod);
            // The temporary stream is destroyed at the end of the statement, which flushes and
            // closes the file before zip reads it.
            std::ofstream(mod / "mod.json") << manifest(i);
            std::ofstream(mod / "thumb.png") << std::string(4096, 'p');
            // Changing into the mod's folder first makes zip store both files at the top of the
            // archive, without a path. BENCH_MODS_ZIP must be a string literal, since it is joined
            // to its neighbours at compile time.
            std::string command = "cd '" + mod.string() + "' && '" BENCH_MODS_ZIP "' -q '" +
                                  (archives / ("mod" + std::to_string(i) + ".nzm")).string() + "' mod.json thumb.png";
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "zip failed\n");
                std::exit(1);
            }
        }
        zirera::set_app_folder_path(root);
    }
    ~Fixture() { std::filesystem::remove_all(root); }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_ListAndReadManifests(benchmark::State& state) {
    const std::filesystem::path& folder = fixture().folders;
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream stream(entry.path() / "mod.json", std::ios::binary);
            // The inner parentheses keep this from being parsed as a function declaration; the
            // empty braces are the end-of-stream iterator.
            std::string text((std::istreambuf_iterator<char>(stream)), {});
            bytes += text.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

void scan(benchmark::State& state, const std::filesystem::path& folder) {
    // One context serves all passes, so each pass after the first scans into a context that has
    // scanned before. The count must still be 200: a scan that added to the earlier mods would
    // show 400 on the second pass and stop the benchmark.
    zirera::mods::ModContext context;
    context.register_game("brelk64");
    for (auto _ : state) {
        auto errors = context.scan_mod_folder(folder);
        if (!errors.empty() || context.num_opened_mods() != mod_count) {
            state.SkipWithError("scan did not open every mod");
            break;
        }
    }
}

void BM_ScanFolderMods(benchmark::State& state) { scan(state, fixture().folders); }
void BM_ScanArchiveMods(benchmark::State& state) { scan(state, fixture().archives); }

BENCHMARK(BM_ListAndReadManifests)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFolderMods)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanArchiveMods)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Builds the folders and archives now, so that the 200 zip runs stay outside the timings.
    fixture();
    // The scan announces every mod on standard output; the results go to standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    brelk::bench::RatioReporter reporter;
    // The console reporter writes to std::cout by default, which would now be lost.
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto baseline = reporter.times.find("BM_ListAndReadManifests");
    // No entry exists when a filter left the baseline out or it failed, and these ratios are then
    // skipped.
    if (baseline != reporter.times.end() && baseline->second > 0) {
        for (const char* name : {"BM_ScanFolderMods", "BM_ScanArchiveMods"}) {
            auto found = reporter.times.find(name);
            if (found != reporter.times.end()) {
                std::fprintf(stderr, "%s / listing and reading %d manifests: %.2fx the time\n", name, mod_count,
                             found->second / baseline->second);
            }
        }
    }
    // Goal: archives scanned within 1.3x the time of the same mods as folders.
    if (const auto archive_over_folder = reporter.ratio("BM_ScanArchiveMods", "BM_ScanFolderMods")) {
        // An archive scan of 12 ms against a folder scan of 10 ms prints 1.20x and meets the goal.
        std::fprintf(stderr, "BM_ScanArchiveMods / BM_ScanFolderMods: %.2fx the time\n", *archive_over_folder);
        std::fprintf(stderr, "goal (the archive scan within 1.3x of the folder scan): %s\n",
                     *archive_over_folder <= 1.3 ? "met" : "not met");
    }
    return 0;
}
