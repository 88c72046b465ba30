// Downsampling of a render target by the mean of boxes of texels.
#include "n64.hlsli"

struct BoxFilterCB {
    int2 Resolution;
    int2 ResolutionScale;
    int2 Misalignment;
};
PUSH_CONSTANTS(BoxFilterCB);
BINDING(1, 0, Texture2D<float4> gInput : register(t1, space0));
BINDING(2, 0, RWTexture2D<float4> gOutput : register(u2, space0));

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    int2 scale = max(gConstants.ResolutionScale, int2(1, 1));
    int2 size = max(gConstants.Resolution / scale, int2(1, 1));
    if (any(int2(id.xy) >= size)) return;
    int2 origin = int2(id.xy) * scale - int2(gConstants.Misalignment.x, 0);
    int2 last = max(gConstants.Resolution - 1, int2(0, 0));
    float4 sum = float4(0, 0, 0, 0);
    for (int y = 0; y < scale.y; y++) {
        for (int x = 0; x < scale.x; x++) {
            sum += gInput.Load(int3(clamp(origin + int2(x, y), int2(0, 0), last), 0));
        }
    }
    gOutput[id.xy] = sum / float(scale.x * scale.y);
}
