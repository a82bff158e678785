#include "torvane/dialog_units.h"

#include <QFontMetrics>

namespace kd::torvane {
namespace {
// a*b/c rounded to the nearest whole number.
int scale(int a, int b, int c) { return (a * b + c / 2) / c; }
} // namespace

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    // The average width of the 52 Latin letters, rounded, as the classic
    // dialog manager measures it.
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseX_ = qMax(1, (letters / 26 + 1) / 2);
    baseY_ = qMax(1, metrics.height());
}

int DialogUnits::x(int units) const { return scale(units, baseX_, 4); }
int DialogUnits::y(int units) const { return scale(units, baseY_, 8); }

QRect DialogUnits::rect(int ux, int uy, int width, int height) const
{
    // Both edges are mapped, as the dialog manager does, so neighbours that
    // touch in units still touch in pixels.
    return QRect(QPoint(x(ux), y(uy)), QPoint(x(ux + width) - 1, y(uy + height) - 1));
}

} // namespace kd::torvane
