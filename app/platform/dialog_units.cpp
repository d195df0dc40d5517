/*
 * Derives two base units from a font and scales template coordinates by them in integer
 * arithmetic.
 */
#include "app/platform/dialog_units.h"

#include <QFontMetrics>

namespace ruvelo::app {

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average over the 52 letters, rounded, is the classic base unit.
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Dividing by 26 leaves twice the average: 364 pixels give 14, then 15 / 2 = 7.
    m_baseX = (letters / 26 + 1) / 2;
    m_baseY = metrics.height();
}

// Adding half the divisor rounds: at base 7, 5 units give 37 / 4 = 9.
int DialogUnits::X(int units) const { return (units * m_baseX + 2) / 4; }

int DialogUnits::Y(int units) const { return (units * m_baseY + 4) / 8; }

QRect DialogUnits::MapDialogRect(int x, int y, int width, int height) const {
    return {X(x), Y(y), X(width), Y(height)};
}

}  // namespace ruvelo::app
