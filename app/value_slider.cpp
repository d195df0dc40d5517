#include "app/value_slider.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

namespace ruvelo::app {
namespace {

// How long the value stays after the last move: long enough to read it.
constexpr int kValueTipTime = 2000;  // ms

// Qt's own slider interface gives the bare number as the value text.
class ValueSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ValueSliderAccessible(ValueSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Value ? Slider()->ValueText() : QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QVariant currentValue() const override { return Slider()->value(); }
    void setCurrentValue(const QVariant& value) override { Slider()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return Slider()->maximum(); }
    QVariant minimumValue() const override { return Slider()->minimum(); }
    QVariant minimumStepSize() const override { return Slider()->singleStep(); }

private:
    ValueSlider* Slider() const { return static_cast<ValueSlider*>(widget()); }
};

QAccessibleInterface* AccessibleFor(const QString&, QObject* object) {
    if (auto* slider = qobject_cast<ValueSlider*>(object)) return new ValueSliderAccessible(slider);
    return nullptr;
}

}  // namespace

ValueSlider::ValueSlider(Qt::Orientation orientation, const QString& name, QWidget* parent)
    : QSlider(orientation, parent), m_valueTip(new QLabel(this, Qt::ToolTip)) {
    static const bool installed = (QAccessible::installFactory(AccessibleFor), true);
    (void)installed;
    setAccessibleName(name);
    m_valueTip->setForegroundRole(QPalette::ToolTipText);
    m_valueTip->setBackgroundRole(QPalette::ToolTipBase);
    m_valueTip->setPalette(QToolTip::palette());
    m_valueTip->setAutoFillBackground(true);
    m_valueTip->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_valueTip->setMargin(2);
    m_tipTimer.setSingleShot(true);
    m_tipTimer.setInterval(kValueTipTime);
    connect(&m_tipTimer, &QTimer::timeout, this, &ValueSlider::HideValueTipUnlessHeld);
    // Keys, page clicks, the wheel and drags trigger actions; setValue does not.
    connect(this, &QAbstractSlider::actionTriggered, this, &ValueSlider::ShowValueTip);
}

QString ValueSlider::ValueText() const { return QStringLiteral("%1 %2").arg(accessibleName()).arg(sliderPosition()); }

void ValueSlider::ShowValueTip() {
    // The action has moved the handle but not yet the value.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    m_valueTip->setText(ValueText());
    m_valueTip->adjustSize();
    // Below and right of the handle, as a tool tip sits by the pointer;
    // above or left of it where the screen ends.
    const QRect onScreen(mapToGlobal(handle.topLeft()), handle.size());
    QRect place(onScreen.bottomRight() + QPoint(3, 3), m_valueTip->size());
    if (const QScreen* where = screen()) {
        const QRect room = where->availableGeometry();
        if (place.right() > room.right()) place.moveRight(onScreen.left() - 3);
        if (place.bottom() > room.bottom()) place.moveBottom(onScreen.top() - 3);
    }
    m_valueTip->move(place.topLeft());
    m_valueTip->show();
    m_tipTimer.start();
}

// While the handle is dragged the value keeps changing under the pointer.
void ValueSlider::HideValueTipUnlessHeld() {
    if (isSliderDown()) {
        m_tipTimer.start();
        return;
    }
    m_valueTip->hide();
}

void ValueSlider::hideEvent(QHideEvent* event) {
    m_tipTimer.stop();
    m_valueTip->hide();
    QSlider::hideEvent(event);
}

}  // namespace ruvelo::app
