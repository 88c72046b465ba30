// The runtime's process-wide run flags: game status, exit flag and exit signal.
#include "zirera/zirera.hpp"

namespace zirera {

std::atomic<int32_t> game_status{game_status_idle};
std::atomic<bool> exited{false};
moodycamel::LightweightSemaphore exit_semaphore{0};

} // namespace zirera
