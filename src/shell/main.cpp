#include "shell/main_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenlith"));
    quenlith::TBrindleMainForm window;
    window.show();
    return QApplication::exec();
}
