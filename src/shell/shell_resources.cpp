#include "shell/shell_resources.h"

#include <QtGlobal>

#include <mutex>

static void initQuenlithResources() { Q_INIT_RESOURCE(quenlith); }

namespace quenlith {

void InitShellResources() {
    static std::once_flag once;
    std::call_once(once, initQuenlithResources);
}

}  // namespace quenlith
