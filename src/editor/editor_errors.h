#pragma once

// Where the editor's event handlers send the errors of the commands they
// run: no exception may leave a Qt event handler, so each handler catches
// and reports here. The main window installs its own handler; without one a
// message box shows the message.

#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace quenlith {

using TEditorErrorHandler = std::function<void(QWidget* source, const QString& message)>;

// Installs the handler for the whole program (empty: the message box).
void SetEditorErrorHandler(TEditorErrorHandler handler);
void ReportEditorError(QWidget* source, const QString& message);
// The message of a caught exception (a localized one where it carries one).
QString ErrorMessage(const std::exception& error);

// Runs Action and reports what it raises; True when it ran without error.
bool RunReportingErrors(QWidget* source, const std::function<void()>& action);

}  // namespace quenlith
