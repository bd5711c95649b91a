#pragma once

namespace corvane::testing {

// Points QSettings and the runtime folder at a private temporary folder for the whole test
// process, so no test reads or writes the user's own settings. Called by both test mains
// before the application object exists.
void isolateUserFolders();

} // namespace corvane::testing
