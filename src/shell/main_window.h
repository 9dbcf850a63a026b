#pragma once

#include <QMainWindow>

namespace quenlith {

class TBrindleMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TBrindleMainForm(QWidget* parent = nullptr);
};

}  // namespace quenlith
