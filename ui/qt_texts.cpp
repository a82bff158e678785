#include "qt_texts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

namespace kd::ui {

QStringList chineseFaces()
{
    return {QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
            QStringLiteral("Noto Sans CJK SC")};
}

void useChineseFace()
{
    QFont font = QApplication::font();
    font.setFamilies(chineseFaces());
    font.setStyleHint(QFont::SansSerif);
    // Without a class name this also drops the fonts a platform theme gives
    // single classes (the message box's among them on Windows).
    QApplication::setFont(font);
}

bool useChineseQtTexts()
{
    useChineseFace();
    // Owned by the application, so it lasts as long as the texts are shown.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

} // namespace kd::ui
