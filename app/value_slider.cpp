#include "app/value_slider.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

namespace ruvelo::app {
namespace {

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
    : QSlider(orientation, parent) {
    static const bool installed = (QAccessible::installFactory(AccessibleFor), true);
    (void)installed;
    setAccessibleName(name);
    // Keys, page clicks, the wheel and drags trigger actions; setValue does not.
    connect(this, &QAbstractSlider::actionTriggered, this, &ValueSlider::ShowValueTip);
}

QString ValueSlider::ValueText() const { return QStringLiteral("%1 %2").arg(accessibleName()).arg(sliderPosition()); }

void ValueSlider::ShowValueTip() {
    // The action has moved the handle but not yet the value.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    QToolTip::showText(mapToGlobal(handle.bottomRight()), ValueText(), this);
}

}  // namespace ruvelo::app
