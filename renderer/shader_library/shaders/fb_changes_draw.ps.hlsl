// Draws the decoded framebuffer changes where the mask is set; DEPTH writes the depth.
#include "n64.hlsli"

struct FbChangesDrawCommonCB {
    uint2 Resolution;
};
PUSH_CONSTANTS(FbChangesDrawCommonCB);
BINDING(1, 0, Texture2D<float4> gColor : register(t1, space0));
BINDING(2, 0, Texture2D<float> gDepth : register(t2, space0));
BINDING(3, 0, Texture2D<uint> gBoolean : register(t3, space0));

#ifdef DEPTH
float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0, out float depth : SV_Depth) : SV_Target {
#else
float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
#endif
    int2 texel = int2(min(floor(uv * float2(gConstants.Resolution)), float2(gConstants.Resolution) - 1.0));
    if (gBoolean.Load(int3(texel, 0)) == 0) discard;
#ifdef DEPTH
    depth = gDepth.Load(int3(texel, 0));
    return float4(0, 0, 0, 1);
#else
    return gColor.Load(int3(texel, 0));
#endif
}
