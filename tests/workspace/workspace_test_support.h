#pragma once

// Waiting for the controller's workers without an event loop: pump until the
// controller is idle (or a condition holds), as its 30 ms timer would.

#include "workspace/controller.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>

namespace quenlith::testing {

// The controller's pump timer needs an application object (an event
// dispatcher on the main thread), though the tests pump by hand.
inline const bool kCoreApplication = [] {
    static int argc = 1;
    static char name[] = "workspace_core_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    return true;
}();

inline bool PumpUntil(TLibraryController& controller, const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        controller.Pump();
        if (done()) return true;
        QThread::msleep(2);
    }
    return false;
}

inline bool PumpIdle(TLibraryController& controller, int timeoutMs = 10000) {
    return PumpUntil(controller, [&controller] { return !controller.Busy(); }, timeoutMs);
}

}  // namespace quenlith::testing
