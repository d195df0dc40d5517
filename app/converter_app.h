// Converter application: runs the main dialog modally and then lets the process end.
#pragma once

#include "app/platform/dialog_services.h"

namespace ruvelo::app {

class CConverterApp {
public:
    // Runs the dialog to its end; false: there is no message loop of the application's own to run.
    bool InitInstance();

private:
    QtDialogServices m_services;
};

}  // namespace ruvelo::app
