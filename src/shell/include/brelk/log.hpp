// Log files in <data folder>/logs with rotation, and capture of the standard streams into them.
#pragma once
#include <filesystem>

namespace brelk::log {

// Rotates brelk.log -> brelk.1.log -> brelk.2.log, opens brelk.log and captures both streams.
void init(const std::filesystem::path& data_folder, bool console);
// Waits until the pumps have written what the streams hold.
void flush();
std::filesystem::path folder();

} // namespace brelk::log
