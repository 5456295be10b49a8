#pragma once
// A folder of this process's own, readable by this user only, removed with
// everything in it when the process exits: where what the toolkit, the X
// server's authorisation and the media libraries would otherwise write under
// the home folder or the temporary directory goes, when there is no cache
// path to keep it.
#include <string>

namespace engine::webkit {

// The folder, made on first use under $TMPDIR (or /tmp); "" when it cannot be.
const std::string& PrivateFolder();

}  // namespace engine::webkit
