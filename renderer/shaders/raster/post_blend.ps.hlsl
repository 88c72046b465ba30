// Post-blend dither noise: drawn over a noise-dithered draw with additive (ADD) or reverse
// subtractive blending, the target's alpha kept. ADD adds the frame's noise, SUB subtracts the
// next frame's noise, so that the two together centre on zero; SUB_NEGATIVE subtracts the
// frame's noise alone.
#include "raster.hlsli"

// The inputs match the raster vertex shader's outputs, which the pipeline shares.
void PSMain(in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD, in float4 vertexSmoothColor : COLOR0,
            nointerpolation in float4 vertexFlatColor : COLOR1, out float4 pixelColor : SV_TARGET0) {
    // Reading the inputs keeps them in the interface; a vertex gone NaN gets no noise.
    if (vertexUV.x != vertexUV.x || any(vertexSmoothColor != vertexSmoothColor) || any(vertexFlatColor != vertexFlatColor)) discard;
    uint2 pixel = uint2(floor(vertexPosition.xy / FbParams.resolutionScale));
#ifdef SUB
    uint frame = FrParams.frameCount + 1u;
#else
    uint frame = FrParams.frameCount;
#endif
    float noise = float(pixelNoise(pixel, frame) >> 5) * FrParams.ditherNoiseStrength / 255.0;
    pixelColor = float4(noise, noise, noise, 0.0);
}
