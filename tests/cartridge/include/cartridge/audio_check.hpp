// The check of a run's sound: the program's audio dump (BRELK_AUDIO_DUMP, the game's raw
// 16-bit stereo output) read back and measured second by second.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace brelk::cartridge {

struct AudioDump {
    uint32_t rate = 0;
    std::vector<int16_t> samples;  // interleaved left, right
};
// Reads a dump; false with `error` naming the file and what is wrong with it (not a 16-bit
// stereo PCM WAV file, or a header whose data size disagrees with the file).
bool read_audio_dump(const std::string& path, AudioDump& dump, std::string& error);

// The level of one whole second of the dump, over both channels.
struct SecondOfAudio {
    double rms = 0.0;
    int32_t peak = 0;  // largest absolute sample
};
std::vector<SecondOfAudio> audio_levels_per_second(const AudioDump& dump);

// A second is audible when its RMS reaches this (-50 dB of full scale): far above the rounding
// noise of silent voices, far below any sound or song of the game at its lowest level but 0.
constexpr double audible_rms = 100.0;

// The seconds [from, to) of the dump that are not audible ("second 3: rms 0.0, peak 0", one a
// line); empty when all are, or when the dump is too short to hold them (then it says so).
std::string silent_seconds(const std::vector<SecondOfAudio>& levels, std::size_t from, std::size_t to);

// The whole check in one call, for a run's test: empty when the dump at `path` is audible in every
// second of [from, to); otherwise what is wrong (the file, or the seconds that are silent).
std::string audio_dump_problems(const std::string& path, std::size_t from, std::size_t to);

} // namespace brelk::cartridge
