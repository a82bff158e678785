#pragma once
// The look shared by the card modules' windows: layout units, fonts with
// fall-backs for faces the desk PC may lack, colours and the icon.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>

class QPushButton;
class QWidget;

namespace kd::ui {

// The windows are designed in layout units: about 4.57 units a pixel across
// and 4 down at 96 dpi. Qt scales logical pixels for high-DPI screens itself.
int unitsToPixelsX(int units);
int unitsToPixelsY(int units);
QRect unitsRect(int x, int y, int width, int height);
// Places `w` at the given layout-unit geometry inside its parent.
void placeInUnits(QWidget* w, int x, int y, int width, int height);

// A font by the face named in the window design; when the machine lacks it,
// Qt falls back through faces that show Chinese well.
QFont designFont(const QString& face, int points, int weight = 400);

// The one face (chineseFaces()) at `points`, for the lines the suite adds to
// a window, which the design gives no face.
QFont textFont(int points);

// The windows' background, RGB(166, 202, 240).
QColor windowBackground();

// A push button as the windows are designed: the named control, its caption
// (with its Alt key), the design face, and no default-button behaviour (Enter
// must never press a card command by accident). Enter presses it only when it
// has focus, as Space does, and a ring shows the focus on any background.
QPushButton* makeButton(QWidget* parent, const char* objectName, const QString& caption, int points = 12);
// The same in the card windows' common button size (457 x 164 layout units),
// placed at (x, y) in layout units.
QPushButton* placeButton(QWidget* parent, const char* objectName, const QString& caption, int x, int y);

// The application's own icon, drawn rather than shipped as a file.
QIcon appIcon();

// Centres a top-level window on the screen it will appear on.
void centreOnScreen(QWidget* window);

// Title, icon and background of a card module's window.
void setUpWindow(QWidget* window, const QString& title, const QColor& background);
// Sizes a window to its designed outer size in layout units: the desktop's
// frame (border and title bar) is taken off the client area.
void resizeToOuterUnits(QWidget* window, int widthUnits, int heightUnits);

} // namespace kd::ui
