#include "editor/editor_errors.h"

#include "editor/input_strings.h"
#include "platform/errors.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace quenlith {

namespace {

TEditorErrorHandler& Handler() {
    static TEditorErrorHandler handler;
    return handler;
}

}  // namespace

void SetEditorErrorHandler(TEditorErrorHandler handler) { Handler() = std::move(handler); }

void ReportEditorError(QWidget* source, const QString& message) {
    if (Handler()) {
        Handler()(source, message);
        return;
    }
    QMessageBox::warning(source ? source->window() : nullptr, QApplication::applicationDisplayName(), message);
}

QString ErrorMessage(const std::exception& error) {
    if (const auto* own = dynamic_cast<const EQuenlithError*>(&error)) return own->message();
    return QString::fromLocal8Bit(error.what());
}

bool RunReportingErrors(QWidget* source, const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const std::exception& error) {
        ReportEditorError(source, ErrorMessage(error));
    } catch (...) {
        ReportEditorError(source, LookupText(SMDUnexpectedError));
    }
    return false;
}

}  // namespace quenlith
