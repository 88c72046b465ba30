// The push constants of the framebuffer uploads and writes.
#ifndef FB_COMMON_HLSLI
#define FB_COMMON_HLSLI
#include "n64.hlsli"

struct FbCommonCB {
    uint2 offset;
    uint2 resolution;
    uint fmt;
    uint siz;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint usesHDR;
};
PUSH_CONSTANTS(FbCommonCB);
#endif
