// Stand-ins for the runtime services these units call, with what the tests observe of them.
#pragma once
#include <filesystem>

namespace vesper::test {

// The folder the fake save-folder lookup answers with.
extern std::filesystem::path fake_save_folder;
// Number of serial-interface messages posted.
extern int si_messages_posted;

} // namespace vesper::test
