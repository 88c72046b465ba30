// libFuzzer target: parse any input and specialise what parses; every produced module of a
// valid input must validate, and nothing may crash or read out of bounds.
#include "shaders/spirv_specializer.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string validatorPath;
std::string scratchFile;

bool validates(const void *data, size_t size) {
    FILE *file = fopen(scratchFile.c_str(), "wb");
    if (file == nullptr) {
        return true;
    }
    fwrite(data, 1, size, file);
    fclose(file);
    const std::string command = validatorPath + " " + scratchFile + " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *validator = std::getenv("SPIRV_VAL");
    validatorPath = validator != nullptr ? validator : "spirv-val";
    scratchFile = "/tmp/tessera-spirv-fuzz-" + std::to_string(getpid()) + ".spv";
    std::atexit([] { std::remove(scratchFile.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The parser reads words: give it an aligned copy, exactly as long as the input.
    std::vector<uint32_t> words((size + 3) / 4);
    if (size > 0) {
        std::memcpy(words.data(), data, size);
    }
    Tessera::SpirvSpecializer specializer;
    std::vector<uint32_t> exact(words.begin(), words.end());
    if (!specializer.parse(exact.data(), size)) {
        return 0;
    }
    // Only modules spirv-val accepts are held to producing valid output.
    const bool inputValid = validates(data, size - size % 4);
    const Tessera::SpecConstant constants[] = {{0, {1}}, {1, {0}}, {2, {3}}, {3, {0xFFFFFFFFu}}, {4, {2}}};
    for (bool optimize : {false, true}) {
        std::vector<uint8_t> output;
        if (specializer.specialize(constants, 5, output, optimize) && inputValid && !validates(output.data(), output.size())) {
            fprintf(stderr, "specialised module of a valid input does not validate (optimize %d)\n", optimize ? 1 : 0);
            abort();
        }
    }
    return 0;
}
