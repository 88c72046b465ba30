// Does nothing: dispatched only to keep the GPU awake.
[numthreads(1, 1, 1)]
void CSMain() {}
