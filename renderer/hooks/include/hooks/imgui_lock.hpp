// The one lock for every use of Dear ImGui in the process.
//
// ImGui keeps its current context in one process-wide pointer (the library as packaged is not
// built with a thread-local context), and the host's overlay builds its frames on the main
// thread while the renderer records them, and builds its inspector, on its own threads. So
// whoever calls into ImGui, on any thread, holds this mutex for the whole use and first makes
// its own context current (ImGui::SetCurrentContext): a holder never relies on the context the
// previous holder left current. Lock order: this mutex before any queue mutex, never after.
#pragma once
#include <mutex>

namespace Tessera {

std::mutex& GetImGuiMutex();

} // namespace Tessera
