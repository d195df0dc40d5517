// Value slider: a slider that shows its position as "Name N" while the user moves it, and gives the same as its accessible value.
#pragma once

#include <QSlider>

namespace ruvelo::app {

class ValueSlider : public QSlider {
    Q_OBJECT

public:
    // The accessible name is the name in the value text.
    ValueSlider(Qt::Orientation orientation, const QString& name, QWidget* parent = nullptr);

    // "Quality 10": the name and the position.
    QString ValueText() const;

private:
    // Beside the handle, following it; only for the user's moves, not for transfers.
    void ShowValueTip();
};

}  // namespace ruvelo::app
