#include "look.h"

#include "qt_texts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>
#include <QScreen>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include <cmath>

namespace kd::ui {

int unitsToPixelsX(int units) { return static_cast<int>(std::lround(units / 4.57)); }
int unitsToPixelsY(int units) { return static_cast<int>(std::lround(units / 4.0)); }

QRect unitsRect(int x, int y, int width, int height)
{
    return QRect(unitsToPixelsX(x), unitsToPixelsY(y), unitsToPixelsX(width), unitsToPixelsY(height));
}

void placeInUnits(QWidget* w, int x, int y, int width, int height)
{
    w->setGeometry(unitsRect(x, y, width, height));
}

QFont designFont(const QString& face, int points, int weight)
{
    QFont f;
    // The named face first, then faces that carry Chinese on Windows and on
    // Debian desks, then whatever sans-serif the system offers.
    f.setFamilies(QStringList{face} + chineseFaces() + QStringList{QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(points);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

QFont textFont(int points)
{
    QFont f;
    f.setFamilies(chineseFaces());
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(points);
    return f;
}

QColor windowBackground() { return QColor(166, 202, 240); }

namespace {

// Enter and Return press the focused button, as Space does. autoDefault stays
// off, so neither ever presses a default button elsewhere in the window; a
// held key presses once, when it is let go.
class DeskButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && hasFocus()) {
            if (!event->isAutoRepeat())
                animateClick();
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// The focused button wears a ring the clerk sees from across the desk: a
// white line outside a 2 px black one, so one of the two stands out on lock's
// dark blue and the other windows' light blue alike. It is drawn whenever
// the button has focus, not only after Tab, since Enter now presses it. The
// button is otherwise drawn as the desktop's style draws it.
class FocusRingStyle final : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element != CE_PushButton || !(option->state & State_HasFocus))
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setBrush(Qt::NoBrush);
        const QRect r = option->rect;
        painter->setPen(QPen(Qt::white, 1));
        painter->drawRect(r.adjusted(0, 0, -1, -1));
        painter->setPen(QPen(Qt::black, 1));
        painter->drawRect(r.adjusted(1, 1, -2, -2));
        painter->drawRect(r.adjusted(2, 2, -3, -3));
        painter->restore();
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // The ring stands in for the style's own focus frame.
        if (element == PE_FrameFocusRect && qobject_cast<const QPushButton*>(widget))
            return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

QStyle* focusRingStyle()
{
    // One for all buttons, owned by the application; a later application
    // (tests make several) gets one of its own.
    static QPointer<QStyle> style;
    if (!style) {
        style = new FocusRingStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

} // namespace

QPushButton* makeButton(QWidget* parent, const char* objectName, const QString& caption, int points)
{
    auto* b = new DeskButton(caption, parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setFont(designFont(QStringLiteral("Arial"), points));
    b->setAutoDefault(false);
    b->setStyle(focusRingStyle());
    return b;
}

void setUpWindow(QWidget* window, const QString& title, const QColor& background)
{
    window->setWindowTitle(title);
    window->setWindowIcon(appIcon());
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, background);
    window->setPalette(pal);
    window->setAutoFillBackground(true);
}

QPushButton* placeButton(QWidget* parent, const char* objectName, const QString& caption, int x, int y)
{
    QPushButton* b = makeButton(parent, objectName, caption);
    placeInUnits(b, x, y, 457, 164);
    return b;
}

void centreOnScreen(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void resizeToOuterUnits(QWidget* window, int widthUnits, int heightUnits)
{
    // A typical desktop frame, in pixels: the client area is what Qt sizes.
    constexpr int frameWidthPx = 8;
    constexpr int frameHeightPx = 31;
    window->resize(unitsToPixelsX(widthUnits) - frameWidthPx, unitsToPixelsY(heightUnits) - frameHeightPx);
}

QIcon appIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size;
        // A key card with its magnetic stripe and chip.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(32, 96, 176));
        p.drawRoundedRect(QRectF(s * 0.06, s * 0.2, s * 0.88, s * 0.6), s * 0.08, s * 0.08);
        p.setBrush(QColor(20, 40, 70));
        p.drawRect(QRectF(s * 0.06, s * 0.3, s * 0.88, s * 0.1));
        p.setBrush(QColor(230, 190, 80));
        p.drawRoundedRect(QRectF(s * 0.18, s * 0.5, s * 0.2, s * 0.18), s * 0.03, s * 0.03);
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace kd::ui
