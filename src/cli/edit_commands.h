#pragma once

#include "cli/command.h"

namespace quenlith {
class TMDSession;
}

namespace quenlith::cli {

// Runs the operations of an OPSFILE text (the operations of qnl edit) on
// Session and answers one result per operation line. A malformed script is
// a usage error.
Json RunSessionScript(TMDSession& session, const QString& script);

// qnl md paste FILE [--mode pmAuto|pmMarkdown|pmCode|pmPlainText]: the paste
// detection's result. Inv.args start with "paste".
int RunMdPaste(Invocation& inv);

}  // namespace quenlith::cli
