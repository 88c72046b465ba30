// The audio output: volume, conversion to 48 kHz float stereo, latency trim and SDL queueing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "brelk/audio/audio.hpp"
#include "brelk/audio/frontend_state.hpp"

namespace brelk::audio {

namespace {
constexpr uint32_t device_rate = 48000;
// Four stereo frames of the previous block, placed ahead of each new one so the rate converter
// does not start cold at every block boundary.
constexpr size_t history_floats = 8;
// Above this thinning exponent no frame of a block would remain.
constexpr uint64_t max_thinning = 31;

// Builds the F32 stereo converter from `rate` to 48 kHz; false with SDL's error text left set.
bool build_into(SDL_AudioCVT& converter, uint32_t rate) {
    // Built in a local first, so a failure leaves the caller's converter as it was. SDL returns 0
    // when no conversion is needed, so only negative values are errors.
    SDL_AudioCVT fresh{};
    if (SDL_BuildAudioCVT(&fresh, AUDIO_F32LSB, 2, int(rate), AUDIO_F32LSB, 2, int(device_rate)) < 0) return false;
    converter = fresh;
    return true;
}

void raise_peak(std::atomic<uint64_t>& peak, uint64_t value) {
    // A failed exchange reloads seen, so the loop ends once the value is stored or another thread
    // has stored one at least as high.
    uint64_t seen = peak.load();
    while (value > seen && !peak.compare_exchange_weak(seen, value)) {
    }
}
} // namespace

Output::Output() = default;

void Output::build_converter() {
    if (audio_rate_ == 0) throw std::runtime_error("SDL audio converter: rate 0");
    if (!build_into(audio_converter_, audio_rate_))
        throw std::runtime_error(std::string("SDL audio converter: ") + SDL_GetError());
    // Floats to drop at each end of the converted block, half of what the history turns into: 4 at
    // 48000 Hz, 6 at 32000 Hz.
    converter_skip_ = 192000 / audio_rate_;
}

void Output::set_frequency(uint32_t rate) {
    std::fprintf(stderr, "[brelk] audio set_frequency(%u)\n", rate);
    if (rate == 0) {
        std::fprintf(stderr, "[brelk] audio: rate 0 refused, keeping %u Hz\n", audio_rate_);
        return;
    }
    SDL_AudioCVT converter{};
    if (!build_into(converter, rate)) {
        std::fprintf(stderr, "[brelk] audio: SDL audio converter: %s; keeping %u Hz\n", SDL_GetError(), audio_rate_);
        return;
    }
    // The dump's header states one rate: a file written at the old rate ends here.
    if (dump_.is_open() && dump_.rate() != 0 && dump_.rate() != rate) dump_.close();
    // Rate, converter and skip change together, and only after the build has succeeded; the skip
    // is wrong for any other rate.
    audio_rate_ = rate;
    audio_converter_ = converter;
    converter_skip_ = 192000 / rate;
}

void Output::queue_samples(const int16_t* samples, size_t count) {
    statistics.ai_buffer_count.fetch_add(1);
    uint64_t peak = 0;
    for (size_t i = 0; i < count; ++i) peak = std::max<uint64_t>(peak, uint64_t(std::abs(int32_t(samples[i]))));
    raise_peak(statistics.input_peak, peak);
    statistics.sample_count.fetch_add(count);

    if (first_block_) {
        first_block_ = false;
        dump_.open_from_environment(audio_rate_);
    }
    // Comes before the speed check, so the dump also gets blocks that are never played.
    dump_.append(samples, count, audio_rate_);

    if (game_speed >= 2) return;

    // Whole frames only: an odd trailing sample would shift left and right.
    const size_t even = count & ~size_t(1);
    // SDL converts in place and may need len_mult times the input length: 1000 samples with a
    // multiplier of 2 take 2016 floats.
    const size_t needed = std::max<size_t>(even + history_floats,
                                           (even + history_floats) * size_t(std::max(audio_converter_.len_mult, 1)));
    if (scratch_.size() < needed) scratch_.resize(needed, 0.0f);
    std::copy(history_, history_ + history_floats, scratch_.begin());

    const uint64_t settings = config::get_sound_settings();
    float volume = float(settings & 0xFFFFFFFF) / 100.0f;
    // Muting still converts and queues zeros, so the device queue keeps its timing.
    if ((settings >> 32) & 1 && window_focused.load() == 0) volume = 0.0f;
    // Volume and scaling in one factor: at volume 50 a sample of 16384 becomes 0.25.
    const float factor = volume * (1.0f / 32768.0f);
    if (even == 0) return;
    for (size_t k = 0; k < even / 2; ++k) {
        scratch_[history_floats + 2 * k] = float(samples[2 * k + 1]) * factor;
        scratch_[history_floats + 2 * k + 1] = float(samples[2 * k]) * factor;
    }
    // Blocks of eight samples or fewer are neither queued nor kept as history.
    if (even < 9) return;
    // The block starts at float 8, so its last eight floats start at index even. They must be
    // saved before the conversion overwrites the buffer.
    std::copy(scratch_.begin() + ptrdiff_t(even), scratch_.begin() + ptrdiff_t(even + history_floats), history_);
    convert_and_queue(even);
}

void Output::convert_and_queue(size_t even) {
    // Set for every block, since growing scratch_ can move its storage.
    audio_converter_.buf = reinterpret_cast<Uint8*>(scratch_.data());
    audio_converter_.len = int((even + history_floats) * sizeof(float));
    if (SDL_ConvertAudio(&audio_converter_) < 0) {
        std::fprintf(stderr, "[brelk] audio: SDL audio conversion failed: %s; block dropped\n", SDL_GetError());
        return;
    }
    // Queued device frames, counted at the game's rate in tenths of a second (64-bit throughout).
    const uint64_t queued = SDL_GetQueuedAudioSize(audio_device);
    // Reaches 1 at 32000 Hz with 3200 device frames (25600 bytes) queued.
    const uint64_t thinning = ((queued / 8) * 1000000 / audio_rate_) / 100000;

    // Both ends together, at 4 bytes a float. The tail held back here is produced again from the
    // next block's history, so consecutive blocks join up.
    const uint64_t skip_bytes = uint64_t(converter_skip_) * 8;
    // Also keeps the unsigned subtraction below from wrapping.
    if (uint64_t(audio_converter_.len_cvt) <= skip_bytes) return;
    float* out = scratch_.data() + converter_skip_;
    uint64_t frames = (uint64_t(audio_converter_.len_cvt) - skip_bytes) / 8;
    if (thinning >= 1) {
        if (thinning > max_thinning) return;
        const uint64_t stride = uint64_t(1) << thinning;
        const uint64_t kept = frames / stride;
        // Keeps one frame in every stride, so thinning 1 turns 1000 frames into 500. Frame 0 is
        // already in place, and reads stay ahead of writes, so working in place is sound.
        for (uint64_t k = 1; k < kept; ++k) {
            out[2 * k] = out[2 * k * stride];
            out[2 * k + 1] = out[2 * k * stride + 1];
        }
        frames = kept;
    }
    if (frames == 0) return;
    float largest = 0.0f;
    for (uint64_t i = 0; i < 2 * frames; ++i) largest = std::max(largest, std::fabs(out[i]));
    raise_peak(statistics.output_peak_milli, uint64_t(std::floor(1000.0f * largest)));
    const uint32_t bytes = uint32_t(frames * 8);
    statistics.output_bytes.fetch_add(bytes);
    // SDL copies the data, so scratch_ can be reused at once.
    SDL_QueueAudio(audio_device, out, bytes);
}

uint32_t Output::get_frames_remaining() const {
    const uint64_t queued = SDL_GetQueuedAudioSize(audio_device);
    // Bytes rescaled from 48 kHz to the game's rate. At 32000 Hz, 25600 queued bytes become 17066;
    // less one 60 Hz frame of 4264 bytes, 1600 frames are reported.
    const uint64_t at_game_rate = queued * audio_rate_ * 2 / 96000;
    const uint64_t video_frame = uint64_t(audio_rate_ / 60) * 8;
    if (float(at_game_rate) > float(video_frame))
        return uint32_t(std::min<uint64_t>((at_game_rate - video_frame) / 8, UINT32_MAX));
    return 0;
}

Output& output() {
    // Constructed on the first call and shared by all the callbacks below.
    static Output instance;
    return instance;
}

void queue_samples(int16_t* samples, size_t count) { output().queue_samples(samples, count); }
uint32_t get_frames_remaining() { return output().get_frames_remaining(); }
void set_frequency(uint32_t rate) { output().set_frequency(rate); }
// The std::runtime_error of a failed build passes through to the caller.
void build_converter() { output().build_converter(); }

} // namespace brelk::audio
