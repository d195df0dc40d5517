/*
 * Copies one value between a control and a variable, in the direction the transfer's flag gives.
 */
#include "app/platform/data_exchange.h"

#include <QSignalBlocker>

namespace ruvelo::app {

void DDX_Text(const DataExchange& dx, QLineEdit* control, QString& value) {
    if (dx.saveAndValidate) {
        value = control->text();
    } else {
        control->setText(value);
    }
}

void DDX_Slider(const DataExchange& dx, QSlider* control, int& value) {
    if (dx.saveAndValidate) {
        value = control->value();
    } else {
        // Holds back valueChanged until this branch ends, when the blocker is destroyed.
        const QSignalBlocker quiet(control);
        control->setValue(value);
    }
}

}  // namespace ruvelo::app
