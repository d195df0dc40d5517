// Template layout: controls placed from their template rectangles in dialog units, moved down where a style's group frames need more room than the template left.
#pragma once

#include <QList>
#include <QRect>
#include <QWidget>
#include <map>

#include "app/platform/dialog_units.h"

namespace ruvelo::app {

// A template was drawn for frames whose line runs through the middle of
// the title, close to what they hold. A style may put the title above the
// line, or give the frame wider insides: then a control at its template
// place sits on the line. Apply() moves such a control down until it lies
// `margin` pixels inside its group's contents, and with it everything at
// or below its template row, so rows stay aligned across groups; a group
// grows to hold what it holds, and what lies below it moves down too.
class TemplateLayout {
public:
    TemplateLayout(const DialogUnits& units, int margin) : m_units(units), m_margin(margin) {}

    // `widget` at `rect` in dialog units. A group box holds the controls
    // whose rectangles lie inside its own; the innermost one is a
    // control's group.
    void Add(QWidget* widget, const QRect& rect);

    // Sets the geometry of every widget added.
    void Apply();

    // The pixel row that template row `y` lands on after the moves.
    int Y(int y) const;

private:
    struct Item {
        QWidget* widget;
        QRect rect;    // in dialog units
        bool isGroup;  // grows with what it holds; other controls keep their height
        int group;     // index of the innermost group holding it, or -1
    };

    QRect Place(const Item& item) const;
    // One move that a control still needs, or false when none does.
    bool AddNeededMove();

    DialogUnits m_units;
    int m_margin;
    QList<Item> m_items;
    std::map<int, int> m_moves;  // template row -> pixels added above it
};

}  // namespace ruvelo::app
