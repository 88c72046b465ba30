// The TMEM hash: XXH3-64 of exactly the TMEM bytes a texture occupies, in all its revisions.
#include "textures/texture_cache.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <emmintrin.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace Tessera {

namespace {

constexpr uint32_t HighHalf = 2048;

// The byte stream of one hash, with the palette indices its texel bytes reference. Pieces are
// gathered in a buffer and a stream that fits is hashed in one pass; long pieces without
// palette use, and streams past the buffer, are streamed (both give the same XXH3 value).
struct HashStream {
    const uint8_t* tmem;
    uint32_t version;
    bool usesPalette;
    uint8_t siz;
    bool streaming = false;
    uint32_t used = 0;
    // seen[i] != 0: palette index i is referenced.
    alignas(16) uint8_t seen[256];
    alignas(64) uint8_t buffer[8192];
    XXH3_state_t state;

    static void copy16(uint8_t* out, const uint8_t* in) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
    }
    static void copy8(uint8_t* out, const uint8_t* in) {
        uint64_t eight;
        std::memcpy(&eight, in, 8);
        std::memcpy(out, &eight, 8);
    }

    [[gnu::noinline]] void write(const uint8_t* bytes, uint32_t n) {
        // Long pieces of a stream without palette runs are hashed where they lie rather than
        // copied; a palette stream (many mid-sized runs) is cheaper gathered.
        const bool direct = n > sizeof(buffer) || (n >= 512 && !(version >= 5 && usesPalette));
        if (direct || used + n > sizeof(buffer)) {
            flush();
            if (direct) {
                XXH3_64bits_update(&state, bytes, n);
                return;
            }
        }
        std::memcpy(buffer + used, bytes, n);
        used += n;
    }

    void flush() {
        if (!streaming) {
            XXH3_64bits_reset(&state);
            streaming = true;
        }
        XXH3_64bits_update(&state, buffer, used);
        used = 0;
    }

    uint64_t digest() {
        if (!streaming) return XXH3_64bits(buffer, used);
        flush();
        return XXH3_64bits_digest(&state);
    }

    // Eight texel bytes are read at a time and the table stores are unrolled, so the stores
    // never wait on a reload and the loop costs little beside them.
    [[gnu::noinline]] void mark(const uint8_t* bytes, uint32_t n) {
        uint32_t i = 0;
        if (siz == 0) {
            for (; i + 8 <= n; i += 8) {
                uint64_t e;
                std::memcpy(&e, bytes + i, 8);
                seen[e & 0xF] = 1, seen[(e >> 4) & 0xF] = 1, seen[(e >> 8) & 0xF] = 1, seen[(e >> 12) & 0xF] = 1;
                seen[(e >> 16) & 0xF] = 1, seen[(e >> 20) & 0xF] = 1, seen[(e >> 24) & 0xF] = 1, seen[(e >> 28) & 0xF] = 1;
                seen[(e >> 32) & 0xF] = 1, seen[(e >> 36) & 0xF] = 1, seen[(e >> 40) & 0xF] = 1, seen[(e >> 44) & 0xF] = 1;
                seen[(e >> 48) & 0xF] = 1, seen[(e >> 52) & 0xF] = 1, seen[(e >> 56) & 0xF] = 1, seen[e >> 60] = 1;
            }
            for (; i < n; i++) {
                seen[bytes[i] & 0xF] = 1;
                seen[bytes[i] >> 4] = 1;
            }
        } else {
            // A byte load and a store per texel, addressed from one moving pointer: the loop runs at
            // the core's store rate with no index arithmetic between the stores.
            uint8_t* __restrict table = seen;
            const uint8_t* __restrict in = bytes;
            const uint8_t* const whole = bytes + (n & ~7u);
            for (; in != whole; in += 8) {
                table[in[0]] = 1, table[in[1]] = 1, table[in[2]] = 1, table[in[3]] = 1;
                table[in[4]] = 1, table[in[5]] = 1, table[in[6]] = 1, table[in[7]] = 1;
            }
            for (const uint8_t* const end = bytes + n; in != end; in++) table[*in] = 1;
        }
    }

    // Sixteen vector stores: a string store of 256 bytes costs several times that to start.
    void clearSeen() {
#pragma GCC unroll 16
        for (uint32_t i = 0; i < sizeof(seen); i += 16) {
            _mm_store_si128(reinterpret_cast<__m128i*>(seen + i), _mm_setzero_si128());
        }
    }

    // Bit i of the result: palette index i is referenced.
    void referenced(uint64_t mask[4]) const {
        for (uint32_t q = 0; q < 4; q++) {
            uint64_t bits = 0;
            for (uint32_t k = 0; k < 4; k++) {
                __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(seen + q * 64 + k * 16));
                v = _mm_cmpgt_epi8(v, _mm_setzero_si128());
                bits |= uint64_t(uint32_t(_mm_movemask_epi8(v))) << (16 * k);
            }
            mask[q] = bits;
        }
    }

    // Appends n bytes at TMEM position (address OR offset); callers keep the range inside TMEM.
    void append(uint32_t address, uint32_t offset, uint32_t n) {
        uint32_t position = address | offset;
        if (position >= TMEMBytes) return;
        n = std::min(n, TMEMBytes - position);
        if (n == 0) return;
        const uint8_t* bytes = tmem + position;
        write(bytes, n);
        if (version >= 5 && usesPalette) mark(bytes, n);
    }

    // A short row well inside TMEM, with room for the copies' overrun in the buffer.
    bool fitsShortRow(uint32_t address, uint32_t position, uint32_t length, uint32_t limit, uint32_t at) const {
        return length <= 32 && address + length + 16 <= limit && position + 48 <= TMEMBytes && at + 48 <= sizeof(buffer);
    }

    // Fixed-size copies of the same pieces the general path appends for a short row (the bytes
    // each copy writes past its piece are overwritten next).
    static void copyShortRow(uint8_t* out, const uint8_t* in, uint32_t length, bool swapped) {
        copy16(out, in);
        copy16(out + 16, in + 16);
        if (swapped) {
            const uint32_t whole = length & ~7u, tail = length & 7u;
            if (tail >= 5) {
                copy8(out + whole, in + whole);
                copy8(out + whole + tail - 4, in + whole + 4);
            } else if (tail >= 1) {
                copy8(out + whole, in + whole + 4);
            }
        }
    }

    // One span per row, rows lineBytes apart from start. Short rows are gathered here with the
    // buffer position kept in a register across rows; any other row goes through span.
    void rows(uint32_t start, uint32_t count, uint32_t lineBytes, uint32_t rowBytes, uint32_t addressMask,
              uint32_t offset, uint32_t limit) {
        const bool marks = version >= 5 && usesPalette;
        const bool swapsOddRows = version >= 4;
        uint32_t at = used;
        for (uint32_t r = 0; r < count; r++) {
            const uint32_t address = (start + r * lineBytes) & addressMask;
            const uint32_t position = address | offset;
            const bool oddRow = (r & 1) != 0;
            if (fitsShortRow(address, position, rowBytes, limit, at)) {
                uint8_t* out = buffer + at;
                copyShortRow(out, tmem + position, rowBytes, oddRow && swapsOddRows);
                at += rowBytes;
                if (marks) mark(out, rowBytes);
            } else {
                used = at;
                span(address, offset, rowBytes, oddRow, limit);
                at = used;
            }
        }
        used = at;
    }

    void span(uint32_t address, uint32_t offset, uint32_t length, bool oddRow, uint32_t limit) {
        const uint32_t position = address | offset;
        if (fitsShortRow(address, position, length, limit, used)) {
            uint8_t* out = buffer + used;
            copyShortRow(out, tmem + position, length, oddRow && version >= 4);
            used += length;
            if (version >= 5 && usesPalette) mark(out, length);
            return;
        }
        if (address + uint64_t(length) > limit) {
            uint32_t first = limit - address;
            append(address, offset, first);
            // The wrapped part stops at the span's own start.
            length = std::min(length - first, address);
            address = 0;
        }
        if (oddRow && version >= 4) {
            // Odd rows have the 32-bit halves of each 64-bit word swapped.
            uint32_t whole = length & ~7u;
            append(address, offset, whole);
            address += whole;
            uint32_t tail = length & 7u;
            if (tail >= 5) {
                append(address, offset, tail - 4);
                append(address + 4, offset, 4);
            } else if (tail >= 1) {
                append(address + 4, offset, tail);
            }
        } else {
            append(address, offset, length);
        }
    }
};

} // namespace

uint64_t TextureCache::hashTMEM(const uint8_t* tmem, const LoadTile& loadTile, uint16_t width, uint16_t height,
                                uint32_t tlut, uint32_t version) {
    HashStream stream;
    stream.tmem = tmem;
    stream.version = version;
    stream.usesPalette = tlut != 0;
    stream.siz = loadTile.siz;
    if (stream.usesPalette) stream.clearSeen();

    const bool isRGBA32 = loadTile.fmt == 0 && loadTile.siz == 3;
    const bool halfTMEM = isRGBA32 || (tlut != 0 && version >= 3);
    const uint32_t limit = halfTMEM ? 2048 : 4096;
    const uint32_t addressMask = limit - 1;
    // The texel size field is two bits wide on the RDP; wider values would only shift out of range.
    const uint32_t shift = isRGBA32 ? 2 : (loadTile.siz & 3u);
    const uint32_t shiftedWidth = uint32_t(width) << shift;
    const uint32_t rowBytes = shiftedWidth < 2 ? 1 : shiftedWidth >> 1;
    const uint32_t lineBytes = uint32_t(loadTile.line) * 8;
    const uint32_t start = (uint32_t(loadTile.tmem) * 8) & addressMask;
    const uint32_t rows = height;

    if (version < 2 || lineBytes <= rowBytes) {
        const uint32_t length = lineBytes * (rows - 1) + rowBytes;
        stream.span(start, 0, length, false, limit);
        if (isRGBA32) stream.span(start, HighHalf, length, false, limit);
    } else {
        stream.rows(start, rows, lineBytes, rowBytes, addressMask, 0, limit);
        if (isRGBA32) stream.rows(start, rows, lineBytes, rowBytes, addressMask, HighHalf, limit);
    }

    if (stream.usesPalette) {
        // Palette numbers are four bits wide, which keeps every entry inside TMEM.
        const uint32_t paletteBase = loadTile.siz == 0 ? 2048 + (loadTile.palette & 0xFu) * 128 : 2048;
        if (version < 5) {
            stream.write(tmem + paletteBase, loadTile.siz == 0 ? 128 : 2048);
        } else {
            // Entries are 8 bytes apart in index order (the four quarters of an 8-bit palette
            // follow each other), so each run of referenced indices is one update.
            const uint32_t count = loadTile.siz == 0 ? 16 : 256;
            uint64_t mask[4];
            stream.referenced(mask);
            uint32_t index = 0;
            while (index < count) {
                // The next marked index, then the end of its run (runs may cross words).
                const uint64_t rest = mask[index / 64] >> (index % 64);
                if (rest == 0) {
                    index = (index / 64 + 1) * 64;
                    continue;
                }
                index += uint32_t(std::countr_zero(rest));
                uint32_t runEnd = index;
                while (runEnd < count) {
                    const uint32_t ones = uint32_t(std::countr_one(mask[runEnd / 64] >> (runEnd % 64)));
                    const uint32_t room = 64 - runEnd % 64;
                    runEnd += std::min(ones, room);
                    if (ones < room) break;
                }
                runEnd = std::min(runEnd, count);
                stream.write(tmem + paletteBase + index * 8, (runEnd - index) * 8);
                index = runEnd;
            }
        }
    }

    const uint8_t description[12] = {
        uint8_t(width),       uint8_t(width >> 8),       uint8_t(height),      uint8_t(height >> 8),
        uint8_t(tlut),        uint8_t(tlut >> 8),        uint8_t(tlut >> 16),  uint8_t(tlut >> 24),
        uint8_t(loadTile.line), uint8_t(loadTile.line >> 8), loadTile.siz,       loadTile.fmt,
    };
    stream.write(description, sizeof(description));
    return stream.digest();
}

} // namespace Tessera

namespace Tessera {

uint64_t TextureCache::hashRawTMEM(const uint8_t* tmem, uint16_t offset, uint16_t length) {
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    // Only the part of the range inside TMEM is hashed; the range itself is still described whole.
    uint32_t inside = offset < TMEMBytes ? std::min<uint32_t>(length, TMEMBytes - offset) : 0;
    if (inside > 0) XXH3_64bits_update(&state, tmem + offset, inside);
    const uint8_t description[4] = {uint8_t(offset), uint8_t(offset >> 8), uint8_t(length), uint8_t(length >> 8)};
    XXH3_64bits_update(&state, description, sizeof(description));
    return XXH3_64bits_digest(&state);
}

} // namespace Tessera
