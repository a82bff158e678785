#pragma once
// Dialog templates measure in dialog units: a quarter of the font's average
// character width across, an eighth of its height down. Mapping them through
// the dialog font keeps the layout's proportions whatever font the desktop has.

#include <QFont>
#include <QRect>

namespace kd::torvane {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int baseX() const { return baseX_; }
    int baseY() const { return baseY_; }
    int x(int units) const;
    int y(int units) const;
    QRect rect(int x, int y, int width, int height) const;

private:
    int baseX_;
    int baseY_;
};

} // namespace kd::torvane
