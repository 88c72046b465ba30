// Keeps or hides a group of triangles by whether one vertex lies in front of the background
// depth; MULTISAMPLE reads the first sample of a multisampled depth.
#include "rsp.hlsli"

struct RSPVertexTestZCB {
    float2 resolutionScale;
    uint vertexIndex;
    uint srcIndexStart;
    uint dstIndexStart;
    uint indexCount;
};
PUSH_CONSTANTS(RSPVertexTestZCB);
BINDING(1, 0, StructuredBuffer<float4> screenPos : register(t1, space0));
BINDING(2, 0, StructuredBuffer<uint> srcFaceIndices : register(t2, space0));
BINDING(3, 0, RWStructuredBuffer<uint> dstFaceIndices : register(u3, space0));
#ifdef MULTISAMPLE
BINDING(2, 1, Texture2DMS<float> gBackgroundDepth : register(t2, space1));
#else
BINDING(2, 1, Texture2D<float> gBackgroundDepth : register(t2, space1));
#endif

[numthreads(1, 1, 1)]
void CSMain() {
    float4 q = screenPos[gConstants.vertexIndex];
    int2 pixel = int2(floor(q.xy * gConstants.resolutionScale));
    uint width, height;
#ifdef MULTISAMPLE
    uint samples;
    gBackgroundDepth.GetDimensions(width, height, samples);
#else
    uint levels;
    gBackgroundDepth.GetDimensions(0, width, height, levels);
#endif
    bool visible = false;
    if (all(pixel >= int2(0, 0)) && pixel.x < int(width) && pixel.y < int(height)) {
#ifdef MULTISAMPLE
        float background = gBackgroundDepth.Load(pixel, 0);
#else
        float background = gBackgroundDepth.Load(int3(pixel, 0));
#endif
        visible = q.z <= background;
    }
    for (uint k = 0; k < gConstants.indexCount; k++) {
        dstFaceIndices[gConstants.dstIndexStart + k] = visible ? srcFaceIndices[gConstants.srcIndexStart + k] : 0u;
    }
}
