// Win32 environment variables as paths, read as UTF-16.
#include "platform/environment.hpp"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace platform {

std::filesystem::path environment_path(const char* name) {
    std::wstring wide_name;
    for (const char* c = name; *c != 0; ++c) wide_name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return {};
        if (length < value.size()) {
            value.resize(length);
            return std::filesystem::path(value);
        }
        value.resize(length);
    }
}

// Through the C runtime, which also sets the process's own block that started programs inherit.
bool set_environment_variable(const char* name, const char* value) { return _putenv_s(name, value) == 0; }

} // namespace platform
