// The TMEM hash: XXH3-64 of exactly the TMEM bytes a texture occupies, in all its revisions.
#include "textures/texture_cache.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include <immintrin.h>

// XXH3's stripe step in its AVX2 form too, each function of it built for AVX2 alone.
#define XXH_DISPATCH_AVX2 1
#define XXH_TARGET_AVX2 __attribute__((target("avx2")))
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace Tessera {

namespace {

constexpr uint32_t HighHalf = 2048;

TextureCache::HashKernels fastestKernels() {
    return TextureCache::hashKernelsSupported(TextureCache::HashKernels::Avx2) ? TextureCache::HashKernels::Avx2
                                                                               : TextureCache::HashKernels::Sse2;
}
// Set by tests and benchmarks, read at the start of each hash.
std::atomic<TextureCache::HashKernels> selectedKernels{fastestKernels()};

// The palette indices that texel bytes reference: seen[b] != 0 when a byte b occurs. A 4-bit
// texture's indices may be noted as bits as well: bit i of any byte of lowBits for index i (0-7),
// of highBits for index 8 + i; and a wider texture's as bit (b & 31) of byteBits[b >> 5].
struct Marks {
    alignas(32) uint8_t lowBits[32];
    alignas(32) uint8_t highBits[32];
    alignas(32) uint32_t byteBits[8];
    alignas(16) uint8_t seen[256];
    bool nibbles = false;
    bool bytes = false;
};

// XXH3's stripe step with SSE2 registers and with AVX2 ones: the same bits.
struct NarrowLanes {
    static constexpr bool NotesNibbles = false;
    static constexpr bool NotesBytes = false;
    static void accumulate(uint64_t* lanes, const uint8_t* in, const uint8_t* secret) {
        XXH3_accumulate_512_sse2(lanes, in, secret);
    }
    static void scramble(uint64_t* lanes, const uint8_t* secret) { XXH3_scrambleAcc_sse2(lanes, secret); }
};
struct WideLanes {
    static constexpr bool NotesNibbles = true;
    static constexpr bool NotesBytes = true;
    // Both nibbles of 32 bytes at a time looked up as bits of a byte: a few vector operations
    // instead of a table store per byte. Returns the bytes noted (whole 32-byte groups).
    [[gnu::target("avx2")]] static uint32_t markNibbles(Marks& marks, const uint8_t* in, uint32_t n) {
        const __m256i lowTable = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16,
                                                  32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
        const __m256i highTable = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0,
                                                   0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(marks.lowBits));
        __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(marks.highBits));
        const uint32_t whole = n & ~31u;
        for (uint32_t i = 0; i < whole; i += 32) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
            const __m256i lows = _mm256_and_si256(bytes, nibble);
            const __m256i highs = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
            low = _mm256_or_si256(low, _mm256_or_si256(_mm256_shuffle_epi8(lowTable, lows),
                                                       _mm256_shuffle_epi8(lowTable, highs)));
            high = _mm256_or_si256(high, _mm256_or_si256(_mm256_shuffle_epi8(highTable, lows),
                                                         _mm256_shuffle_epi8(highTable, highs)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(marks.lowBits), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(marks.highBits), high);
        return whole;
    }
    // Eight bytes at a time, each spread to a 32-bit lane: shifting 1 left by the byte less 32k
    // sets its bit in the word of the values 32k to 32k + 31 and nothing in the others (a count
    // past 31, or below 0, shifts the bit out), so eight variable shifts note eight bytes without
    // a store per byte. Returns the bytes noted (whole groups of eight).
    [[gnu::target("avx2")]] static uint32_t markBytes(Marks& marks, const uint8_t* in, uint32_t n) {
        const __m256i one = _mm256_set1_epi32(1);
        const __m256i step = _mm256_set1_epi32(32);
        __m256i words[8];
#pragma GCC unroll 8
        for (uint32_t k = 0; k < 8; k++) words[k] = _mm256_setzero_si256();
        const uint32_t whole = n & ~7u;
        for (uint32_t i = 0; i < whole; i += 8) {
            __m256i count = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i)));
#pragma GCC unroll 8
            for (uint32_t k = 0; k < 8; k++) {
                words[k] = _mm256_or_si256(words[k], _mm256_sllv_epi32(one, count));
                count = _mm256_sub_epi32(count, step);
            }
        }
        // Each word is the OR of its eight lanes.
#pragma GCC unroll 8
        for (uint32_t k = 0; k < 8; k++) {
            __m128i x = _mm_or_si128(_mm256_castsi256_si128(words[k]), _mm256_extracti128_si256(words[k], 1));
            x = _mm_or_si128(x, _mm_unpackhi_epi64(x, x));
            x = _mm_or_si128(x, _mm_srli_epi64(x, 32));
            marks.byteBits[k] |= uint32_t(_mm_cvtsi128_si32(x));
        }
        return whole;
    }
    [[gnu::target("avx2")]] static void accumulate(uint64_t* lanes, const uint8_t* in, const uint8_t* secret) {
        XXH3_accumulate_512_avx2(lanes, in, secret);
    }
    [[gnu::target("avx2")]] static void scramble(uint64_t* lanes, const uint8_t* secret) {
        XXH3_scrambleAcc_avx2(lanes, secret);
    }
};

// The byte stream of one hash, with the palette indices its texel bytes reference. The stream is
// folded into XXH3-64's long-input lanes stripe by stripe, as XXH3_64bits folds a whole input, so
// pieces can be gathered in a buffer or, when long, folded where they lie; a stream of at most
// 240 bytes is hashed in one pass at the end (the short forms). Texel bytes are gathered first and
// their palette indices noted in the same loop that folds their stripes, where part of the folding
// runs beside the table stores; with AVX2 they are noted as bits, in vector registers, before it.
struct HashStream {
    static constexpr uint32_t Stripe = XXH_STRIPE_LEN;
    static constexpr uint32_t StripesPerBlock = (XXH_SECRET_DEFAULT_SIZE - XXH_STRIPE_LEN) / XXH_SECRET_CONSUME_RATE;
    // Pieces from this long are folded where they lie rather than copied.
    static constexpr uint32_t DirectBytes = 256;

    const uint8_t* tmem = nullptr;
    uint32_t version = 0;
    bool usesPalette = false;
    uint8_t siz = 0;
    // Texel bytes are still being written: each one's palette index is noted.
    bool marking = false;
    // Stripes are folded with AVX2 registers.
    bool wide = selectedKernels.load(std::memory_order_relaxed) == TextureCache::HashKernels::Avx2;
    uint32_t used = 0;    // bytes gathered in buffer
    uint32_t folded = 0;  // buffer bytes folded into the lanes, whole stripes from buffer[0]
    uint32_t marked = 0;  // buffer bytes whose palette indices are noted
    uint32_t stripeInBlock = 0;
    uint64_t before = 0;  // stream bytes before buffer[0], whole stripes
    alignas(64) uint64_t lanes[XXH_ACC_NB] = XXH3_INIT_ACC;
    Marks marks;
    alignas(64) uint8_t buffer[8192];

    static void copy16(uint8_t* out, const uint8_t* in) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
    }
    static void copy8(uint8_t* out, const uint8_t* in) {
        uint64_t eight;
        std::memcpy(&eight, in, 8);
        std::memcpy(out, &eight, 8);
    }

    // A byte load and a store per texel byte, addressed from one moving pointer: the loop runs at
    // the core's store rate with no index arithmetic between the stores.
    static void mark(uint8_t* __restrict table, const uint8_t* __restrict in, uint32_t n) {
        const uint8_t* const whole = in + (n & ~7u);
        for (; in != whole; in += 8) {
            table[in[0]] = 1, table[in[1]] = 1, table[in[2]] = 1, table[in[3]] = 1;
            table[in[4]] = 1, table[in[5]] = 1, table[in[6]] = 1, table[in[7]] = 1;
        }
        for (const uint8_t* const end = whole + (n & 7u); in != end; in++) table[*in] = 1;
    }

    // Notes the palette indices of markCount bytes and folds foldCount stripes, the two walking
    // forward together. The lanes stay in registers for the whole loop.
    template <class Lanes>
    static void markAndFoldWith(uint64_t* lanes, uint32_t& stripeInBlock, Marks& marks, const uint8_t* markBytes,
                                uint32_t markCount, const uint8_t* foldBytes, uint32_t foldCount) {
        if constexpr (Lanes::NotesNibbles) {
            if (marks.nibbles) {
                const uint32_t noted = Lanes::markNibbles(marks, markBytes, markCount);
                markBytes += noted;
                markCount -= noted;
            }
        }
        if constexpr (Lanes::NotesBytes) {
            if (marks.bytes) {
                const uint32_t noted = Lanes::markBytes(marks, markBytes, markCount);
                markBytes += noted;
                markCount -= noted;
            }
        }
        uint8_t* const seen = marks.seen;
        alignas(64) uint64_t acc[XXH_ACC_NB];
        std::memcpy(acc, lanes, sizeof(acc));
        uint32_t block = stripeInBlock;
        for (; markCount >= Stripe && foldCount > 0; markCount -= Stripe, foldCount--) {
            mark(seen, markBytes, Stripe);
            markBytes += Stripe;
            foldStripe<Lanes>(acc, block, foldBytes);
            foldBytes += Stripe;
        }
        mark(seen, markBytes, markCount);
        for (; foldCount > 0 && block != 0; foldCount--, foldBytes += Stripe) foldStripe<Lanes>(acc, block, foldBytes);
        // Whole blocks as XXH3 folds them, the secret at fixed offsets.
        for (; foldCount >= StripesPerBlock; foldCount -= StripesPerBlock, foldBytes += StripesPerBlock * Stripe) {
            for (uint32_t k = 0; k < StripesPerBlock; k++) {
                Lanes::accumulate(acc, foldBytes + k * Stripe, XXH3_kSecret + k * XXH_SECRET_CONSUME_RATE);
            }
            Lanes::scramble(acc, XXH3_kSecret + XXH_SECRET_DEFAULT_SIZE - XXH_STRIPE_LEN);
        }
        for (; foldCount > 0; foldCount--, foldBytes += Stripe) foldStripe<Lanes>(acc, block, foldBytes);
        std::memcpy(lanes, acc, sizeof(acc));
        stripeInBlock = block;
    }
    template <class Lanes> static void foldStripe(uint64_t* acc, uint32_t& block, const uint8_t* in) {
        Lanes::accumulate(acc, in, XXH3_kSecret + block * XXH_SECRET_CONSUME_RATE);
        if (++block == StripesPerBlock) {
            Lanes::scramble(acc, XXH3_kSecret + XXH_SECRET_DEFAULT_SIZE - XXH_STRIPE_LEN);
            block = 0;
        }
    }
    [[gnu::noinline]] static void markAndFoldNarrow(uint64_t* lanes, uint32_t& stripeInBlock, Marks& marks,
                                                    const uint8_t* markBytes, uint32_t markCount,
                                                    const uint8_t* foldBytes, uint32_t foldCount) {
        markAndFoldWith<NarrowLanes>(lanes, stripeInBlock, marks, markBytes, markCount, foldBytes, foldCount);
    }
    [[gnu::noinline, gnu::target("avx2"), gnu::flatten]] static void
    markAndFoldWide(uint64_t* lanes, uint32_t& stripeInBlock, Marks& marks, const uint8_t* markBytes,
                    uint32_t markCount, const uint8_t* foldBytes, uint32_t foldCount) {
        markAndFoldWith<WideLanes>(lanes, stripeInBlock, marks, markBytes, markCount, foldBytes, foldCount);
    }
    void markAndFold(const uint8_t* markBytes, uint32_t markCount, const uint8_t* foldBytes, uint32_t foldCount) {
        if (wide) {
            markAndFoldWide(lanes, stripeInBlock, marks, markBytes, markCount, foldBytes, foldCount);
        } else {
            markAndFoldNarrow(lanes, stripeInBlock, marks, markBytes, markCount, foldBytes, foldCount);
        }
    }

    // Notes the gathered texel bytes not yet noted and folds the gathered stripes that end at or
    // before end (a buffer offset the stream is known to continue past).
    void settle(uint32_t end) {
        const uint32_t stripes = end >= folded + Stripe ? (end - folded) / Stripe : 0;
        if (stripes > 0 || (marking && marked < used)) {
            markAndFold(buffer + marked, marking ? used - marked : 0, buffer + folded, stripes);
            folded += stripes * Stripe;
        }
        marked = used;
    }

    // Folds what the buffer holds and keeps only the last folded stripe (a final stripe may reach
    // back into it) and the unfolded rest. The stream is long and goes on past the buffer.
    void compact() {
        settle(used);
        const uint32_t keep = folded - Stripe;
        std::memmove(buffer, buffer + keep, used - keep);
        before += keep;
        used -= keep;
        folded -= keep;
        marked = used;
    }

    // A long piece: the gathered partial stripe is completed from it, its own whole stripes are
    // folded (and its texel bytes noted) where they lie, and the buffer starts again with its last
    // folded stripe and its tail.
    void writeDirect(const uint8_t* bytes, uint32_t n) {
        if (used + Stripe > sizeof(buffer)) compact();
        settle(used);
        const uint32_t head = (Stripe - (used - folded)) % Stripe;
        std::memcpy(buffer + used, bytes, head);
        used += head;
        marked = used;
        if (head > 0) markAndFold(nullptr, 0, buffer + folded, 1);
        folded = used;
        // At least one byte of the piece is kept back: the stream's final stripe is folded apart.
        const uint32_t stripes = (n - head - 1) / Stripe;
        markAndFold(bytes, marking ? n : 0, bytes + head, stripes);
        const uint32_t consumed = head + stripes * Stripe;
        before += used + consumed - head - Stripe;
        used = n - consumed + Stripe;
        std::memcpy(buffer, bytes + consumed - Stripe, used);
        folded = Stripe;
        marked = used;
    }

    void write(const uint8_t* bytes, uint32_t n) {
        if (n >= DirectBytes) {
            writeDirect(bytes, n);
            return;
        }
        gather(bytes, n);
    }

    // Palette runs are gathered whatever their length: a few mid-sized runs cost less copied
    // than folded apart.
    void gather(const uint8_t* bytes, uint32_t n) {
        if (used + n > sizeof(buffer)) compact();
        std::memcpy(buffer + used, bytes, n);
        used += n;
    }

    // The texel bytes are all written: their palette indices are noted, and if the stream is
    // already long their stripes are folded in the same loop.
    void endTexels() {
        if (!marking) return;
        // Texels folded where they lie are noted already.
        if (marked < used) settle(before + used > XXH3_MIDSIZE_MAX ? used : 0);
        marking = false;
    }

    uint64_t digest() {
        const uint64_t length = before + used;
        // Only a long stream has folded anything.
        if (length <= XXH3_MIDSIZE_MAX) return XXH3_64bits(buffer, used);
        settle(used - 1);
        XXH3_accumulate_512(lanes, buffer + used - Stripe,
                            XXH3_kSecret + XXH_SECRET_DEFAULT_SIZE - XXH_STRIPE_LEN - XXH_SECRET_LASTACC_START);
        return XXH3_mergeAccs(lanes, XXH3_kSecret + XXH_SECRET_MERGEACCS_START, length * XXH_PRIME64_1);
    }

    // Vector stores: a string store of 256 bytes costs several times that to start.
    void clearMarks() {
        marks.nibbles = wide && siz == 0;
        marks.bytes = wide && siz != 0;
#pragma GCC unroll 16
        for (uint32_t i = 0; i < sizeof(marks.seen); i += 16) {
            _mm_store_si128(reinterpret_cast<__m128i*>(marks.seen + i), _mm_setzero_si128());
        }
        if (marks.nibbles) {
            for (uint32_t i = 0; i < sizeof(marks.lowBits); i += 16) {
                _mm_store_si128(reinterpret_cast<__m128i*>(marks.lowBits + i), _mm_setzero_si128());
                _mm_store_si128(reinterpret_cast<__m128i*>(marks.highBits + i), _mm_setzero_si128());
            }
        }
        if (marks.bytes) {
            _mm_store_si128(reinterpret_cast<__m128i*>(marks.byteBits), _mm_setzero_si128());
            _mm_store_si128(reinterpret_cast<__m128i*>(marks.byteBits + 4), _mm_setzero_si128());
        }
    }

    // Bit i of the result: palette index i is referenced. A 4-bit texture references the index of
    // either nibble of a byte: the high nibble picks a row of the table, the low one a column.
    void referenced(uint64_t mask[4]) const {
        const __m128i zero = _mm_setzero_si128();
        const uint8_t* const seen = marks.seen;
        if (siz == 0) {
            __m128i columns = zero;
            uint32_t rows = 0;
            for (uint32_t row = 0; row < 16; row++) {
                const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(seen + row * 16));
                columns = _mm_or_si128(columns, v);
                rows |= uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) != 0xFFFF) << row;
            }
            const uint32_t lows = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(columns, zero))) ^ 0xFFFFu;
            mask[0] = rows | lows;
            if (marks.nibbles) mask[0] |= noted(marks.lowBits) | noted(marks.highBits) << 8;
            mask[1] = mask[2] = mask[3] = 0;
            return;
        }
        for (uint32_t q = 0; q < 4; q++) {
            uint64_t bits = 0;
            for (uint32_t k = 0; k < 4; k++) {
                __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(seen + q * 64 + k * 16));
                v = _mm_cmpeq_epi8(v, zero);
                bits |= uint64_t(uint32_t(_mm_movemask_epi8(v)) ^ 0xFFFFu) << (16 * k);
            }
            if (marks.bytes) bits |= uint64_t(marks.byteBits[2 * q]) | uint64_t(marks.byteBits[2 * q + 1]) << 32;
            mask[q] = bits;
        }
    }
    // The OR of 32 bytes of nibble bits.
    static uint64_t noted(const uint8_t* bits) {
        uint64_t words[4];
        std::memcpy(words, bits, sizeof(words));
        uint64_t any = words[0] | words[1] | words[2] | words[3];
        any |= any >> 32;
        any |= any >> 16;
        any |= any >> 8;
        return any & 0xFF;
    }

    // Appends n bytes at TMEM position (address OR offset); callers keep the range inside TMEM.
    void append(uint32_t address, uint32_t offset, uint32_t n) {
        uint32_t position = address | offset;
        if (position >= TMEMBytes) return;
        n = std::min(n, TMEMBytes - position);
        if (n == 0) return;
        write(tmem + position, n);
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
    stream.marking = stream.usesPalette && version >= 5;
    if (stream.marking) stream.clearMarks();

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

    stream.endTexels();
    if (stream.usesPalette) {
        // Palette numbers are four bits wide, which keeps every entry inside TMEM.
        const uint32_t paletteBase = loadTile.siz == 0 ? 2048 + (loadTile.palette & 0xFu) * 128 : 2048;
        if (version < 5) {
            stream.write(tmem + paletteBase, loadTile.siz == 0 ? 128 : 2048);
        } else {
            // Entries are 8 bytes apart in index order (the four quarters of an 8-bit palette
            // follow each other), so each run of referenced indices is one piece. The runs are
            // paired up from the bits where one starts and the bits where one ends, so the loop
            // branches once per run rather than at each of its edges.
            uint64_t mask[4];
            stream.referenced(mask);
            uint64_t starts[4], ends[4];
            for (uint32_t w = 0; w < 4; w++) {
                const uint64_t below = w > 0 ? mask[w - 1] >> 63 : 0;
                const uint64_t above = w < 3 ? mask[w + 1] << 63 : 0;
                starts[w] = mask[w] & ~((mask[w] << 1) | below);
                ends[w] = mask[w] & ~((mask[w] >> 1) | above);
            }
            uint32_t startWord = 0, endWord = 0;
            uint64_t start = starts[0], end = ends[0];
            for (;;) {
                while (start == 0 && startWord < 3) start = starts[++startWord];
                if (start == 0) break;
                while (end == 0) end = ends[++endWord];
                const uint32_t first = startWord * 64 + uint32_t(std::countr_zero(start));
                const uint32_t last = endWord * 64 + uint32_t(std::countr_zero(end));
                start &= start - 1;
                end &= end - 1;
                stream.gather(tmem + paletteBase + first * 8, (last - first + 1) * 8);
            }
        }
    }

    const uint8_t description[12] = {
        uint8_t(width),       uint8_t(width >> 8),       uint8_t(height),      uint8_t(height >> 8),
        uint8_t(tlut),        uint8_t(tlut >> 8),        uint8_t(tlut >> 16),  uint8_t(tlut >> 24),
        uint8_t(loadTile.line), uint8_t(loadTile.line >> 8), loadTile.siz,       loadTile.fmt,
    };
    stream.gather(description, sizeof(description));
    return stream.digest();
}

} // namespace Tessera

namespace Tessera {

uint64_t TextureCache::hashRawTMEM(const uint8_t* tmem, uint16_t offset, uint16_t length) {
    HashStream stream;
    stream.tmem = tmem;
    // Only the part of the range inside TMEM is hashed; the range itself is still described whole.
    uint32_t inside = offset < TMEMBytes ? std::min<uint32_t>(length, TMEMBytes - offset) : 0;
    if (inside > 0) stream.write(tmem + offset, inside);
    const uint8_t description[4] = {uint8_t(offset), uint8_t(offset >> 8), uint8_t(length), uint8_t(length >> 8)};
    stream.write(description, sizeof(description));
    return stream.digest();
}

bool TextureCache::hashKernelsSupported(HashKernels kernels) {
    // The CPU model may not be read yet when this runs from a static initialiser.
    __builtin_cpu_init();
    return kernels != HashKernels::Avx2 || __builtin_cpu_supports("avx2");
}

bool TextureCache::setHashKernels(HashKernels kernels) {
    if (!hashKernelsSupported(kernels)) return false;
    selectedKernels.store(kernels, std::memory_order_relaxed);
    return true;
}

TextureCache::HashKernels TextureCache::hashKernels() { return selectedKernels.load(std::memory_order_relaxed); }

} // namespace Tessera
