// The audio data of the game's image. Where the game's code gives a value only a role, the value
// here is the one a game of its kind holds, and each says so where it is chosen.
#include "audio_tables.hpp"

#include <cmath>
#include <initializer_list>
#include <numbers>

#include "adpcm.hpp"
#include "audio/services.hpp"
#include "kernel/services.hpp"
#include "big_endian_bytes.hpp"
#include "sound_ids.hpp"

namespace brelk::cartridge::audio {
namespace {

namespace ga = brelk::game::audio;

// The game's sound player: a static record in the audio manager's uninitialised data, beside the
// scene globals of the same object file.
constexpr uint32_t sound_player_record = 0x800EA108;

// The microcode's jump targets of the commands (opcodes 0..15); opcode 0, the no-op, goes
// straight to the next command.
constexpr uint16_t next_command = 0x1118;
constexpr uint16_t command_handlers[16] = {next_command, 0x1470, 0x11DC, 0x1B38, 0x1214, 0x187C, 0x1254, 0x12D0,
                                           0x12EC, 0x1328, 0x140C, 0x1294, 0x1E24, 0x138C, 0x170C, 0x144C};
constexpr uint32_t microcode_data_bytes = 0x2C0;
// The audio microcode's text and the RSP boot code that its task (like the graphics task) names:
// the program runs the microcode's translation and never reads these bytes, nor chooses the
// microcode by them; the image holds RSP programs of their sizes that stop at once.
constexpr uint32_t microcode_text = 0x8009E530, microcode_text_bytes = 0xE20;
constexpr uint32_t rsp_break = 0x0000000D;

std::vector<uint8_t> stopping_rsp_program(uint32_t bytes) {
    BigEndianBytes text;
    text.put32(0, rsp_break);
    text.reserve(bytes - text.size());
    return text.take();
}

class GuestDataWriter {
public:
    explicit GuestDataWriter(std::vector<GuestData>& out) : out_(out) {}

    template <typename T>
    void put(game::Global<T> global, T value, const char* what) {
        BigEndianBytes b;
        if constexpr (sizeof(T) == 1) b.put8(0, static_cast<uint8_t>(value));
        else if constexpr (std::is_same_v<T, float>) b.put_float(0, value);
        else if constexpr (std::is_same_v<T, double>) b.put_double(0, value);
        else if constexpr (sizeof(T) == 2) b.put16(0, static_cast<uint16_t>(value));
        else b.put32(0, static_cast<uint32_t>(value));
        out_.push_back({global.address, b.take(), what});
    }
    void halfwords(uint32_t at, std::initializer_list<uint16_t> ids, const char* what) {
        BigEndianBytes b;
        std::size_t k = 0;
        for (uint16_t id : ids) b.put16(2 * k++, id);
        out_.push_back({at, b.take(), what});
    }
    void words(uint32_t at, std::initializer_list<int32_t> values, const char* what) {
        BigEndianBytes b;
        std::size_t k = 0;
        for (int32_t v : values) b.put32(4 * k++, static_cast<uint32_t>(v));
        out_.push_back({at, b.take(), what});
    }
    void bytes(uint32_t at, std::vector<uint8_t> data, const char* what) { out_.push_back({at, std::move(data), what}); }

private:
    std::vector<GuestData>& out_;
};

template <typename T>
constexpr game::Global<T> at(uint32_t address) {
    return {address};
}

// The audio library's constants.
void library_constants(GuestDataWriter& w) {
    w.put(ga::audio_synth_ptr, 0u, "no synthesizer open before the start-up");
    w.put(ga::sound_player_record, sound_player_record, "the sound player's record");
    w.put(at<double>(0x800B6C20), 1e6, "microseconds per second (seconds to ticks)");
    w.put(at<double>(0x800B6C28), 1e6, "microseconds per second (ticks to seconds)");
    w.put(ga::tick_time_factor, 500000.0f, "microseconds per quarter note before a tempo event (120 beats a minute)");
    w.put(ga::scaled_time_limit, 2147483647.0, "the longest event delay, in microseconds");
    w.put(ga::smallest_pitch, 0.0001, "the smallest pitch ratio of a sound");
    w.put(ga::smallest_pitch_replacement, 0.0001f, "what a smaller pitch ratio becomes");
    w.put(ga::samples_time_divisor, 1e6, "microseconds per second (ramp times to samples)");
    w.put(ga::handler_time_divisor, 1e6, "microseconds per second (player times to samples)");
    w.put(ga::cents_factor_up, static_cast<float>(std::pow(2.0, 1.0 / 1200.0)), "the pitch ratio of one cent up");
    w.put(ga::cents_factor_down, static_cast<float>(std::pow(2.0, -1.0 / 1200.0)), "the pitch ratio of one cent down");
    // The resampler lets a ratio through up to 0xFFFF / 0x8000, the largest its 1.15 step holds.
    w.put(ga::largest_pitch_ratio, 1.99996, "the largest pitch ratio of the resampler");
    w.put(ga::capped_pitch_ratio, 1.99996f, "what a larger ratio becomes");
    // The envelope ramps: log2 of the middle of each eighth of a mantissa's range [0.5, 1),
    // ln 2 to turn it into a natural logarithm, and the scale of a rate's 16-bit fraction.
    BigEndianBytes lookup;
    for (int k = 0; k < 8; ++k) lookup.put_double(8 * static_cast<std::size_t>(k), std::log2((8.5 + k) / 16.0));
    w.bytes(ga::ramp_lookup, lookup.take(), "log2 of the mantissa bands of the ramp rates");
    w.put(ga::ramp_multiplier, std::numbers::ln2, "ln 2");
    w.put(ga::ramp_fraction_scale, 65536.0, "the scale of a ramp rate's fraction");
    // Pan and effect mix: gains of equal power, cos(p / 127 x pi / 2) in 1.15.
    BigEndianBytes pan;
    for (int p = 0; p < 128; ++p) {
        pan.put16(2 * static_cast<std::size_t>(p),
                  static_cast<uint16_t>(std::lround(32767.0 * std::cos(p / 127.0 * std::numbers::pi / 2.0))));
    }
    w.bytes(ga::equal_power_table, pan.take(), "the equal-power pan table");
    // The chorus of a reverb section: its rate in millihertz at 22050 samples a second (a
    // triangle of four phase units a period), its depth in thousandths of the section's delay.
    for (uint32_t a : {0x800B6F58u, 0x800B7030u}) w.put(at<float>(a), 5512500.0f, "the chorus rate divisor");
    for (uint32_t a : {0x800B6F60u, 0x800B7038u}) w.put(at<double>(a), 1000.0, "the chorus depth divisor");
}

// The reverb presets by effect type, back to back: sections, delay-line length in samples, then
// per section input tap, output tap, feedback, feed-forward, gain, chorus rate, chorus depth and
// low-pass cutoff. Type 1 is the game's: a small arena's short diffuse reflections (two
// all-pass diffusers and a damped comb). The delay line must fit the audio heap beside
// everything else the start-up allocates.
void reverb_presets(GuestDataWriter& w) {
    w.words(0x800A9180,
            {3, 1600,                                   //
             0, 240, 9830, -9830, 0, 0, 0, 0,           //
             240, 720, 6554, -6554, 0x3000, 0, 0, 0,    //
             0, 1480, 6144, 0, 0x2000, 0, 0, 0x4000},   //
            "reverb preset 1: small arena");
    w.words(0x800A91E8,
            {4, 3200,                                    //
             0, 320, 9830, -9830, 0, 0, 0, 0,            //
             320, 960, 8192, -8192, 0x2800, 0, 0, 0,     //
             960, 2400, 6554, -6554, 0x2000, 0, 0, 0x5000,  //
             0, 3040, 7000, 0, 0x1800, 0, 0, 0x3000},     //
            "reverb preset 2: large arena");
    w.words(0x800A9270, {1, 1280, 0, 1200, 0x4000, 0, 0x3000, 0, 0, 0x6000}, "reverb preset 5: echo");
    w.words(0x800A9298, {1, 800, 0, 640, 0, 0x7FFF, 0x5000, 380, 120, 0}, "reverb preset 3: chorus");
    w.words(0x800A92C0, {1, 640, 0, 320, 0x5000, 0x7FFF, 0x5000, 600, 400, 0}, "reverb preset 4: flange");
    w.words(0x800A92E8, {1, 64, 0, 32, 0, 0, 0, 0, 0, 0}, "reverb preset of other types: none");
}

// The sound manager's and the commentator's tables of sound ids, and the timings they use.
void commentary_tables(GuestDataWriter& w, const EffectsBank& effects) {
    namespace id = sound_id;
    BigEndianBytes lengths;
    for (uint32_t k = 0; k < length_classes; ++k) lengths.put_float(4 * k, 0.1f * static_cast<float>(k));
    w.bytes(ga::sound_class_lengths, lengths.take(), "seconds of each sound length class");
    std::vector<uint8_t> classes(id::count), categories(id::count);
    for (uint32_t i = 0; i < id::count; ++i) {
        classes[i] = length_class(effects.seconds[i]);
        categories[i] = effects.categories[i];
    }
    w.bytes(ga::sound_length_classes, std::move(classes), "the length class of each sound id");
    w.bytes(ga::sound_classes, std::move(categories), "the category of each sound id");

    // Team names by team id: the 26 league teams and the four hidden ones; the second reading
    // exists for teams 0..24, the others say their first again.
    BigEndianBytes first, second;
    for (uint16_t t = 0; t < 30; ++t) {
        first.put16(2 * t, static_cast<uint16_t>(id::team_names_first + t));
        second.put16(2 * t, static_cast<uint16_t>(t < 25 ? id::team_names_second + t : id::team_names_first + t));
    }
    w.bytes(ga::team_names_first, first.take(), "team names, first reading");
    w.bytes(ga::team_names_second, second.take(), "team names, second reading");
    BigEndianBytes numbers;
    for (uint16_t n = 0; n < id::numbers_count; ++n) numbers.put16(2 * n, static_cast<uint16_t>(id::numbers_first + n));
    w.bytes(0x800AA5C0, numbers.take(), "spoken numbers 0..20");
    BigEndianBytes countdown;
    for (uint16_t n = 1; n <= 10; ++n) countdown.put16(2 * (n - 1), static_cast<uint16_t>(id::numbers_first + n));
    w.bytes(0x800AA648, countdown.take(), "the countdown's numbers 1..10");
    w.put(at<uint16_t>(0x800A37E0), uint16_t{100}, "the call twenty-one seconds before the end");

    // The timed arena sequence: a crowd sound and how long it sounds before it is stopped.
    BigEndianBytes timed;
    const std::pair<uint16_t, float> sequence[] = {
        {id::crowd_cheer, 4.0f}, {id::crowd_applause, 3.5f}, {id::crowd_ooh, 2.5f}, {251, 3.0f}, {219, 2.0f}};
    for (std::size_t k = 0; k < std::size(sequence); ++k) {
        timed.put16(8 * k, sequence[k].first);
        timed.put_float(8 * k + 4, sequence[k].second);
    }
    timed.put_float(8 * std::size(sequence) + 4, 3.0f);  // read by the step past the last record
    w.bytes(0x800AA5EC, timed.take(), "the timed arena sequence");

    w.halfwords(0x800AA65C, {136, 137, 138, 140, 141, 142, 143, 144}, "goal lines");
    w.halfwords(0x800AA66C, {77, 78, 79}, "lines of a close save");
    w.halfwords(0x800AA674, {80, 81, 82}, "lines of a save");
    w.halfwords(0x800AA67C, {83, 84, 85, 86, 87, 88, 89, 90, 91, 92}, "goalie lines in reserve");
    w.halfwords(0x800AA690, {28, 29, 30, 31, 32, 33}, "lines of a shot on its way");
    w.halfwords(0x800AA69C, {96, 97, 98, 99}, "follow-up lines");
    w.halfwords(0x800AA6A4, {34, 35, 36, 37}, "lines of player event 15");
    w.halfwords(0x800AA6AC, {38, 39}, "lines of a shot");
    w.halfwords(0x800AA6B0, {40, 41, 42, 43, 44}, "player lines in reserve");
    w.halfwords(0x800AA6BC, {45, 46, 47, 48, 49, 50}, "lines of a check");
    w.halfwords(0x800AA6C8, {51, 52, 53, 54, 55, 56, 57, 58, 59, 60}, "lines of a very strong check");
    w.halfwords(0x800AA6DC, {61, 62, 63, 64, 65, 66, 67, 68}, "lines of a strong check");
    w.halfwords(0x800AA6EC, {69, 70, 71, 72, 73, 74, 75, 93, 94, 95}, "lines of the puck changing hands");
    w.halfwords(0x800AA700, {id::sign_in, id::sign_in, id::sign_in, id::sign_in}, "sign-in sounds by controller");
    w.halfwords(0x800AA708, {id::puck_tap, id::shot, 212, id::menu_toggle}, "team-selection sounds");
    w.halfwords(0x800AA710, {208, 209, 208, 209}, "statistics page sounds");
    w.halfwords(0x800AA718, {id::menu_toggle, id::menu_confirm, 212, id::menu_toggle}, "option sounds");
    w.halfwords(0x800AA720, {130, 131, 149, 102}, "lines of even strength again");
    w.halfwords(0x800AA728, {246, 247}, "words after a team back to full strength");
    w.halfwords(0x800AA72C, {145, 146}, "lines of a team still short");

    // Waits (how long a line may wait for the one playing), durations, gates and cut-offs
    // (a line that would run longer than this is cut for a new one), in seconds.
    w.put(at<double>(0x800AA730), 0.5, "cut-off before a goal line");
    w.put(at<float>(0x800AA750), 1.0f, "wait of a player line");
    w.put(at<double>(0x800AA7F8), 25.0, "puck speed below which a touch sounds soft");
    w.put(at<float>(0x800AA800), 1.0f, "wait of a line of the puck changing hands");
    w.put(at<double>(0x800AA848), 0.5, "cut-off at a fight");
    w.put(at<float>(0x800AA850), 1.0f, "wait of the pause before the fight call");
    w.put(at<float>(0x800AA854), 2.0f, "wait of the fight call");
    w.put(at<double>(0x800AA858), 0.4, "time between punches");
    w.put(at<double>(0x800AA860), 0.6, "time between grunts");
    w.put(at<double>(0x800AA868), 0.8, "time between shouts");
    w.put(at<double>(0x800AA870), 2.0, "time between fight calls");
    w.put(at<float>(0x800AA878), 1.0f, "wait of the pause before a fight call");
    w.put(at<float>(0x800AA87C), 1.2f, "duration of a fight call");
    w.put(at<float>(0x800AA880), 2.0f, "wait of a fight call");
    w.put(at<float>(0x800AA884), 3.0f, "wait of the second fight call");
    w.put(at<double>(0x800AA940), 140.0, "strength of a very strong check");
    w.put(at<double>(0x800AA948), 50.0, "strength of the hardest check without a line");
    w.put(at<double>(0x800AA950), 1.0, "presentation time of the first team's name");
    w.put(at<double>(0x800AA958), 2.0, "presentation time of \"versus\"");
    w.put(at<double>(0x800AA960), 3.0, "presentation time of the second team's name");
    w.put(at<double>(0x800AA9B8), 1.0, "cut-off before a strength line");
    w.put(at<double>(0x800AA9C0), 0.5, "cut-off before a strength phrase after a cut");
    w.put(at<double>(0x800AA9C8), 0.5, "cut-off before a team phrase");
    w.put(at<double>(0x800AA9D0), 0.5, "cut-off before a power-play phrase");
    w.put(at<double>(0x800AA9D8), 1.0, "remaining time of the period's horn");
    w.put(at<float>(0x800AA9E0), 1.0f, "pause at the end of a period");
    w.put(at<double>(0x800AA9E8), 0.5, "cut-off before the end-of-period phrase");
    w.put(at<double>(0x800AAA30), 0.5, "cut-off before the welcome line");
}

} // namespace

std::vector<uint8_t> audio_microcode_data() {
    BigEndianBytes d;
    const auto h = [&](uint32_t at, int32_t v) { d.put16(at, static_cast<uint16_t>(v)); };
    // C[0..7]: small integers, the ADPCM output scale and residual weight, the mixers' weight
    // of the old output (0x7FFF, just under 1.0) and -1.
    const int32_t c[8] = {0, 1, 2, 0x7FFF, adpcm_output_scale, adpcm_residual_weight, 0x7FFF, -1};
    for (uint32_t i = 0; i < 8; ++i) h(2 * i, c[i]);
    for (uint32_t i = 0; i < 16; ++i) h(0x010 + 2 * i, command_handlers[i]);
    // The ADPCM nibble masks and the multipliers that move each nibble to the residual's top bits.
    const int32_t masks[4] = {0xF000, 0x0F00, 0x00F0, 0x000F}, multipliers[4] = {1, 16, 256, 4096};
    for (uint32_t i = 0; i < 4; ++i) {
        h(0x030 + 2 * i, masks[i]);
        h(0x038 + 2 * i, multipliers[i]);
    }
    // The resampler's lane arithmetic: lane i is i + 1 pitch steps on, one input sample is two
    // bytes and one filter entry eight; its output lanes take their sums in position order; the
    // envelope's lanes spread one rate step over a round of eight samples.
    const int32_t c60[8] = {0, 0, 2, 0, 8, 0, 0, 0};
    for (uint32_t i = 0; i < 8; ++i) {
        h(0x040 + 2 * i, static_cast<int32_t>(2 * i + 4));
        h(0x050 + 2 * i, 1);
        h(0x060 + 2 * i, c60[i]);
        for (uint32_t v = 0; v < 4; ++v) h(0x070 + 16 * v + 2 * i, (i & 3) == v ? 1 : 0);
        h(0x0B0 + 2 * i, i == 7 ? 0xFFFF : static_cast<int32_t>(8192 * (i + 1)));
    }
    // The four-tap interpolation filter, 64 phases: cubic (Catmull-Rom) weights, 1.0 = 0x7FFF.
    for (uint32_t t = 0; t < 64; ++t) {
        const double f = t / 64.0, f2 = f * f, f3 = f2 * f;
        const double w[4] = {-0.5 * f3 + f2 - 0.5 * f, 1.5 * f3 - 2.5 * f2 + 1.0, -1.5 * f3 + 2.0 * f2 + 0.5 * f,
                             0.5 * f3 - 0.5 * f2};
        for (uint32_t k = 0; k < 4; ++k) h(0x0C0 + 8 * t + 2 * k, static_cast<int32_t>(std::lround(w[k] * 32767.0)));
    }
    d.reserve(microcode_data_bytes - d.size());
    return d.take();
}

std::vector<GuestData> audio_guest_data(const EffectsBank& effects) {
    std::vector<GuestData> out;
    GuestDataWriter w(out);
    w.bytes(0x800B8040, audio_microcode_data(), "the audio microcode's data");
    w.bytes(microcode_text, stopping_rsp_program(microcode_text_bytes), "the audio microcode's text");
    w.bytes(game::kernel::rsp_boot_microcode, stopping_rsp_program(game::kernel::rsp_boot_microcode_size),
            "the RSP boot code");
    library_constants(w);
    reverb_presets(w);
    commentary_tables(w, effects);
    return out;
}

} // namespace brelk::cartridge::audio
