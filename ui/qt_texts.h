#pragma once
// Qt's own texts in Simplified Chinese: the standard buttons ("确定") and the
// context menus, which the clerks read, whatever the desk PC's locale - and
// one face to show every text the windows' design gives no face of its own.

#include <QStringList>

namespace kd::ui {

// Faces that carry Chinese and Latin alike, as a Windows desk and a Debian
// desk have them, the first the desk has being used.
QStringList chineseFaces();

// Makes the first of chineseFaces() the application's default font, so that
// message boxes, Qt's own dialogs and texts of no named face show digits and
// Chinese in one face rather than a Latin face beside a Chinese one. The size
// stays the system's.
void useChineseFace();

// Sets the application's face (useChineseFace) and installs Qt's Simplified
// Chinese translation (qtbase_zh_CN.qm from Qt's translations folder) into the
// running application. Returns false when the file is not there; the program
// then runs on with Qt's English texts.
bool useChineseQtTexts();

} // namespace kd::ui
