// The frontend's audio: microcode choice for RSP tasks and the output of the game's audio buffers
// to the SDL device at 48 kHz, with volume, latency trim, statistics and the WAV dump.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "rsp/rsp.hpp"

namespace brelk {

// microcode_choice.cpp: audio tasks seen by the microcode choice ("audtasks").
extern std::atomic<uint64_t> audio_task_count;
// The host function for a task's microcode: aspMain for the game's audio task, the no-op
// microcode when the game runs faster than real time, null for anything else.
RspUcodeFunc* get_rsp_microcode(const OSTask* task);

} // namespace brelk

namespace brelk::audio {

// microcode_choice.cpp: finishes a task without touching DMEM or guest memory.
RspExitReason noop_microcode(uint8_t* rdram, uint32_t ucode_address);

// Counters for the frontend's status line; the peaks are reset by whoever reads them.
struct Statistics {
    std::atomic<uint64_t> ai_buffer_count{0};
    std::atomic<uint64_t> sample_count{0};
    std::atomic<uint64_t> input_peak{0};
    std::atomic<uint64_t> output_peak_milli{0};
    std::atomic<uint64_t> output_bytes{0};
};

// wav_dump.cpp: the 44-byte header of a 16-bit stereo PCM file; leaves the position at the end.
void write_wav_header(std::FILE* file, uint32_t rate, uint32_t frames);

// Whether the game's raw audio is to be dumped (BRELK_AUDIO_DUMP names the file).
bool dump_requested();

// The dump of the game's raw audio (BRELK_AUDIO_DUMP), at most 60 seconds.
class WavDump {
public:
    ~WavDump();
    // Opens the file named by BRELK_AUDIO_DUMP once; says once when it cannot.
    void open_from_environment(uint32_t rate);
    // Appends the whole frames of a block (left = s[2k+1], right = s[2k]); the rate of the
    // first block is the rate of the file.
    void append(const int16_t* samples, size_t count, uint32_t rate);
    uint32_t rate() const { return rate_; }
    // Ends the dump with its closing line (the rate it was written at no longer holds).
    void close();
    bool is_open() const { return file_ != nullptr; }

private:
    bool attempted_ = false;
    std::FILE* file_ = nullptr;
    uint32_t rate_ = 0;
    uint32_t frames_ = 0;
    bool rate_fixed_ = false;
    std::vector<uint8_t> frame_bytes_;
};

// output.cpp: the conversion and queueing state of the output (one per process in the program).
class Output {
public:
    Output();
    // F32 stereo at the game's rate to F32 stereo at 48 kHz; throws std::runtime_error on failure.
    void build_converter();
    // Never throws: a refused or failed rate change keeps the old rate and converter.
    void set_frequency(uint32_t rate);
    // Never throws: a block whose conversion fails is logged and dropped.
    void queue_samples(const int16_t* samples, size_t count);
    uint32_t get_frames_remaining() const;

    uint32_t audio_rate() const { return audio_rate_; }
    uint32_t converter_skip() const { return converter_skip_; }
    Statistics statistics;

private:
    void convert_and_queue(size_t even_count);

    uint32_t audio_rate_ = 48000;
    SDL_AudioCVT audio_converter_{};
    uint32_t converter_skip_ = 4;
    std::vector<float> scratch_;
    float history_[8] = {};
    WavDump dump_;
    bool first_block_ = true;
};

// The program's output, for the audio callbacks.
Output& output();

// The callbacks of the OS layer's audio interface.
void queue_samples(int16_t* samples, size_t count);
uint32_t get_frames_remaining();
void set_frequency(uint32_t rate);
void build_converter();

} // namespace brelk::audio
