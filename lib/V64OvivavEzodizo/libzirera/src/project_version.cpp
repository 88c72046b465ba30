// The version of the running program, stored by the runtime's start; alone in its unit so that
// a test may bring its own.
#include "zirera/runtime_state.hpp"

namespace zirera {

Version& get_project_version() {
    static Version version;
    return version;
}

} // namespace zirera
