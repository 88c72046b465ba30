// The fatal-error slot and its default.
#include "common/fatal_error.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace Tessera {

namespace {
// Ends the process on a fatal error: the handler, if one is set, gets the message first, and the
// abort follows even when that handler returns.
std::atomic<FatalErrorHandler> fatalErrorHandler{nullptr};
} // namespace

void SetFatalErrorHandler(FatalErrorHandler handler) { fatalErrorHandler.store(handler); }

void FatalError(const char* message) {
    if (FatalErrorHandler handler = fatalErrorHandler.load()) handler(message);
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::abort();
}

} // namespace Tessera
