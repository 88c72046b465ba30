// Self-contained check of the Win32 platform layer, run under wine.
#include "platform/clock.hpp"
#include "platform/code_patch.hpp"
#include "platform/memory.hpp"
#include "platform/semaphore.hpp"
#include "platform/text.hpp"
#include "platform/thread.hpp"

#include <cstdio>
#include <string>

// Counted rather than fatal, so one run reports every failed check; the total decides the exit
// status.
static int failures = 0;
#define CHECK(condition)                                                  \
    do {                                                                  \
        if (!(condition)) {                                               \
            std::fprintf(stderr, "check failed: %s (line %d)\n", #condition, __LINE__); \
            ++failures;                                                   \
        }                                                                 \
    } while (0)

// Must stay a real function with its own body, because main overwrites its first six bytes.
__attribute__((noinline, aligned(16))) static int answer() { return 1; }

int main() {
    void* base = platform::reserve_address_space(4ull << 30);
    CHECK(base != nullptr);
    // A failed reservation is already counted; the block is skipped so that nothing is written
    // through null.
    if (base != nullptr) {
        CHECK(platform::protect(base, 512ull << 20, platform::Protection::ReadWrite));
        // The last byte of the window; volatile keeps a store whose value nobody reads.
        static_cast<volatile unsigned char*>(base)[(512ull << 20) - 1] = 7;
        CHECK(platform::release_address_space(base, 4ull << 30));
    }
    // The text is five bytes in UTF-8 and three units in UTF-16, so a bytewise copy would not
    // survive the round trip.
    CHECK(platform::utf16_to_utf8(platform::utf8_to_utf16("\xC3\xA9t\xC3\xA9")) == "\xC3\xA9t\xC3\xA9");
    platform::Semaphore semaphore;
    CHECK(!semaphore.wait_for(1000));
    // Signalled before anyone waits: the count has to be kept for the next wait.
    semaphore.signal();
    CHECK(semaphore.wait_for(1000));
    platform::set_current_thread_name("check thread");
    CHECK(platform::current_thread_id() != 0);
    // mov eax, 2; ret: written over a function, then called.
    const unsigned char returns_two[] = {0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3};
    // Read through a volatile pointer, so the compiler cannot assume the target and fold the call
    // into the constant 1.
    int (*volatile call_answer)() = answer;
    CHECK(platform::write_code(reinterpret_cast<void*>(answer), returns_two, sizeof returns_two));
    CHECK(call_answer() == 2);
    CHECK(std::string(platform::native_library_extension()) == ".dll");
    std::printf("platform win32 check: %s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
