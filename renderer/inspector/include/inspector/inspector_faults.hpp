// A seam for tests: makes one step of the next renderer-backend start fail as the GPU would.
#pragma once

namespace Tessera::InspectorFaults {

enum class Step { None, RenderPass, DescriptorPool, DescriptorSet, BackendStart, FontUpload };

// The next start that reaches `step` fails there; the request is then used up.
void failNext(Step step);
// True once for the step that was asked to fail.
bool take(Step step);

} // namespace Tessera::InspectorFaults
