// Raster vertex entry: the uber shader (always with the flat colour) and the specialised
// modules with (FLAT_COLOR) or without it.
#define VERTEX_STAGE 1
#include "raster_params.hlsli"

void VSMain(in float4 iPosition : POSITION, in float2 iUV : TEXCOORD, in float4 iColor : COLOR, out float4 oPosition : SV_POSITION,
            out float2 oUV : TEXCOORD, out float4 oSmoothColor : COLOR0
#ifdef FLAT_COLOR
            , out float4 oFlatColor : COLOR1
#endif
) {
#ifndef FLAT_COLOR
    float4 oFlatColor;
#endif
    RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);
}
