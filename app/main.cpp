// ruvelo: the converter dialog.
#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

#include "app/converter_app.h"

namespace {

ruvelo::app::CConverterApp theApp;

constexpr const char* kHelp = R"(Usage: ruvelo [PICTURE]

Open the converter dialog, which turns a GIF, BMP, JPEG or PNG picture
into an XQI file. The dialog shows the picture as the encoder will see it,
lets you choose the quality (the quantiser, 2 to 62), the brightness (0 to
10) and a palette file, and Generate writes NAME.xqi beside the picture:
the same bytes 'ruvelo-cli convert' writes for the same settings. An XQI
file can be opened too, to look at what it holds.

With PICTURE (a GIF, BMP, JPEG, PNG or XQI file) the dialog opens with it
loaded, as a file manager's "Open with" does.

Options:
  -h, --help     show this help
      --version  show the version

Examples:
  ruvelo
      opens the dialog empty; Open picture (Ctrl+O) chooses a picture
  ruvelo holiday.jpg
      opens the dialog with holiday.jpg loaded
)";

// --help and --version are answered before Qt starts, so they need no display.
bool AnswersOption(const char* argument) {
    if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
        std::fputs(kHelp, stdout);
        return true;
    }
    if (std::strcmp(argument, "--version") == 0) {
        std::printf("ruvelo %s\n", RUVELO_VERSION);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && AnswersOption(argv[1])) return 0;
    QApplication application(argc, argv);
    // Message boxes are captioned with the program's file name.
    QApplication::setApplicationName(QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName());
    QApplication::setApplicationVersion(QStringLiteral(RUVELO_VERSION));
    // Lets a Wayland compositor match the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ruvelo.Ruvelo"));
    theApp.InitInstance();
    return 0;
}
