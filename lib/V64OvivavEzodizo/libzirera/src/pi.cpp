// Cartridge DMA: ROM and save-memory transfers into and out of guest memory.
#include "zirera/pi.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

#include <immintrin.h>

#include "vesper/error_handling.hpp"
#include "vesper/messages.hpp"
#include "zirera/rom.hpp"
#include "zirera/save.hpp"

namespace zirera {

namespace {

// The guest window runs from 0x80000000 up to, but not including, 0xA0000000, which is 512 MiB.
// Subtracting guest_base from a guest address gives its offset in rdram.
constexpr uint32_t guest_base = 0x80000000;
constexpr uint64_t guest_window_end = 0xA0000000;
constexpr uint32_t rom_base = 0x10000000;
constexpr uint32_t save_base = 0x08000000;

// Staging for save-memory transfers; only the running game thread uses it.
std::vector<uint8_t> pi_scratch;

// Refuses a guest range that leaves the usable guest window: nothing may be written or read
// outside it.
void check_guest_range(uint64_t address, uint64_t size, const char* function) {
    // The end is exclusive: 0x10 bytes at 0x9FFFFFF0 pass, 0x11 do not. The sum is made in 64
    // bits, so the 32-bit address and size from do_dma cannot wrap round.
    if (address >= guest_base && address + size <= guest_window_end) {
        return;
    }
    char text[160];
    std::snprintf(text, sizeof(text),
                  "PI DMA of 0x%llX bytes at guest address 0x%08llX lies outside guest memory (0x80000000-0x9FFFFFFF)",
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(address));
    vesper::error_handling::message_box(text);
    // The callers start copying right after this check, so a refused range must end the process
    // here.
    vesper::error_handling::quick_exit(__FILE__, __LINE__, function, 1);
}

// The bus gives whole words, so the aligned word is fetched and one byte picked, highest first: an
// address ending in binary 01 shifts by 16 and gets the second byte.
uint8_t open_bus_byte(uint32_t physical_addr) {
    uint32_t word = pi_open_bus_word(physical_addr & ~3u);
    return static_cast<uint8_t>(word >> (24 - 8 * (physical_addr & 3)));
}

// Byte-swaps every 32-bit word of `bytes` bytes (vector steps only); returns the bytes done.
uint64_t swap_words_sse2(uint8_t* destination, const uint8_t* source, uint64_t bytes) {
    // SSE2 has no byte shuffle, so the swap takes two steps: bytes 01 02 03 04 become 02 01 04 03
    // by the shifts, then 04 03 02 01 when 0xB1 exchanges the 16-bit halves.
    auto swap = [](__m128i v) {
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    };
    uint64_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 32));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), swap(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i + 16), swap(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i + 32), swap(c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i + 48), swap(d));
    }
    // Fewer than 16 bytes can remain after this loop; the caller finishes them from the returned
    // count.
    for (; i + 16 <= bytes; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), swap(a));
    }
    return i;
}

// The attribute lets the compiler use AVX2 in this function alone, whatever the build targets. It
// may run only after dma_kernels_supported_here has confirmed the CPU, or it faults on an illegal
// instruction.
__attribute__((target("avx2"))) uint64_t swap_words_avx2(uint8_t* destination, const uint8_t* source, uint64_t bytes) {
    // The 256-bit shuffle works within each 128-bit half, so the pattern is given twice. No word
    // crosses the middle, so that is enough.
    const __m256i order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                           3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    uint64_t i = 0;
    for (; i + 128 <= bytes; i += 128) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i + 32));
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i + 64));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i + 96));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), _mm256_shuffle_epi8(a, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i + 32), _mm256_shuffle_epi8(b, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i + 64), _mm256_shuffle_epi8(c, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i + 96), _mm256_shuffle_epi8(d, order));
    }
    for (; i + 32 <= bytes; i += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), _mm256_shuffle_epi8(a, order));
    }
    return i;
}

bool dma_kernels_supported_here(DmaKernels kernels) {
    // The CPU model may not be read yet when this runs from a static initialiser.
    __builtin_cpu_init();
    // SSE2 belongs to every x86-64 CPU, so only the AVX2 choice needs asking.
    return kernels != DmaKernels::Avx2 || __builtin_cpu_supports("avx2");
}

using SwapWords = uint64_t (*)(uint8_t*, const uint8_t*, uint64_t);
SwapWords swap_words_of(DmaKernels kernels) { return kernels == DmaKernels::Avx2 ? swap_words_avx2 : swap_words_sse2; }

DmaKernels best_dma_kernels() { return dma_kernels_supported_here(DmaKernels::Avx2) ? DmaKernels::Avx2 : DmaKernels::Sse2; }
// This value is what dma_kernels reports, while swap_words is what the copies call;
// set_dma_kernels must change both together.
std::atomic<DmaKernels> selected_kernels{best_dma_kernels()};
std::atomic<SwapWords> swap_words{swap_words_of(best_dma_kernels())};

// Big-endian device bytes to guest memory: byte i lands at (dram + i) XOR 3. Once the guest
// address is word-aligned, whole words are byte-swapped by the vector kernel, the rest two
// words a step.
void copy_to_guest(uint8_t* rdram, uint32_t dram_addr, const uint8_t* source, uint64_t size) {
    uint64_t offset = dram_addr - guest_base;
    uint64_t i = 0;
    // Single bytes up to the first word boundary. For guest address 0x80000002 the offset is 2, so
    // bytes 0 and 1 land at rdram[0] and rdram[1] swapped, at 1 and 0, and the word loops start at
    // offset 4.
    for (; i < size && ((offset + i) & 3) != 0; i++) {
        rdram[(offset + i) ^ 3] = source[i];
    }
    // The kernel may do nothing for a short rest and return 0. Both kernels give the same bytes
    // and differ only in how much they leave, up to 15 or 31 bytes, so a switch between transfers
    // does not alter the result.
    i += swap_words.load(std::memory_order_relaxed)(rdram + offset + i, source + i, size - i);
    for (; i + 8 <= size; i += 8) {
        uint64_t pair;
        std::memcpy(&pair, source + i, 8);
        // The 8-byte swap also exchanges the two words, and the rotation puts them back: bytes 01
        // to 08 end up as 04 03 02 01 08 07 06 05.
        pair = std::rotl(__builtin_bswap64(pair), 32);
        std::memcpy(rdram + offset + i, &pair, 8);
    }
    for (; i + 4 <= size; i += 4) {
        uint32_t word;
        std::memcpy(&word, source + i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(rdram + offset + i, &word, 4);
    }
    // At most three bytes are left, too few for a word, so each is placed by the XOR again.
    for (; i < size; i++) {
        rdram[(offset + i) ^ 3] = source[i];
    }
}

// The inverse of copy_to_guest, one byte at a time, so it needs no alignment of address or size.
void copy_from_guest(const uint8_t* rdram, uint32_t dram_addr, uint8_t* destination, uint64_t size) {
    uint64_t offset = dram_addr - guest_base;
    for (uint64_t i = 0; i < size; i++) {
        destination[i] = rdram[(offset + i) ^ 3];
    }
}

// The ROM part of a transfer comes from the ROM buffer; whatever lies past the ROM's end is
// the open bus.
void copy_rom_to_guest(uint8_t* rdram, uint32_t dram_addr, uint32_t physical_addr, uint64_t size) {
    std::span<const uint8_t> image = get_rom();
    uint64_t rom_offset = physical_addr - rom_base;
    // With a ROM of 0x1000 bytes, offset 0xFF0 and size 0x20, 0x10 bytes come from the ROM and
    // 0x10 from the open bus. The offset is compared first, because the subtraction would wrap for
    // an offset past the end.
    uint64_t from_rom = rom_offset < image.size() ? std::min<uint64_t>(size, image.size() - rom_offset) : 0;
    if (from_rom != 0) {
        copy_to_guest(rdram, dram_addr, image.data() + rom_offset, from_rom);
    }
    uint64_t offset = dram_addr - guest_base;
    for (uint64_t i = from_rom; i < size; i++) {
        rdram[(offset + i) ^ 3] = open_bus_byte(static_cast<uint32_t>(physical_addr + i));
    }
}

} // namespace

bool dma_kernels_supported(DmaKernels kernels) { return dma_kernels_supported_here(kernels); }

// An unsupported kernel is refused and the current choice stays. Relaxed stores suffice, since a
// copy that still sees the old pointer produces the same bytes.
bool set_dma_kernels(DmaKernels kernels) {
    if (!dma_kernels_supported_here(kernels)) return false;
    selected_kernels.store(kernels, std::memory_order_relaxed);
    swap_words.store(swap_words_of(kernels), std::memory_order_relaxed);
    return true;
}

DmaKernels dma_kernels() { return selected_kernels.load(std::memory_order_relaxed); }

void read_rom(uint8_t* rdram, uint64_t ram_addr, uint32_t physical_addr, uint64_t size) {
    // Guest addresses arrive sign-extended to 64 bits; anything else is outside the window.
    bool sign_extended = static_cast<int64_t>(ram_addr) == static_cast<int32_t>(ram_addr);
    // 0xFFFFFFFF80001000 is cut to 0x80001000. Any other value keeps all its 64 bits for the range
    // check, so high bits are not silently dropped.
    uint64_t address = sign_extended ? static_cast<uint32_t>(ram_addr) : ram_addr;
    check_guest_range(address, size, "read_rom");
    copy_rom_to_guest(rdram, static_cast<uint32_t>(address), physical_addr, size);
}

} // namespace zirera

// The copy is done before the function returns. Direction 0 goes from the device to guest memory,
// any other value the opposite way.
extern "C" void do_dma(uint8_t* rdram, uint32_t mq_addr, uint32_t dram_addr, uint32_t physical_addr, uint32_t size,
                       int32_t direction) {
    using namespace zirera;
    // Each region is tested by its lower bound alone, so the higher one must come first: a ROM
    // address would also pass the save-memory test.
    if (physical_addr >= rom_base) {
        if (direction != 0) {
            throw std::runtime_error("ROM DMA write unimplemented");
        }
        check_guest_range(dram_addr, size, "do_dma");
        copy_rom_to_guest(rdram, dram_addr, physical_addr, size);
    } else if (physical_addr >= save_base) {
        if (!sram_allowed()) {
            vesper::error_handling::message_box("Attempted to use SRAM saving with other save type");
            vesper::error_handling::quick_exit(__FILE__, __LINE__, "do_dma", 1);
        }
        check_guest_range(dram_addr, size, "do_dma");
        uint32_t offset = physical_addr - save_base;
        // The buffer keeps its capacity between calls, so repeated transfers seldom allocate. It
        // must hold size bytes before either copy below uses its data pointer.
        pi_scratch.resize(size);
        if (direction == 0) {
            save_read(pi_scratch.data(), offset, size);
            copy_to_guest(rdram, dram_addr, pi_scratch.data(), size);
        } else {
            // Guest memory holds the bytes of each word reversed, so they are put into device
            // order here before save_write gets them.
            copy_from_guest(rdram, dram_addr, pi_scratch.data(), size);
            save_write(pi_scratch.data(), offset, size);
        }
    } else {
        std::fprintf(stderr,
                     direction == 0 ? "[WARN] PI DMA read from unknown region, phys address 0x%08X\n"
                                    : "[WARN] PI DMA write to unknown region, phys address 0x%08X\n",
                     physical_addr);
        return;
    }
    // Posted only after the copy, so a guest thread woken by the message finds the data in place.
    vesper::enqueue_external_message(mq_addr, 0, false, vesper::kind_pi);
}

namespace {

// Reads an aligned guest word without a byte swap, because rdram keeps words in host order. The
// cast drops the sign extension of the stack pointer: 0xFFFFFFFF80200010 becomes offset 0x200010.
uint32_t guest_word(const uint8_t* rdram, uint64_t address) {
    uint32_t word;
    std::memcpy(&word, rdram + (static_cast<uint32_t>(address) - 0x80000000u), 4);
    return word;
}

} // namespace

// a2 = direction, a3 = device address, sp+0x10 = guest address, sp+0x14 = size,
// sp+0x18 = message queue. Every device address is taken as a ROM offset.
extern "C" void os_start_pi_dma(uint8_t* rdram, zirera_context* ctx) {
    int32_t direction = static_cast<int32_t>(ctx->r6);
    uint32_t device_addr = static_cast<uint32_t>(ctx->r7);
    uint64_t sp = ctx->r29;
    uint32_t dram_addr = guest_word(rdram, sp + 0x10);
    uint32_t size = guest_word(rdram, sp + 0x14);
    uint32_t mq_addr = guest_word(rdram, sp + 0x18);
    // The mask clears the top four bits and the OR sets the ROM base, so 0x00001000 and 0x10001000
    // both become 0x10001000. do_dma therefore takes its ROM branch for every call from here.
    do_dma(rdram, mq_addr, dram_addr, (device_addr & 0x0FFFFFFF) | 0x10000000, size, direction);
    // r2 carries the return value in the MIPS calling convention, so the guest sees 0.
    ctx->r2 = 0;
}

// The game's code creates its PI manager directly; the host serves DMA without one.
extern "C" void os_create_pi_manager(uint8_t* rdram, zirera_context* ctx) {}
