// Does not compile: the build step must fail on it.
float4 PSMain() : SV_TARGET { return float4(1, 0, 0 }
