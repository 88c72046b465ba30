// Raster pixel entry: the uber shaders and the specialised modules, with the flat colour as a
// flat-interpolated input (FLAT_COLOR) or taken from the smooth one; the second output's alpha
// is the blend factor of the dual-source blend.
#include "raster_params.hlsli"

void PSMain(in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD, in float4 vertexSmoothColor : COLOR0
#ifdef FLAT_COLOR
            , nointerpolation in float4 vertexFlatColor : COLOR1
#endif
            , in bool frontFacing : SV_IsFrontFace, out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {
#ifndef FLAT_COLOR
    float4 vertexFlatColor = vertexSmoothColor;
#endif
    float4 resultColor;
    float4 resultAlpha;
#ifdef SPECIALIZED
    const bool ubershader = false;
#else
    const bool ubershader = true;
#endif
    const RenderParams rp = getRenderParams();
    // The uber pipelines cull nothing: a draw that culls front faces (outside copy mode) drops
    // them here, as a specialised pipeline's culling does.
    if (ubershader && frontFacing && flagSet(rp, FLAG_CULL_FRONT) && cycleTypeOf(rp) != 2u) discard;
    if (!RasterPS(rp, vertexPosition, vertexUV, vertexSmoothColor, vertexFlatColor, ubershader, resultColor, resultAlpha)) discard;
    pixelColor = resultColor;
    pixelAlpha = resultAlpha;
}
