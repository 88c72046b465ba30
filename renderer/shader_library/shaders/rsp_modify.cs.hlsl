// Vertex-modify commands applied to the processed screen positions.
#include "rsp.hlsli"

struct RSPModifyCB {
    uint modifyCount;
};
PUSH_CONSTANTS(RSPModifyCB);
BINDING(1, 0, Buffer<uint> srcModifyPos : register(t1, space0));
BINDING(2, 0, RWStructuredBuffer<float4> screenPos : register(u2, space0));

[numthreads(64, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.modifyCount) return;
    uint code = srcModifyPos[2 * id.x];
    uint value = srcModifyPos[2 * id.x + 1];
    uint v = code >> 1;
    float4 p = screenPos[v];
    if ((code & 1u) == 0) {
        p.x = float(int(value) >> 16) * 0.25;
        p.y = float(int(value << 16) >> 16) * 0.25;
    } else {
        p.z = float(value) / 65536.0;
    }
    screenPos[v] = p;
}
