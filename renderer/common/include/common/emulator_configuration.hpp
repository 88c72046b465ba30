// The two non-persistent configuration records that the application hands to the display-list
// emulation and the queue threads: emulator switches and enhancements.
#pragma once
#include <cstdint>

namespace Tessera {

struct EmulatorConfiguration {
    bool postBlendNoise = true;          // "Post Blend Noise"
    bool postBlendNoiseNegative = false; // "Post Blend Noise Negative"
    bool renderToRAM = true;             // "Render to RAM"
    bool copyWithGPU = true;             // "Copy with GPU"
};

struct EnhancementConfiguration {
    enum class PresentationMode : int32_t { Console = 0, SkipBuffering = 1, PresentEarly = 2 };

    bool reinterpretationFixULS = true;                               // "Reinterpretation Fix ULS"
    PresentationMode presentationMode = PresentationMode::SkipBuffering; // "Mode##Presentation"
    bool removeBlackBorders = true;                                   // "Remove Black Borders"
    bool fixRectLR = true;                                            // "Fix LR with Scissor"
    bool forceBranch = false;                                         // "Force Branch"
    bool fixBilerpMismatch = true;                                    // "Fix Bilerp Mismatch"
    bool framebufferFastPath = true;                                  // "Framebuffer Fast Path"
    bool scaleLOD = false;                                            // "Scale LOD"
};

} // namespace Tessera
