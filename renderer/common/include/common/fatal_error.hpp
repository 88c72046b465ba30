// The renderer's one way out when it cannot go on (allocation failure on the display-list
// thread): a process-wide handler that the host may set; the default prints and ends the process.
#pragma once

namespace Tessera {

using FatalErrorHandler = void (*)(const char* message);

void SetFatalErrorHandler(FatalErrorHandler handler);
[[noreturn]] void FatalError(const char* message);

} // namespace Tessera
