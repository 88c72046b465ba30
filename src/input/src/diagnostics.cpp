// The BRELK_* input switches (input log, fake pads, input script, Controller Pak ports), the
// script overlay of what the game reads, and the game clock.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brelk/input/game_clock.hpp"
#include "input_state.hpp"
#include "zirera/zirera.hpp"

namespace brelk {

namespace input {

namespace {

// Last state logged per port, under input_mutex.
PortState logged_states[4];

struct ButtonToken {
    const char* token;
    uint16_t mask;
};
// Tokens are compared exactly, so "a" or "Start" is reported as unknown.
constexpr ButtonToken button_tokens[] = {
    {"A", 0x8000},  {"B", 0x4000},  {"Z", 0x2000},  {"START", 0x1000}, {"L", 0x0020},  {"R", 0x0010},
    {"DU", 0x0800}, {"DD", 0x0400}, {"DL", 0x0200}, {"DR", 0x0100},    {"CU", 0x0008}, {"CD", 0x0004},
    {"CL", 0x0002}, {"CR", 0x0001},
};

// Keeps empty pieces: "a;;b" gives "a", "" and "b", and a text without the separator comes back
// whole. The result therefore has at least one element, which lets parse_input_script read
// fields[0] without a check.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        pieces.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) return pieces;
        begin = end + 1;
    }
}

// The longest prefix of `text` (after leading blanks) that is a decimal number: an optional
// sign, digits with an optional fraction, an optional exponent. No infinities, NaNs or hex.
// Returns false when there is none.
bool read_decimal(const std::string& text, double& value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" are numbers while
    // "-" and "." are not. The caller's value is left unchanged on failure.
    if (digits == 0) return false;
    std::size_t end = i;
    // An exponent is taken only if a digit follows it; otherwise the number ends before the
    // letter, so "2e" and "2e+" both read as 2.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        const std::size_t exponent_start = j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j > exponent_start) end = j;
    }
    // strtod sees only the checked prefix, because on the full text it would also accept hex,
    // infinities and NaNs. "0x10" is cut to "0" and gives 0.
    value = std::strtod(text.substr(start, end - start).c_str(), nullptr);
    return true;
}

double number_or_zero(const std::string& text) {
    double value = 0.0;
    return read_decimal(text, value) ? value : 0.0;
}

// X= and Y=: a finite decimal, or nothing (the token is then unknown).
bool read_stick_value(const std::string& text, float& value) {
    double number = 0.0;
    if (!read_decimal(text, number) || !std::isfinite(number)) return false;
    // Checked again after narrowing, since a number such as 1e39 is finite as a double but beyond
    // the range of a float.
    const float single = static_cast<float>(number);
    if (!std::isfinite(single)) return false;
    value = single;
    return true;
}

bool same_float(float a, float b) { return a == b; }  // NaN never equals itself: it counts as a change

} // namespace

// Events are separated by semicolons and have the form start:buttons:duration, in seconds of game
// time. "2:3>A+X=1:0.5" holds A with x at 1 on port 3 from 2.0 up to 2.5. An unknown token is
// reported and skipped, but the rest of its event is kept.
std::vector<ScriptEvent> parse_input_script(const std::string& text) {
    std::vector<ScriptEvent> events;
    for (const std::string& piece : split(text, ';')) {
        if (piece.empty()) continue;
        std::vector<std::string> fields = split(piece, ':');
        // Pads missing fields with empty strings so that the reads of fields[1] and fields[2]
        // below stay in range. Fields past the third are ignored.
        fields.resize(std::max<std::size_t>(fields.size(), 3));
        ScriptEvent event;
        event.start = number_or_zero(fields[0]);
        // A missing duration means 0.15 s, about nine counts of the 60-per-second game clock. A
        // duration that is present but unreadable becomes 0, and such an event never applies.
        const double duration = fields[2].empty() ? 0.15 : number_or_zero(fields[2]);
        event.end = event.start + duration;
        std::string buttons = fields[1];
        // The prefix counts only when something follows it, and it turns ports 1 to 4 into indices
        // 0 to 3. Without it the event keeps the default port of ScriptEvent.
        if (buttons.size() >= 3 && buttons[1] == '>' && buttons[0] >= '1' && buttons[0] <= '4') {
            event.port = buttons[0] - '1';
            buttons = buttons.substr(2);
        }
        for (const std::string& token : split(buttons, '+')) {
            if (token.size() >= 2 && (token.compare(0, 2, "X=") == 0 || token.compare(0, 2, "Y=") == 0)) {
                float value = 0.0f;
                if (read_stick_value(token.substr(2), value)) {
                    if (token[0] == 'X') {
                        event.x = value;
                        event.sets_x = 1;
                    } else {
                        event.y = value;
                        event.sets_y = 1;
                    }
                    continue;
                }
            } else {
                bool known = false;
                for (const ButtonToken& button : button_tokens) {
                    if (token == button.token) {
                        event.buttons |= button.mask;
                        known = true;
                        break;
                    }
                }
                if (known) continue;
            }
            // Reached by unknown names and also by X= or Y= with an unreadable value, since only
            // recognised tokens continue past this line.
            std::fprintf(stderr, "[brelk] input script: unknown button '%s'\n", token.c_str());
        }
        events.push_back(event);
    }
    std::fprintf(stderr, "[brelk] input script: %zu events\n", events.size());
    return events;
}

void read_diagnostic_switches() {
    detail::Diagnostics& switches = detail::diagnostics();
    switches.input_log = std::getenv("BRELK_INPUT_LOG") != nullptr;
    if (const char* fake = std::getenv("BRELK_FAKE_PADS")) {
        const long count = std::strtol(fake, nullptr, 10);
        // strtol gives 0 for text that does not start with a number, so such a value means no fake
        // pads; larger counts stop at the four ports.
        switches.fake_pad_count = count < 1 ? 0 : (count > 4 ? 4 : static_cast<int>(count));
    }
    if (const char* script = std::getenv("BRELK_INPUT_SCRIPT")) switches.script = parse_input_script(script);
    if (const char* paks = std::getenv("BRELK_PAKS")) {
        switches.paks_switch = true;
        switches.paks_from_switch = {};
        // Each digit 1 to 4 turns on its port and other characters are skipped, so "13" and "1,3"
        // mean the same. Ports not named stay off, because a set switch replaces the configuration
        // for all four.
        for (const char* c = paks; *c != '\0'; ++c) {
            if (*c >= '1' && *c <= '4') switches.paks_from_switch[*c - '1'] = 1;
        }
    }
}

void set_diagnostics(bool input_log, int fake_pad_count, std::vector<ScriptEvent> script) {
    detail::Diagnostics& switches = detail::diagnostics();
    switches.input_log = input_log;
    switches.fake_pad_count = fake_pad_count;
    switches.script = std::move(script);
    std::lock_guard lock(detail::input_mutex());
    // Forgetting the logged states makes the next read of each port compare against a default
    // state, so a new log does not depend on earlier reads.
    for (PortState& state : logged_states) state = PortState{};
}

namespace detail {

DerivedSettings& derived() {
    static DerivedSettings settings;
    return settings;
}

Diagnostics& diagnostics() {
    static Diagnostics switches;
    return switches;
}

// The end time is exclusive, so of two events covering 1.0 to 1.5 and 1.5 to 2.0 only the second
// applies at 1.5. Where events overlap, their buttons add up, while the later one in the script
// wins each stick axis it sets. An axis that no event sets keeps the player's value.
void overlay_script(int port, uint16_t& buttons, float& x, float& y) {
    const std::vector<ScriptEvent>& script = diagnostics().script;
    if (script.empty()) return;
    const double t = game_time();
    for (const ScriptEvent& event : script) {
        if (event.port != port || !(event.start <= t && t < event.end)) continue;
        if (event.sets_x) x = event.x;
        buttons |= event.buttons;
        if (event.sets_y) y = event.y;
    }
}

// Called after the script overlay, so it logs what the game receives, and only when that differs
// from the port's last logged state. The port must already be in range, and the caller must hold
// input_mutex because logged_states is shared.
void log_read(int port, const PortState& state) {
    if (!diagnostics().input_log) return;
    PortState& last = logged_states[port];
    if (last.connected == state.connected && last.buttons == state.buttons && same_float(last.x, state.x) &&
        same_float(last.y, state.y)) {
        return;
    }
    std::fprintf(stderr, "[brelk] input: t=%.3f port %d %s buttons=%04X stick=(%.2f, %.2f)\n", game_time(), port + 1,
                 (state.connected & 1) ? "connected" : "absent", state.buttons, state.x, state.y);
    last = state;
}

} // namespace detail

} // namespace input

namespace {
std::atomic<uint64_t> game_vi_count{0};
std::atomic<int64_t> window_open_ns{0};
} // namespace

void set_window_open_time(int64_t steady_ns) { window_open_ns.store(steady_ns); }

void advance_game_clock() {
    if (!zirera::is_game_started()) return;
    // fetch_add returns the count before the increment, so just the first call after the game
    // starts prints the line. The subtraction works because init stores the window time from the
    // same steady clock in nanoseconds.
    if (game_vi_count.fetch_add(1) == 0) {
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        std::fprintf(stderr, "[brelk] game started %.3f s after the window opened (script time 0)\n",
                     static_cast<double>(now - window_open_ns.load()) / 1e9);
    }
}

// Counts calls of advance_game_clock rather than real time: 90 counts are 1.5 s however long they
// took. Script events therefore follow the game's progress, and time stays at 0 until the game has
// started.
double game_time() { return static_cast<double>(game_vi_count.load()) / 60.0; }

} // namespace brelk
