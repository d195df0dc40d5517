// Data exchange: moves values between a dialog's controls and its members, without validation.
#pragma once

#include <QLineEdit>
#include <QSlider>
#include <QString>

namespace ruvelo::app {

// One transfer: to the members (saveAndValidate) or to the controls.
struct DataExchange {
    bool saveAndValidate;
};

void DDX_Text(const DataExchange& dx, QLineEdit* control, QString& value);

// Writing a position does not count as the user moving the slider, so it
// raises no change notification.
void DDX_Slider(const DataExchange& dx, QSlider* control, int& value);

}  // namespace ruvelo::app
