// The runtime's start flags: game status and the exit signal.
#include "zirera/zirera.hpp"

namespace zirera {

std::atomic<int32_t> game_status{game_status_idle};
moodycamel::LightweightSemaphore exit_semaphore{0};

} // namespace zirera
