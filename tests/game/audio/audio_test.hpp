// What the audio library's tests share: a call with up to five arguments and the OS services
// the library calls, faked as the host replacements behave.
#pragma once
#include <cstdint>
#include <vector>

#include "audio/services.hpp"
#include "brelk/game/function_table.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "zirera/sections.hpp"

extern "C" zirera_func_t func_80090C80;

namespace brelk::test {

class AudioTest : public GameTest {
protected:
    AudioTest() {
        // The library's routines call each other through the function table.
        register_sections();
        zirera::init_function_map();
        zirera::load_overlays(0x1000, static_cast<int32_t>(0x80001C00u), 0x9A050);
        fakes_.install();
        // The interrupt mask leaves the result register as it was.
        fakes_.fake(game::kernel::os::set_interrupt_mask, [](uint8_t*, zirera_context*) {});
        fakes_.fake(game::kernel::os::virtual_to_physical, [](uint8_t*, zirera_context* c) {
            const uint32_t a = game::arg_u32(c, 0);
            game::set_result(c, a >= 0x80000000u && a < 0xC0000000u ? a & 0x1FFFFFFFu : a);
        });
    }

    uint32_t run(zirera_func_t* f, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        game::set_arg(ctx(), 0, a0);
        game::set_arg(ctx(), 1, a1);
        game::set_arg(ctx(), 2, a2);
        game::set_arg(ctx(), 3, a3);
        f(rdram(), ctx());
        return game::result_u32(ctx());
    }
    // Sets up a heap record over a block of guest memory.
    void make_heap(uint32_t record, uint32_t block, uint32_t length);

    uint32_t run5(zirera_func_t* f, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4) {
        game::write_u32(rdram(), static_cast<uint32_t>(ctx()->r29) + 0x10, a4);
        return run(f, a0, a1, a2, a3);
    }
};

// The words of a command list from `from` up to `to`.
inline std::vector<uint32_t> command_words(const uint8_t* rdram, uint32_t from, uint32_t to) {
    std::vector<uint32_t> out;
    for (uint32_t a = from; a < to; a += 4) out.push_back(game::read_u32(rdram, a));
    return out;
}

inline void AudioTest::make_heap(uint32_t record, uint32_t block, uint32_t length) {
    run(func_80090C80, record, block, length);
}

} // namespace brelk::test
