// Win32 executable folder through GetModuleFileNameW, growing the buffer for long paths.
#include "platform/executable_path.hpp"

#include <string>
#include <windows.h>

namespace platform {

// Finds the folder of the running program. A length equal to the buffer size means a cut-off path,
// so the buffer doubles (260, 520 and so on); failure, or a cut at 32768 characters or more, gives
// an empty path.
std::filesystem::path executable_folder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer).parent_path();
        }
        if (buffer.size() >= 32768) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace platform
