// ruvelo: the converter dialog.
#include <QApplication>
#include <QFileInfo>

#include "converter_app.h"

namespace {

ruvelo::app::CConverterApp theApp;

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Message boxes are captioned with the program's file name.
    QApplication::setApplicationName(QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName());
    QApplication::setApplicationVersion(QStringLiteral(RUVELO_VERSION));
    theApp.InitInstance();
    return 0;
}
