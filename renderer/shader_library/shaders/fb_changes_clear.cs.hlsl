// Zeroes the changed-pixel counter.
#include "n64.hlsli"

BINDING(0, 0, RWStructuredBuffer<uint> gOutputCount : register(u0, space0));

[numthreads(1, 1, 1)]
void CSMain() { gOutputCount[0] = 0; }
