// The version of the running program: set by the runtime's start, read by the configuration
// files. A unit of its own, so that the units that read it do not pull in the start.
#include "zirera/runtime_state.hpp"

namespace zirera {

Version& get_project_version() {
    static Version project_version;
    return project_version;
}

} // namespace zirera
