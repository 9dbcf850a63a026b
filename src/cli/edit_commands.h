#pragma once

#include "cli/command.h"

namespace quenlith::cli {

// qnl md paste FILE [--mode pmAuto|pmMarkdown|pmCode|pmPlainText]: the paste
// detection's result. Inv.args start with "paste".
int RunMdPaste(Invocation& inv);

}  // namespace quenlith::cli
