// The microcode for each non-graphics RSP task: only the game's audio task has one.
#include <cstdio>
#include <cstring>

#include "brelk/audio/audio.hpp"
#include "brelk/audio/frontend_state.hpp"

namespace brelk {

std::atomic<uint64_t> audio_task_count{0};

namespace {
constexpr uint32_t audio_ucode_address = 0x8009E530;

uint32_t task_word(const OSTask* task, uint32_t index) {
    uint32_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(task) + 4 * index, 4);
    return value;
}
} // namespace

RspUcodeFunc* get_rsp_microcode(const OSTask* task) {
    const uint32_t type = task_word(task, 0);
    const uint32_t ucode = task_word(task, 4);
    if (type == 2) {
        if ((ucode & 0x1FFFFFFF) == (audio_ucode_address & 0x1FFFFFFF)) {
            audio_task_count.fetch_add(1);
            // Faster than real time nothing is played, so the microcode is skipped unless the
            // game's audio is dumped: the dump holds what the game plays at any speed.
            return game_speed < 2 || audio::dump_requested() ? aspMain : audio::noop_microcode;
        }
        std::fprintf(stderr, "[brelk] unexpected audio ucode %08X (expected %08X)\n", ucode, audio_ucode_address);
        return nullptr;
    }
    std::fprintf(stderr, "[brelk] unknown RSP task type %u\n", type);
    return nullptr;
}

namespace audio {
RspExitReason noop_microcode(uint8_t*, uint32_t) { return RspExitReason::Finished; }
} // namespace audio

} // namespace brelk
