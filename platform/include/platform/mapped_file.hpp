// Read-only mapping of a whole file into memory.
#pragma once
#include <cstdint>
#include <filesystem>

namespace platform {

// The step at which mapping a file failed.
enum class MapStep { None, Open, Size, Mapping, View };

// A read-only view of a whole file. Empty until open succeeds; the view is released by close
// or the destructor.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Opens an existing file (others may still read it) and maps all of it. On failure
    // everything opened so far is closed, and failedStep/lastError say what failed and why.
    bool open(const std::filesystem::path& path);
    void close();

    const std::uint8_t* data() const { return view; }
    std::int64_t size() const { return fileSize; }
    MapStep failedStep() const { return failure; }
    // The OS error code of the failed step.
    unsigned long lastError() const { return errorCode; }

private:
    std::uintptr_t fileHandle = 0;
    std::uintptr_t mappingHandle = 0;
    const std::uint8_t* view = nullptr;
    std::int64_t fileSize = 0;
    MapStep failure = MapStep::None;
    unsigned long errorCode = 0;
};

} // namespace platform
