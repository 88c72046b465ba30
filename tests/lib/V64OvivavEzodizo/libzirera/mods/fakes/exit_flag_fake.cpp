// Stand-in for the runtime's exit flag while the runtime start is not part of the build.
#include "zirera/runtime_state.hpp"

namespace zirera {

std::atomic<bool> exited{false};

} // namespace zirera
