// Value slider: a slider that shows its position as "Name N" when the user moves it, and gives the same as its accessible value.
#pragma once

#include <QLabel>
#include <QSlider>
#include <QTimer>

namespace ruvelo::app {

class ValueSlider : public QSlider {
    Q_OBJECT

public:
    // The accessible name is the name in the value text.
    ValueSlider(Qt::Orientation orientation, const QString& name, QWidget* parent = nullptr);

    // "Quality 10": the name and the position.
    QString ValueText() const;

    // The tip beside the handle that shows the value text after a move by
    // the user (keys, page clicks, the wheel, drags), not after transfers.
    const QLabel* ValueTip() const { return m_valueTip; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void ShowValueTip();
    void HideValueTipUnlessHeld();

    // A tool tip would close as the mouse button or key is let go, before
    // a page click's value could be read: this one stays a while after.
    QLabel* m_valueTip;
    QTimer m_tipTimer;
};

}  // namespace ruvelo::app
