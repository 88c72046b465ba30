// The two configuration records that are not stored in a file: the emulator's switches and the
// enhancements, set by the host and the inspector and copied to the queue threads.
#pragma once
#include <cstdint>

namespace Tessera {

struct EmulatorConfiguration {
    bool postBlendNoise = true;           // dither: add post-blend noise
    bool postBlendNoiseNegative = false;  // dither: negative post-blend noise (the host sets it)
    bool renderToRAM = true;              // write rendered framebuffers back to RDRAM
    bool copyWithGPU = true;              // framebuffer copies are made on the GPU
};

struct EnhancementConfiguration {
    enum class PresentationMode : int32_t { Console, SkipBuffering, PresentEarly };

    bool reinterpretationFixULS = true;
    PresentationMode presentationMode = PresentationMode::SkipBuffering;
    bool removeBlackBorders = true;
    bool fixRectLR = true;
    bool forceBranch = false;
    bool fixBilerpMismatch = true;
    bool framebufferFastPath = true;
    bool scaleLOD = false;
};

} // namespace Tessera
