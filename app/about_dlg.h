// About box: the program's name, version and credits.
#pragma once

#include <QDialog>
#include <QIcon>

namespace ruvelo::app {

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(const QIcon& icon, QWidget* parent = nullptr);
};

}  // namespace ruvelo::app
