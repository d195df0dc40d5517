// Dialog units: template coordinates scaled by the dialog font, a quarter of its average character width across and an eighth of its height down.
#pragma once

#include <QFont>
#include <QRect>

namespace ruvelo::app {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int baseUnitX, int baseUnitY) : m_baseX(baseUnitX), m_baseY(baseUnitY) {}

    // x, y, width and height in dialog units to pixels, rounding as the templates do.
    QRect MapDialogRect(int x, int y, int width, int height) const;
    int X(int units) const;
    int Y(int units) const;

private:
    int m_baseX;
    int m_baseY;
};

}  // namespace ruvelo::app
