// The renderer's one way out when it cannot go on (allocation failure on the display-list
// thread): a process-wide handler that the host may set; the default prints and ends the process.
#pragma once
#include <exception>
#include <string>

namespace Tessera {

using FatalErrorHandler = void (*)(const char* message);

void SetFatalErrorHandler(FatalErrorHandler handler);
[[noreturn]] void FatalError(const char* message);

// Runs work; an exception out of it (a failed allocation) ends the process through FatalError
// with `what` and the exception's text, so that nothing throws into the caller's thread.
template <typename Work>
void RunOrFail(const char* what, Work&& work) {
    try {
        work();
    } catch (const std::exception& exception) {
        const std::string message = std::string(what) + ": " + exception.what();
        FatalError(message.c_str());
    }
}

} // namespace Tessera
