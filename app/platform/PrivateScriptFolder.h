#pragma once

// The folder where command scripts for terminals are written: "$XDG_RUNTIME_DIR/tandril",
// else a fresh folder made once per process under the temporary folder. Either is ours alone
// (mode 0700, owned by us, a real folder and no link), so nobody else can plant or swap a file.

#include "platform/Subprocess.h"

#include <optional>
#include <string>

namespace tandril {

// The folder, created when missing; none when it cannot be made safe.
std::optional<std::string> privateScriptFolder(const ProcessEnvironment& environment);

} // namespace tandril
