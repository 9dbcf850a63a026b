#include "shell/main_window.h"

namespace quenlith {

TBrindleMainForm::TBrindleMainForm(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Quenlith"));
    resize(1100, 720);
}

}  // namespace quenlith
