// The WAV dump of the game's raw audio: 16-bit stereo PCM, header kept current after every block.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "brelk/audio/audio.hpp"
#include "platform/text.hpp"

namespace brelk::audio {

namespace {
// Records the game's sound into a WAV file whose path comes from an environment variable.
// open_from_environment creates the file with an empty header, append adds blocks of samples, and
// the dump closes itself once it holds 60 seconds of sound. A null file_ means that no dump is
// running, so append and close then return at once.
void put16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}
// Low half first, so 0x12345678 is stored as 78 56 34 12.
void put32(uint8_t* at, uint32_t value) {
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}
constexpr uint32_t dump_seconds = 60;
} // namespace

void write_wav_header(std::FILE* file, uint32_t rate, uint32_t frames) {
    uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    // The size leaves out the first 8 bytes: 36 header bytes plus 4 per frame, so 100 frames give
    // 436.
    put32(header + 4, frames * 4 + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1);
    put16(header + 22, 2);
    put32(header + 24, rate);
    put32(header + 28, rate * 4);
    put16(header + 32, 4);
    put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, frames * 4);
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, file);
    // Back to the end, or the next block would overwrite the sound after the header.
    std::fseek(file, 0, SEEK_END);
}

WavDump::~WavDump() {
    if (file_ != nullptr) std::fclose(file_);
}

bool dump_requested() { return std::getenv("BRELK_AUDIO_DUMP") != nullptr; }

void WavDump::open_from_environment(uint32_t rate) {
    // One attempt per object, even when the variable is unset or the open fails.
    if (attempted_) return;
    attempted_ = true;
    const char* path = std::getenv("BRELK_AUDIO_DUMP");
    if (path == nullptr) return;
    file_ = std::fopen(path, "wb");
    if (file_ == nullptr) {
        std::fprintf(stderr, "[brelk] audio dump: cannot open %s (%s), no dump\n",
                     platform::escape_control_characters(path).c_str(), std::strerror(errno));
        return;
    }
    write_wav_header(file_, rate, 0);
}

void WavDump::append(const int16_t* samples, size_t count, uint32_t rate) {
    if (file_ == nullptr) return;
    if (!rate_fixed_) {
        rate_ = rate;
        rate_fixed_ = true;
    }
    // An odd last sample is dropped: 5 samples make 2 frames.
    const size_t frames = count / 2;
    frame_bytes_.resize(frames * 4);
    for (size_t k = 0; k < frames; ++k) {
        // The second sample of each pair goes into the file first.
        const uint16_t left = uint16_t(samples[2 * k + 1]);
        const uint16_t right = uint16_t(samples[2 * k]);
        uint8_t* at = frame_bytes_.data() + 4 * k;
        put16(at, left);
        put16(at + 2, right);
    }
    std::fwrite(frame_bytes_.data(), 1, frame_bytes_.size(), file_);
    frames_ += uint32_t(frames);
    write_wav_header(file_, rate_, frames_);
    // At 48000 Hz the limit is 2880000 frames.
    if (uint64_t(frames_) >= uint64_t(dump_seconds) * rate_) close();
}

void WavDump::close() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
    std::fprintf(stderr, "[brelk] audio dump closed (%u frames at %u Hz)\n", frames_, rate_);
}

} // namespace brelk::audio
