#include "app/converter_app.h"

#include "app/converter_dlg.h"

#include <QCoreApplication>

namespace ruvelo::app {

bool CConverterApp::InitInstance() {
    CConverterDlg dialog(m_services);
    // A picture named on the command line, as "Open with" gives it, is opened at once.
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1) QMetaObject::invokeMethod(&dialog, [&] { dialog.LoadPicture(arguments[1]); }, Qt::QueuedConnection);
    dialog.exec();
    return false;
}

}  // namespace ruvelo::app
