// Compute shader with a loop carried through a variable and a specialised trip count.
[[vk::constant_id(0)]] const uint gCount = 4;
[[vk::constant_id(1)]] const uint gUseSquare = 0;

RWStructuredBuffer<uint> gOutput : register(u0);

[numthreads(64, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    uint count = gCount;
    uint square = gUseSquare;
    uint total = 0;
    for (uint k = 0; k < count; k++) {
        total += id.x + k;
    }
    if (square != 0) {
        total *= total;
    }
    gOutput[id.x] = total;
}
