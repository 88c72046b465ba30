// The process-wide ImGui lock.
#include "hooks/imgui_lock.hpp"

namespace Tessera {

std::mutex& GetImGuiMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace Tessera
