// The shader compiler's Windows form: DXC, loaded from dxcompiler.dll at run time.
#include "shaders/shader_compiler.hpp"

#include "platform/executable_path.hpp"
#include "platform/library.hpp"

#include <cstdio>
#include <cstring>

#include <windows.h>
#include <unknwn.h>

namespace Tessera {

// The DXC interfaces this compiler calls, declared here in their binary layout (COM vtables in
// declaration order). Methods that are never called are declared only to keep the slots.
namespace dxc {

// Compiles and links HLSL through DXC, which is loaded at run time, so the interfaces are declared
// here by hand instead of coming from its headers. The constructor loads the library and creates a
// compiler and a utilities object, and the operations refuse to run unless both exist. Source text
// and caller memory are handed to DXC as pinned blobs, and results come back as operation results
// that checkResult() turns into a status. Finished code leaves wrapped in a ShaderBlob that owns
// one COM reference. The linker, unlike the other two objects, is created anew for each link.
struct IDxcIncludeHandler;

// Needed only to spell the signatures below, since the compile call passes no defines.
struct DxcDefine {
    LPCWSTR Name;
    LPCWSTR Value;
};

// IUnknown takes the first three vtable slots, so GetBufferPointer is slot 3 and GetBufferSize
// slot 4, counting from 0. Reordering or removing a method in these interfaces would make a call
// land in a different function.
struct IDxcBlob : public IUnknown {
    virtual LPVOID STDMETHODCALLTYPE GetBufferPointer() = 0;
    virtual SIZE_T STDMETHODCALLTYPE GetBufferSize() = 0;
};

struct IDxcBlobEncoding : public IDxcBlob {
    virtual HRESULT STDMETHODCALLTYPE GetEncoding(BOOL *known, UINT32 *codePage) = 0;
};

// GetStatus tells whether the compile or link itself worked, which is separate from the HRESULT of
// the call that produced this object.
struct IDxcOperationResult : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetStatus(HRESULT *status) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResult(IDxcBlob **result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetErrorBuffer(IDxcBlobEncoding **errors) = 0;
};

struct IDxcCompiler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Compile(IDxcBlob *source, LPCWSTR sourceName, LPCWSTR entryPoint, LPCWSTR targetProfile,
                                              LPCWSTR *arguments, UINT32 argumentCount, const DxcDefine *defines, UINT32 defineCount,
                                              IDxcIncludeHandler *includeHandler, IDxcOperationResult **result) = 0;
    virtual HRESULT STDMETHODCALLTYPE Preprocess(IDxcBlob *source, LPCWSTR sourceName, LPCWSTR *arguments, UINT32 argumentCount,
                                                 const DxcDefine *defines, UINT32 defineCount, IDxcIncludeHandler *includeHandler,
                                                 IDxcOperationResult **result) = 0;
    virtual HRESULT STDMETHODCALLTYPE Disassemble(IDxcBlob *source, IDxcBlobEncoding **disassembly) = 0;
};

struct IDxcLinker : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RegisterLibrary(LPCWSTR libraryName, IDxcBlob *library) = 0;
    virtual HRESULT STDMETHODCALLTYPE Link(LPCWSTR entryName, LPCWSTR targetProfile, const LPCWSTR *libraryNames, UINT32 libraryCount,
                                           const LPCWSTR *arguments, UINT32 argumentCount, IDxcOperationResult **result) = 0;
};

// CreateBlobFromBlob is not called, but it must stay first so that CreateBlobFromPinned keeps slot
// 4.
struct IDxcUtils : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateBlobFromBlob(IDxcBlob *blob, UINT32 offset, UINT32 length, IDxcBlob **result) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBlobFromPinned(LPCVOID data, UINT32 size, UINT32 codePage, IDxcBlobEncoding **blob) = 0;
};

using DxcCreateInstanceProc = HRESULT(WINAPI *)(REFCLSID classId, REFIID interfaceId, LPVOID *object);

// The CLSIDs name the class to create and the IIDs the interface to return. They must match the
// library's values exactly, or DxcCreateInstance fails.
constexpr GUID CLSID_DxcCompiler = {0x73e22d93, 0xe6ce, 0x47f3, {0xb5, 0xbf, 0xf0, 0x66, 0x4f, 0x39, 0xc1, 0xb0}};
constexpr GUID CLSID_DxcLinker = {0xef6a8087, 0xb0ea, 0x4d56, {0x9e, 0x45, 0xd0, 0x7e, 0x1a, 0x8b, 0x78, 0x06}};
constexpr GUID CLSID_DxcUtils = {0x6245d6af, 0x66e0, 0x48fd, {0x80, 0xb4, 0x4d, 0x27, 0x17, 0x96, 0x74, 0x8c}};
constexpr GUID IID_IDxcCompiler = {0x8c210bf3, 0x011f, 0x4422, {0x8d, 0x70, 0x6f, 0x9a, 0xcb, 0x8d, 0xb6, 0x17}};
constexpr GUID IID_IDxcLinker = {0xf1b5be2a, 0x62dd, 0x4327, {0xa1, 0xc2, 0x42, 0xac, 0x1e, 0x1e, 0x78, 0xe6}};
constexpr GUID IID_IDxcUtils = {0x4605c4cb, 0x2019, 0x492a, {0xad, 0xa4, 0x65, 0xf2, 0x0b, 0xb7, 0xd6, 0x7f}};

} // namespace dxc

namespace {

// A DXC blob; destroying it releases the blob.
class DxcBlob final : public ShaderBlob {
public:
    // Takes over the caller's reference without adding one, so the caller must not release the
    // blob afterwards. The pointer must not be null, because the destructor and accessors use it
    // unchecked.
    explicit DxcBlob(dxc::IDxcBlob *blob) : blob_(blob) {}
    // Release runs code inside dxcompiler.dll, so the library must still be loaded when a blob is
    // destroyed.
    ~DxcBlob() override { blob_->Release(); }
    const void *data() const override { return blob_->GetBufferPointer(); }
    size_t size() const override { return blob_->GetBufferSize(); }
    dxc::IDxcBlob *get() const { return blob_; }

private:
    dxc::IDxcBlob *blob_;
};

// Caller memory handed to DXC as a blob pinned by the DXC utilities.
class DxcPinnedBlob final : public ShaderBlob {
public:
    DxcPinnedBlob(dxc::IDxcBlobEncoding *blob, const void *data, size_t size) : blob_(blob), data_(data), size_(size) {}
    ~DxcPinnedBlob() override { blob_->Release(); }
    // Answers from the stored pointer and size without asking DXC. The object owns only the DXC
    // wrapper, and the memory stays the caller's.
    const void *data() const override { return data_; }
    size_t size() const override { return size_; }
    dxc::IDxcBlob *get() const { return blob_; }

private:
    dxc::IDxcBlobEncoding *blob_;
    const void *data_;
    size_t size_;
};

// The two wrapper classes share no DXC base, so each is tried in turn. A null pointer or another
// kind of blob gives null, which linkLocked() reports as an invalid argument.
dxc::IDxcBlob *dxcBlobOf(const ShaderBlob *blob) {
    if (const auto *owned = dynamic_cast<const DxcBlob *>(blob)) {
        return owned->get();
    }
    if (const auto *pinned = dynamic_cast<const DxcPinnedBlob *>(blob)) {
        return pinned->get();
    }
    return nullptr;
}

// The operation's failure as the caller's error text.
ShaderCompileStatus checkResult(dxc::IDxcOperationResult *result) {
    // Starting from a failure code means that a GetStatus call which writes nothing is not
    // mistaken for success.
    HRESULT status = E_FAIL;
    if (SUCCEEDED(result->GetStatus(&status)) && SUCCEEDED(status)) {
        return {true, {}};
    }
    dxc::IDxcBlobEncoding *errors = nullptr;
    if (FAILED(result->GetErrorBuffer(&errors)) || errors == nullptr) {
        return {false, "Failed to get shader compiler error"};
    }
    // The text is copied before the release, because the buffer belongs to the error blob.
    std::string text(static_cast<const char *>(errors->GetBufferPointer()), errors->GetBufferSize());
    errors->Release();
    // The buffer may carry its own terminator inside its size.
    text.resize(std::strlen(text.c_str()));
    return {false, "Shader compilation error: " + text};
}

} // namespace

// The interface pointers stay null until their creation succeeds, and both valid() and the
// destructor rely on that.
struct ShaderCompiler::Backend {
    platform::DynamicLibrary library;
    dxc::DxcCreateInstanceProc createInstance = nullptr;
    dxc::IDxcCompiler *dxcCompiler = nullptr;
    dxc::IDxcUtils *dxcUtils = nullptr;
};

// Reports failures on standard error and returns early instead of throwing. The object is then
// still usable, but valid() is false and each operation fails.
ShaderCompiler::ShaderCompiler(const std::filesystem::path &libraryFolder) : backend(std::make_unique<Backend>()) {
    const std::filesystem::path folder = libraryFolder.empty() ? platform::executable_folder() : libraryFolder;
    if (!backend->library.open_file(folder / "dxcompiler.dll")) {
        fprintf(stderr, "Unable to load dxcompiler.dll: %s\n", backend->library.error().c_str());
        return;
    }
    backend->createInstance = reinterpret_cast<dxc::DxcCreateInstanceProc>(backend->library.symbol("DxcCreateInstance"));
    if (backend->createInstance == nullptr) {
        fprintf(stderr, "dxcompiler.dll has no DxcCreateInstance.\n");
        return;
    }
    HRESULT res = backend->createInstance(dxc::CLSID_DxcCompiler, dxc::IID_IDxcCompiler, reinterpret_cast<void **>(&backend->dxcCompiler));
    if (FAILED(res)) {
        fprintf(stderr, "DxcCreateInstance(DxcCompiler) failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        // Set back to null in case the failed call wrote something there, since the destructor
        // releases any pointer that is not null.
        backend->dxcCompiler = nullptr;
        return;
    }
    res = backend->createInstance(dxc::CLSID_DxcUtils, dxc::IID_IDxcUtils, reinterpret_cast<void **>(&backend->dxcUtils));
    if (FAILED(res)) {
        fprintf(stderr, "DxcCreateInstance(DxcUtils) failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        // The compiler made just before is kept and released by the destructor, but valid() is
        // false without the utilities.
        backend->dxcUtils = nullptr;
    }
}

// The interfaces are released in the body, while the library is still held. The backend member,
// and the library with it, is destroyed only after the body ends.
ShaderCompiler::~ShaderCompiler() {
    if (backend->dxcCompiler != nullptr) {
        backend->dxcCompiler->Release();
    }
    if (backend->dxcUtils != nullptr) {
        backend->dxcUtils->Release();
    }
}

bool ShaderCompiler::valid() const { return backend->dxcCompiler != nullptr && backend->dxcUtils != nullptr; }

// Takes no lock itself. The checks come first so that a failed call leaves `out` untouched and has
// nothing to release.
ShaderCompileStatus ShaderCompiler::compileLocked(const std::string &source, const std::wstring &entry, const std::wstring &profile,
                                                  kiln::RenderShaderFormat format, std::unique_ptr<ShaderBlob> &out) {
    if (!valid()) {
        return {false, "The shader compiler could not be created."};
    }
    if (format != kiln::RenderShaderFormat::DXIL && format != kiln::RenderShaderFormat::SPIRV) {
        return {false, "Unknown shader format " + std::to_string(static_cast<uint32_t>(format)) + "."};
    }
    dxc::IDxcBlobEncoding *sourceBlob = nullptr;
    // Pins the source text without copying it, so `source` must stay unchanged until the blob is
    // released at the end.
    HRESULT res = backend->dxcUtils->CreateBlobFromPinned(source.data(), static_cast<UINT32>(source.size()), 0, &sourceBlob);
    if (FAILED(res)) {
        // The longest text is 46 fixed characters, 8 hex digits, the full stop and newline, and
        // the terminator: 57 bytes, which fits in 96.
        char message[96];
        snprintf(message, sizeof(message), "CreateBlobFromPinned failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        fputs(message, stderr);
        return {false, message};
    }

    const std::vector<std::wstring> arguments = shaderCompileArguments(profile, format);
    // These pointers refer to the strings in `arguments`, so that vector must stay alive and
    // unchanged until Compile returns.
    std::vector<LPCWSTR> argumentPointers;
    for (const std::wstring &argument : arguments) {
        argumentPointers.push_back(argument.c_str());
    }
    dxc::IDxcOperationResult *result = nullptr;
    // No include handler is given, so the source must arrive with its includes already resolved.
    res = backend->dxcCompiler->Compile(sourceBlob, L"", entry.c_str(), profile.c_str(), argumentPointers.data(),
                                        static_cast<UINT32>(argumentPointers.size()), nullptr, 0, nullptr, &result);
    ShaderCompileStatus status;
    // This covers a call that could not run at all. Errors in the shader itself come back through
    // a result object and are read by checkResult().
    if (FAILED(res) || result == nullptr) {
        status = {false, "Failed to get shader compiler error"};
    }
    else {
        status = checkResult(result);
        dxc::IDxcBlob *compiled = nullptr;
        if (status.success) {
            if (SUCCEEDED(result->GetResult(&compiled)) && compiled != nullptr) {
                // GetResult returns a reference of its own, which the wrapper takes over, so the
                // code stays valid after the result is released below.
                out = std::make_unique<DxcBlob>(compiled);
            }
            else {
                // Turns a reported success without code into a failure, so a successful status
                // means that `out` was written.
                status = {false, "Failed to get shader compiler error"};
            }
        }
        result->Release();
    }
    sourceBlob->Release();
    return status;
}

// Works only on blobs made by this file's two wrappers. On the failing paths `out` is left alone.
ShaderCompileStatus ShaderCompiler::linkLocked(const std::wstring &entry, const std::wstring &profile, const ShaderBlob *const *libraries,
                                               const std::wstring *names, uint32_t count, std::unique_ptr<ShaderBlob> &out) {
    if (!valid()) {
        return {false, "The shader compiler could not be created."};
    }
    dxc::IDxcLinker *linker = nullptr;
    // Registered libraries belong to the linker object, so a fresh one for each call lets the same
    // names be used again in a later link. The function pointer is set here, because valid()
    // requires a compiler that was created through it.
    HRESULT res = backend->createInstance(dxc::CLSID_DxcLinker, dxc::IID_IDxcLinker, reinterpret_cast<void **>(&linker));
    if (FAILED(res) || linker == nullptr) {
        char message[96];
        snprintf(message, sizeof(message), "DxcCreateInstance(DxcLinker) failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        fputs(message, stderr);
        return {false, message};
    }
    std::vector<LPCWSTR> namePointers;
    for (uint32_t i = 0; i < count; i++) {
        dxc::IDxcBlob *blob = dxcBlobOf(libraries[i]);
        // A blob that DXC does not know is turned into E_INVALIDARG, so it takes the same path as
        // a refused registration and the message shows 0x80070057.
        res = blob != nullptr ? linker->RegisterLibrary(names[i].c_str(), blob) : E_INVALIDARG;
        if (FAILED(res)) {
            char message[96];
            snprintf(message, sizeof(message), "RegisterLibrary failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
            fputs(message, stderr);
            // The linker must be released on this early return too, since the release at the end
            // is not reached.
            linker->Release();
            return {false, message};
        }
        // Points into the caller's `names`, which must stay unchanged until Link returns. The
        // pointers keep the order in which the libraries were registered.
        namePointers.push_back(names[i].c_str());
    }
    dxc::IDxcOperationResult *result = nullptr;
    res = linker->Link(entry.c_str(), profile.c_str(), namePointers.data(), count, nullptr, 0, &result);
    ShaderCompileStatus status;
    if (FAILED(res) || result == nullptr) {
        status = {false, "Failed to get shader compiler error"};
    }
    else {
        status = checkResult(result);
        dxc::IDxcBlob *linked = nullptr;
        if (status.success) {
            if (SUCCEEDED(result->GetResult(&linked)) && linked != nullptr) {
                out = std::make_unique<DxcBlob>(linked);
            }
            else {
                status = {false, "Failed to get shader compiler error"};
            }
        }
        result->Release();
    }
    // Released after the result, on success and on failure alike. The linked code has its own
    // reference and does not need the linker.
    linker->Release();
    return status;
}

// Returns null when the compiler is invalid or pinning fails. There is no status to carry the
// reason, so the caller must test the pointer, and the error code goes to standard error.
std::unique_ptr<ShaderBlob> ShaderCompiler::wrapPinnedLocked(const void *data, size_t size) {
    if (!valid()) {
        return nullptr;
    }
    dxc::IDxcBlobEncoding *blob = nullptr;
    const HRESULT res = backend->dxcUtils->CreateBlobFromPinned(data, static_cast<UINT32>(size), 0, &blob);
    if (FAILED(res)) {
        fprintf(stderr, "CreateBlobFromPinned failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        return nullptr;
    }
    return std::make_unique<DxcPinnedBlob>(blob, data, size);
}

} // namespace Tessera
