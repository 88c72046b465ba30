// Run-time HLSL compiler of the renderer: DXC on Windows, shaderc elsewhere, behind one interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kiln/render_types.hpp"

namespace Tessera {

// Compiled code or a wrapped input library; the owner releases it by destroying it.
class ShaderBlob {
public:
    virtual ~ShaderBlob() = default;
    virtual const void *data() const = 0;
    virtual size_t size() const = 0;
};

// Result of a compiler operation: on failure `message` holds the error text, for a compile or
// link error "Shader compilation error: " followed by the compiler's diagnostic.
struct ShaderCompileStatus {
    bool success = false;
    std::string message;
    explicit operator bool() const { return success; }
};

// shader_compiler.cpp
// The compiler arguments of a compile for `profile` into `format`; empty for an unknown format.
std::vector<std::wstring> shaderCompileArguments(const std::wstring &profile, kiln::RenderShaderFormat format);

// One instance is shared by the shader cache's compiler threads; every operation takes the
// instance's lock, so they may call it at the same time.
class ShaderCompiler {
public:
    // On Windows loads dxcompiler.dll from `libraryFolder` (the program's folder when empty).
    explicit ShaderCompiler(const std::filesystem::path &libraryFolder = {});
    ~ShaderCompiler();
    ShaderCompiler(const ShaderCompiler &) = delete;
    ShaderCompiler &operator=(const ShaderCompiler &) = delete;

    // Whether the compiler could be created; operations of an invalid compiler fail.
    bool valid() const;

    // Compiles `source` (8-bit text) at `entry` for `profile` into `format`. `out` is written
    // only on success.
    ShaderCompileStatus compile(const std::string &source, const std::wstring &entry, const std::wstring &profile, kiln::RenderShaderFormat format,
                                std::unique_ptr<ShaderBlob> &out);

    // Links `count` libraries, registered under `names` in list order, into the program of
    // `entry` for `profile`. `out` is written only on success.
    ShaderCompileStatus link(const std::wstring &entry, const std::wstring &profile, const ShaderBlob *const *libraries, const std::wstring *names,
                             uint32_t count, std::unique_ptr<ShaderBlob> &out);

    // Wraps caller memory as a blob without copying; the memory must outlive the blob.
    std::unique_ptr<ShaderBlob> wrapPinned(const void *data, size_t size);

private:
    struct Backend;
    // shader_compiler_shaderc.cpp or dxc/shader_compiler_dxc.cpp
    ShaderCompileStatus compileLocked(const std::string &source, const std::wstring &entry, const std::wstring &profile, kiln::RenderShaderFormat format,
                                      std::unique_ptr<ShaderBlob> &out);
    ShaderCompileStatus linkLocked(const std::wstring &entry, const std::wstring &profile, const ShaderBlob *const *libraries,
                                   const std::wstring *names, uint32_t count, std::unique_ptr<ShaderBlob> &out);
    std::unique_ptr<ShaderBlob> wrapPinnedLocked(const void *data, size_t size);

    std::unique_ptr<Backend> backend;
    std::mutex mutex;
};

} // namespace Tessera
