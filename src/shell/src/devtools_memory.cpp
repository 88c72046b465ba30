// The guest-memory instruments: values poked during a window of game time, one dump of the first
// 8 MiB in the console's byte order, and a watch line whenever a watched value changes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "brelk/devtools.hpp"
#include "instruments.hpp"
#include "platform/text.hpp"
#include "zirera/zirera.hpp"

namespace brelk::devtools {
namespace {

// Writes, dumps and watches guest memory as environment variables ask, with on_display_list doing
// the work. A call first applies the pokes whose time window is open, then makes the single dump
// once its time has come, and last compares the watched values with those printed before, so the
// dump and the watch see poked values. Poke and watch addresses are checked when their lists are
// loaded; poke and append_watched_value rely on that. watch_mutex guards the two watch texts.
constexpr uint32_t guest_base = 0x80000000u;
constexpr uint32_t dump_size = 0x800000u;

// Other letters count as a 4-byte word, so w, f and a missing type share that width. The cases in
// append_watched_value have to agree with these widths.
uint32_t width_of(char type) {
    switch (type) {
    case 'h': return 2;
    case 'b': return 1;
    default: return 4;
    }
}

// The first host byte that a value of `width` bytes at the guest address occupies: bytes and
// halfwords are swizzled within their word.
uint32_t host_offset(uint32_t address, uint32_t width) {
    // The address must not be below guest_base, or the subtraction wraps. A byte at 0x80000001
    // lands at host offset 2, a halfword at 0x80000002 at 0, and a word stays in place.
    const uint32_t offset = address - guest_base;
    return width == 1 ? offset ^ 3u : width == 2 ? offset ^ 2u : offset;
}

// True when every byte of the value lies inside the usable guest memory.
bool inside_guest_memory(uint64_t address, uint32_t width) {
    if (address < guest_base || address > 0xFFFFFFFFu) return false;
    const uint64_t start = host_offset(static_cast<uint32_t>(address), width);
    // The swizzled offset is what gets tested, in 64 bits, so the sum can't wrap near the top of
    // the address range.
    return start + width <= zirera::rdram_usable_size;
}

std::vector<std::string> split_at_commas(const char* value) {
    std::vector<std::string> entries;
    std::string entry;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c == ',') {
            entries.push_back(entry);
            entry.clear();
        } else {
            entry += *c;
        }
    }
    // The last entry has no comma after it. Empty pieces are kept, so a,,b gives three entries,
    // and the loaders report the empty one and skip it.
    entries.push_back(entry);
    return entries;
}

struct DumpSetting {
    bool on = false;
    double time = 0.0;
    std::string file;
};

DumpSetting read_dump_setting() {
    DumpSetting setting;
    const char* value = std::getenv("BRELK_RDRAM_DUMP");
    if (value == nullptr) return setting;
    const char* colon = std::strchr(value, ':');
    if (colon == nullptr) return setting;
    setting.on = true;
    // strtod stops at the colon: 12.5:ram.bin dumps to ram.bin once game time reaches 12.5. Later
    // colons belong to the file name.
    setting.time = std::strtod(value, nullptr);
    setting.file = colon + 1;
    return setting;
}

instruments::LazySetting<std::vector<PokeEntry>> poke_setting(load_poke_list);
instruments::LazySetting<std::vector<WatchEntry>> watch_setting(load_watch_list);
instruments::LazySetting<DumpSetting> dump_setting(read_dump_setting);
bool dump_done = false;

std::mutex watch_mutex;
std::string watch_text;
std::string last_watch_text;

void poke(uint8_t* rdram, const PokeEntry& entry) {
    const uint32_t width = width_of(entry.type);
    uint8_t* at = rdram + host_offset(entry.address, width);
    if (width == 2) {
        const uint16_t value = static_cast<uint16_t>(entry.value);
        std::memcpy(at, &value, sizeof value);
    } else if (width == 1) {
        *at = static_cast<uint8_t>(entry.value);
    } else {
        // The number is stored as raw bits, for type f as well: 1065353216 is 0x3F800000, which a
        // float watch shows as 1.
        const uint32_t value = static_cast<uint32_t>(entry.value);
        std::memcpy(at, &value, sizeof value);
    }
}

void dump(const uint8_t* rdram, const DumpSetting& setting, double now) {
    // Byte i of the file is the guest byte at 0x80000000 + i: each host-order word reversed.
    std::vector<uint8_t> image(dump_size);
    for (uint32_t i = 0; i < dump_size; i += 4) {
        uint32_t word;
        std::memcpy(&word, rdram + i, sizeof word);
        // The highest byte goes first: the word 0x11223344 is written as 11 22 33 44.
        image[i] = static_cast<uint8_t>(word >> 24);
        image[i + 1] = static_cast<uint8_t>(word >> 16);
        image[i + 2] = static_cast<uint8_t>(word >> 8);
        image[i + 3] = static_cast<uint8_t>(word);
    }
    std::FILE* file = std::fopen(setting.file.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(image.data(), 1, image.size(), file);
    std::fclose(file);
    std::fprintf(stderr, "[brelk] RDRAM dumped to %s at t=%.2f\n", platform::escape_control_characters(setting.file).c_str(),
                 now);
}

void append_watched_value(std::string& text, const uint8_t* rdram, const WatchEntry& entry) {
    char piece[48];
    const uint8_t* at = rdram + host_offset(entry.address, width_of(entry.type));
    // Halfwords and bytes are shown as signed decimals, so a byte of 0xFF reads -1.
    switch (entry.type) {
    case 'h': {
        int16_t value;
        std::memcpy(&value, at, sizeof value);
        std::snprintf(piece, sizeof piece, " %08X=%d", entry.address, value);
        break;
    }
    case 'f': {
        float value;
        std::memcpy(&value, at, sizeof value);
        std::snprintf(piece, sizeof piece, " %08X=%g", entry.address, static_cast<double>(value));
        break;
    }
    case 'b':
        std::snprintf(piece, sizeof piece, " %08X=%d", entry.address, static_cast<int8_t>(*at));
        break;
    default: {
        uint32_t value;
        std::memcpy(&value, at, sizeof value);
        std::snprintf(piece, sizeof piece, " %08X=%08X", entry.address, value);
        break;
    }
    }
    text += piece;
}

} // namespace

std::vector<PokeEntry> load_poke_list() {
    std::vector<PokeEntry> entries;
    const char* value = std::getenv("BRELK_POKE");
    if (value == nullptr) return entries;
    for (const std::string& text : split_at_commas(value)) {
        PokeEntry entry{};
        unsigned int address = 0;
        // The entry 5-10:80001003:b=255 yields the five values needed and sets the byte at host
        // offset 0x1000 to 0xFF from time 5 until 10. A bad entry is skipped and the others still
        // count.
        if (std::sscanf(text.c_str(), "%lf-%lf:%x:%c=%d", &entry.start, &entry.end, &address, &entry.type, &entry.value) != 5) {
            std::fprintf(stderr, "[brelk] BRELK_POKE: can't parse '%s'\n", text.c_str());
            continue;
        }
        entry.address = address;
        if (!inside_guest_memory(entry.address, width_of(entry.type))) {
            std::fprintf(stderr, "[brelk] BRELK_POKE: '%s' is outside guest memory, skipped\n", text.c_str());
            continue;
        }
        entries.push_back(entry);
    }
    return entries;
}

std::vector<WatchEntry> load_watch_list() {
    std::vector<WatchEntry> entries;
    const char* value = std::getenv("BRELK_WATCH");
    if (value == nullptr) return entries;
    for (const std::string& text : split_at_commas(value)) {
        const std::size_t colon = text.find(':');
        const std::string address_text = text.substr(0, colon);
        // Read as 64 bits, so that a longer address is refused and not cut down to a valid one.
        // Text that isn't hex gives 0, which lies below guest_base and is refused too.
        const unsigned long long address = std::strtoull(address_text.c_str(), nullptr, 16);
        // c_str() ends in a null character, so a colon at the very end picks that character, which
        // counts as a 4-byte hex value.
        const char type = colon == std::string::npos ? 'w' : text.c_str()[colon + 1];
        if (!inside_guest_memory(address, width_of(type))) {
            std::fprintf(stderr, "[brelk] BRELK_WATCH: '%s' is outside guest memory, skipped\n", text.c_str());
            continue;
        }
        entries.push_back(WatchEntry{static_cast<uint32_t>(address), type});
    }
    return entries;
}

void on_display_list(uint8_t* rdram) {
    const std::vector<PokeEntry>& pokes = poke_setting.get();
    if (!pokes.empty()) {
        const double now = instruments::now();
        for (const PokeEntry& entry : pokes) {
            // The start belongs to the window, the end doesn't. The value is written again on each
            // call in between, since the game may overwrite it, and the old value isn't restored
            // afterwards.
            if (entry.start <= now && now < entry.end) poke(rdram, entry);
        }
    }

    const DumpSetting& dump_wanted = dump_setting.get();
    if (dump_wanted.on && !dump_done) {
        const double now = instruments::now();
        if (now >= dump_wanted.time) {
            // One attempt only, whether or not the file could be made.
            dump_done = true;
            dump(rdram, dump_wanted, now);
        }
    }

    const std::vector<WatchEntry>& watches = watch_setting.get();
    if (!watches.empty()) {
        std::lock_guard lock(watch_mutex);
        watch_text.clear();
        for (const WatchEntry& entry : watches) append_watched_value(watch_text, rdram, entry);
        // The printed texts are compared, so a float change beyond the six digits of %g goes
        // unnoticed. One change prints the whole set, and so does the first call, as the last text
        // is still empty.
        if (watch_text != last_watch_text) {
            last_watch_text = watch_text;
            std::fprintf(stderr, "[brelk] watch t=%.2f%s\n", instruments::now(), last_watch_text.c_str());
        }
    }
}

namespace detail {
void reset_memory_instruments() {
    poke_setting.reset();
    watch_setting.reset();
    dump_setting.reset();
    dump_done = false;
    // With the last text cleared, the next watch prints its line even if no value has changed.
    std::lock_guard lock(watch_mutex);
    watch_text.clear();
    last_watch_text.clear();
}
} // namespace detail

} // namespace brelk::devtools
