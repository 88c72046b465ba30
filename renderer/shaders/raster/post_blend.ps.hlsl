// Post-blend dither noise: drawn over a noise-dithered draw with additive (ADD) or reverse
// subtractive blending, the target's alpha kept. ADD adds the frame's noise, SUB subtracts the
// next frame's noise, so that the two together centre on zero; SUB_NEGATIVE subtracts the
// frame's noise alone.
#include "raster.hlsli"

void PSMain(in float4 vertexPosition : SV_POSITION, out float4 pixelColor : SV_TARGET0) {
    uint2 pixel = uint2(floor(vertexPosition.xy / FbParams.resolutionScale));
#ifdef SUB
    uint frame = FrParams.frameCount + 1u;
#else
    uint frame = FrParams.frameCount;
#endif
    float noise = float(pixelNoise(pixel, frame) >> 5) * FrParams.ditherNoiseStrength / 255.0;
    pixelColor = float4(noise, noise, noise, 0.0);
}
