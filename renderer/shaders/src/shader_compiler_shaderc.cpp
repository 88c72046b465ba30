// The shader compiler's form for platforms without DXC: HLSL to SPIR-V through shaderc.
#include "shaders/shader_compiler.hpp"

#include <cstdio>
#include <cstring>

#include <shaderc/shaderc.h>

namespace Tessera {

namespace {

// Compiles HLSL to SPIR-V through shaderc and hands the result out as a blob. The constructor
// creates the one compiler handle, which compileLocked uses and the destructor releases.
// compileLocked first refuses input this backend can't handle, then turns the shared argument list
// into shaderc options, compiles, and stores the module without its debug instructions in a blob
// that owns its bytes. Linking always reports failure here, and wrapping pinned data needs no
// compiler at all.
class OwnedBlob final : public ShaderBlob {
public:
    explicit OwnedBlob(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    const void *data() const override { return bytes_.data(); }
    size_t size() const override { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

// Holds only a pointer and a size: nothing is copied or freed, so the memory must outlive the blob
// and stay unchanged while it is in use.
class PinnedBlob final : public ShaderBlob {
public:
    PinnedBlob(const void *data, size_t size) : data_(data), size_(size) {}
    const void *data() const override { return data_; }
    size_t size() const override { return size_; }

private:
    const void *data_;
    size_t size_;
};

// Entry points and profiles are ASCII; anything else is refused rather than mangled.
bool narrow(const std::wstring &text, std::string &out) {
    // On refusal `out` keeps the characters before the bad one, so its content counts only when
    // the result is true.
    out.clear();
    for (wchar_t c : text) {
        // Where wchar_t is signed, the lower test also catches negative values. It refuses an
        // embedded null too, which would cut the entry name short when it is passed on as a C
        // string.
        if (c <= 0 || c >= 0x80) {
            return false;
        }
        out.push_back(static_cast<char>(c));
    }
    return true;
}

bool shaderKind(const std::string &profile, shaderc_shader_kind &kind) {
    // "vs_6_0" gives "vs". Without an underscore find returns npos and the whole text is the
    // stage, so a bare "vs" is accepted as well. `kind` stays unset when the stage is unknown.
    const std::string stage = profile.substr(0, profile.find('_'));
    if (stage == "vs") kind = shaderc_vertex_shader;
    else if (stage == "ps") kind = shaderc_fragment_shader;
    else if (stage == "cs") kind = shaderc_compute_shader;
    else if (stage == "gs") kind = shaderc_geometry_shader;
    else if (stage == "hs") kind = shaderc_tess_control_shader;
    else if (stage == "ds") kind = shaderc_tess_evaluation_shader;
    else return false;
    return true;
}

// The debug instructions that DXC's -Qstrip_debug leaves out: source texts, names, lines.
std::vector<uint8_t> stripDebugInstructions(const uint8_t *bytes, size_t size) {
    // Starts as a full copy, so both early returns hand back each input byte, even those after the
    // last whole word.
    std::vector<uint8_t> out(bytes, bytes + size);
    const size_t wordCount = size / 4;
    if (wordCount < 5) {
        return out;
    }
    std::vector<uint32_t> words(wordCount);
    std::memcpy(words.data(), bytes, wordCount * 4);
    size_t destination = 5;
    for (size_t position = 5; position < wordCount;) {
        // The low half of an instruction's first word is the opcode, the high half its length in
        // words, counting that first word.
        const uint32_t opcode = words[position] & 0xFFFFu;
        const uint32_t length = words[position] >> 16;
        if (length == 0 || position + length > wordCount) {
            return out; // not a module this function understands: leave it whole
        }
        const bool debug = (opcode >= 2 && opcode <= 8) || opcode == 317 || opcode == 330;
        if (!debug) {
            // Kept instructions slide down over dropped ones, and the two ranges may overlap,
            // hence memmove. If 3 words are dropped at 5, a 4-word instruction at 8 moves to 5
            // through 8, which shares word 8 with its old place; `destination` is then 9 and
            // `position` 12.
            std::memmove(&words[destination], &words[position], length * 4);
            destination += length;
        }
        position += length;
    }
    out.resize(destination * 4);
    std::memcpy(out.data(), words.data(), destination * 4);
    return out;
}

} // namespace

struct ShaderCompiler::Backend {
    shaderc_compiler_t compiler = nullptr;
};

// The path is not used by this backend. A failed initialization does not throw: the object exists,
// valid() returns false and compileLocked refuses each request.
ShaderCompiler::ShaderCompiler(const std::filesystem::path &) : backend(std::make_unique<Backend>()) {
    backend->compiler = shaderc_compiler_initialize();
    if (backend->compiler == nullptr) {
        fprintf(stderr, "shaderc_compiler_initialize failed.\n");
    }
}

ShaderCompiler::~ShaderCompiler() {
    if (backend->compiler != nullptr) {
        shaderc_compiler_release(backend->compiler);
    }
}

bool ShaderCompiler::valid() const { return backend->compiler != nullptr; }

ShaderCompileStatus ShaderCompiler::compileLocked(const std::string &source, const std::wstring &entry, const std::wstring &profile,
                                                  kiln::RenderShaderFormat format, std::unique_ptr<ShaderBlob> &out) {
    // All refusals come before the first shaderc object is created, so these early returns have
    // nothing to release.
    if (backend->compiler == nullptr) {
        return {false, "The shader compiler could not be created."};
    }
    std::string entryName, profileName;
    if (!narrow(entry, entryName) || !narrow(profile, profileName)) {
        return {false, "Shader entry point and profile must be ASCII text."};
    }
    if (format == kiln::RenderShaderFormat::DXIL) {
        return {false, "DXIL output is not supported by the shader compiler of this platform; only SPIR-V is."};
    }
    if (format != kiln::RenderShaderFormat::SPIRV) {
        return {false, "Unknown shader format " + std::to_string(static_cast<uint32_t>(format)) + "."};
    }
    // Tested before shaderKind, which would also refuse "lib" but with a less exact message. rfind
    // with position 0 matches only at the start of the text.
    if (profileName.rfind("lib", 0) == 0) {
        return {false, "Shader library profile " + profileName + " is not supported by the shader compiler of this platform."};
    }
    shaderc_shader_kind kind;
    if (!shaderKind(profileName, kind)) {
        return {false, "Shader profile " + profileName + " names no shader stage."};
    }

    shaderc_compile_options_t options = shaderc_compile_options_initialize();
    shaderc_compile_options_set_source_language(options, shaderc_source_language_hlsl);
    shaderc_compile_options_set_hlsl_io_mapping(options, true);
    // Only two arguments have a counterpart set here; the others pass through the loop without
    // effect. For ps_6_0 the list is -Qstrip_debug, -spirv and -fvk-use-dx-layout, so just the
    // offsets option is set, while vs_6_0 also inverts Y.
    for (const std::wstring &argument : shaderCompileArguments(profile, format)) {
        if (argument == L"-fvk-invert-y") {
            shaderc_compile_options_set_invert_y(options, true);
        }
        else if (argument == L"-fvk-use-dx-layout") {
            shaderc_compile_options_set_hlsl_offsets(options, true);
        }
        // -Qstrip_debug: the debug instructions are taken out of the result below.
    }
    shaderc_compilation_result_t result =
        shaderc_compile_into_spv(backend->compiler, source.data(), source.size(), kind, "shader.hlsl", entryName.c_str(), options);
    // The options serve only the call above; releasing them before the branches covers every
    // outcome at once.
    shaderc_compile_options_release(options);

    ShaderCompileStatus status;
    if (result == nullptr) {
        status = {false, "Failed to get shader compiler error"};
    }
    else if (shaderc_result_get_compilation_status(result) != shaderc_compilation_status_success) {
        const char *message = shaderc_result_get_error_message(result);
        status = {false, std::string("Shader compilation error: ") + (message != nullptr ? message : "")};
    }
    else if (shaderc_result_get_num_warnings(result) > 0 && std::strstr(shaderc_result_get_error_message(result), "Entry point not found") != nullptr) {
        // glslang only warns about a missing entry point and returns a module without one.
        status = {false, std::string("Shader compilation error: ") + shaderc_result_get_error_message(result)};
    }
    else {
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(shaderc_result_get_bytes(result));
        // The bytes belong to `result`, which is released below, so the blob must hold its own
        // copy. `out` is assigned on this path alone; a failure leaves it as the caller passed it.
        out = std::make_unique<OwnedBlob>(stripDebugInstructions(bytes, shaderc_result_get_length(result)));
        status = {true, {}};
    }
    if (result != nullptr) {
        shaderc_result_release(result);
    }
    return status;
}

ShaderCompileStatus ShaderCompiler::linkLocked(const std::wstring &, const std::wstring &, const ShaderBlob *const *, const std::wstring *, uint32_t,
                                               std::unique_ptr<ShaderBlob> &) {
    return {false, "Linking shader libraries is not supported by the shader compiler of this platform."};
}

std::unique_ptr<ShaderBlob> ShaderCompiler::wrapPinnedLocked(const void *data, size_t size) { return std::make_unique<PinnedBlob>(data, size); }

} // namespace Tessera
