// Stand-in for the program's version while the runtime start is not part of the build.
#include "zirera/runtime_state.hpp"

namespace zirera {

Version& get_project_version() {
    static Version version{1, 0, 0, {}};
    return version;
}

} // namespace zirera
