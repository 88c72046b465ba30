// Shader compiler parts shared by both backends: arguments, locking, failure containment.
#include "shaders/shader_compiler.hpp"

#include <exception>

namespace Tessera {

// Builds the compiler arguments for an output format, and puts one mutex and an exception barrier
// around the backend's functions. compile and link take the mutex, then run compileLocked or
// linkLocked inside contained, so an exception from the backend comes back as a failed status;
// wrapPinned reports the same case as a null pointer. The argument list depends on the profile
// only for SPIRV: vs_6_0 adds the Y inversion, lib_6_3 adds the ray tracing target and extension.
// A format outside the two cases yields an empty list.
std::vector<std::wstring> shaderCompileArguments(const std::wstring &profile, kiln::RenderShaderFormat format) {
    std::vector<std::wstring> arguments;
    switch (format) {
    case kiln::RenderShaderFormat::DXIL:
        arguments = {L"-Qstrip_debug", L"-Qstrip_reflect"};
        break;
    case kiln::RenderShaderFormat::SPIRV:
        arguments = {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout"};
        if (profile.find(L"vs") != std::wstring::npos) {
            arguments.push_back(L"-fvk-invert-y");
        }
        else if (profile.find(L"lib") != std::wstring::npos) {
            arguments.push_back(L"-fspv-target-env=vulkan1.1spirv1.4");
            arguments.push_back(L"-fspv-extension=SPV_KHR_ray_tracing");
        }
        break;
    default:
        break;
    }
    return arguments;
}

namespace {

// A compiler thread must get every failure back as a status, whatever the backend raised.
template <typename Operation>
ShaderCompileStatus contained(Operation &&operation) {
    try {
        return operation();
    }
    catch (const std::exception &exception) {
        return {false, std::string("Shader compilation error: ") + exception.what()};
    }
    catch (...) {
        // A thrown value that is no std::exception carries no text to read, so the message is
        // fixed.
        return {false, "Failed to get shader compiler error"};
    }
}

} // namespace

ShaderCompileStatus ShaderCompiler::compile(const std::string &source, const std::wstring &entry, const std::wstring &profile,
                                            kiln::RenderShaderFormat format, std::unique_ptr<ShaderBlob> &out) {
    std::lock_guard lock(mutex);
    // Capturing by reference holds because contained runs the lambda before it returns, while the
    // lock is still held.
    return contained([&] { return compileLocked(source, entry, profile, format, out); });
}

ShaderCompileStatus ShaderCompiler::link(const std::wstring &entry, const std::wstring &profile, const ShaderBlob *const *libraries,
                                         const std::wstring *names, uint32_t count, std::unique_ptr<ShaderBlob> &out) {
    std::lock_guard lock(mutex);
    return contained([&] { return linkLocked(entry, profile, libraries, names, count, out); });
}

std::unique_ptr<ShaderBlob> ShaderCompiler::wrapPinned(const void *data, size_t size) {
    std::lock_guard lock(mutex);
    try {
        return wrapPinnedLocked(data, size);
    }
    catch (...) {
        return nullptr;
    }
}

} // namespace Tessera
