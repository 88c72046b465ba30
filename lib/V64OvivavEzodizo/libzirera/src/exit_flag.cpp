// The exit flag, alone in its unit so that a test may bring its own.
#include "zirera/runtime_state.hpp"

namespace zirera {

std::atomic<bool> exited{false};

} // namespace zirera
