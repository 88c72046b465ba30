// What the audio library's tests share: a call with up to five arguments and the OS services
// the library calls, faked as the host replacements behave.
#pragma once
#include <cstdint>

#include "audio/services.hpp"
#include "brelk/game/function_table.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "zirera/sections.hpp"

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
    uint32_t run5(zirera_func_t* f, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4) {
        game::write_u32(rdram(), static_cast<uint32_t>(ctx()->r29) + 0x10, a4);
        return run(f, a0, a1, a2, a3);
    }
};

} // namespace brelk::test
