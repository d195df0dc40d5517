#include "app/platform/template_layout.h"

#include <optional>

#include <QGroupBox>

namespace ruvelo::app {

void TemplateLayout::Add(QWidget* widget, const QRect& rect) {
    m_items.append({widget, rect, qobject_cast<QGroupBox*>(widget) != nullptr, -1});
}

int TemplateLayout::Y(int y) const {
    int added = 0;
    for (auto move = m_moves.begin(); move != m_moves.end() && move->first <= y; ++move) added += move->second;
    return m_units.Y(y) + added;
}

QRect TemplateLayout::Place(const Item& item) const {
    const QRect& r = item.rect;
    const int top = Y(r.y());
    const int height = item.isGroup ? Y(r.y() + r.height()) - top : m_units.Y(r.height());
    return {m_units.X(r.x()), top, m_units.X(r.width()), height};
}

bool TemplateLayout::AddNeededMove() {
    // The first row that needs room, so that a move there can satisfy the
    // rows after it before they are looked at.
    std::optional<std::pair<int, int>> first;  // template row, pixels
    auto need = [&](int row, int pixels) {
        if (pixels > 0 && (!first || row < first->first)) first = {row, pixels};
    };
    for (const Item& item : m_items) {
        if (item.group < 0) continue;
        const Item& group = m_items[item.group];
        const QRect inside = Place(group).marginsRemoved(group.widget->contentsMargins());
        const QRect placed = Place(item);
        need(item.rect.y(), inside.top() + m_margin - placed.top());
        need(group.rect.y() + group.rect.height(), placed.bottom() + m_margin - inside.bottom());
    }
    if (!first) return false;
    m_moves[first->first] += first->second;
    return true;
}

void TemplateLayout::Apply() {
    for (Item& item : m_items) {
        item.group = -1;
        for (int i = 0; i < m_items.size(); ++i) {
            const Item& candidate = m_items[i];
            if (!candidate.isGroup || candidate.widget == item.widget || !candidate.rect.contains(item.rect)) continue;
            if (item.group < 0 || m_items[item.group].rect.contains(candidate.rect)) item.group = i;
        }
    }
    // Each move only lowers a control against its group's top and lowers a
    // group's bottom at least as far as what it holds, so no move undoes
    // another: this ends after at most two moves a control.
    m_moves.clear();
    while (AddNeededMove()) {
    }
    for (const Item& item : m_items) item.widget->setGeometry(Place(item));
}

}  // namespace ruvelo::app
