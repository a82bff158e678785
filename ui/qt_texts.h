#pragma once
// Qt's own texts in Simplified Chinese: the standard buttons ("确定") and the
// context menus, which the clerks read, whatever the desk PC's locale.

namespace kd::ui {

// Installs Qt's Simplified Chinese translation (qtbase_zh_CN.qm from Qt's
// translations folder) into the running application. Returns false when the
// file is not there; the program then runs on with Qt's English texts.
bool useChineseQtTexts();

} // namespace kd::ui
