// Every text a window shows fits the control that shows it, measured with the
// font the control draws in: captions, the forms' labels, st_1, and the
// lines the suite adds (what a step waits for, kept reports, the journal).
// Run at scale 1 and 2, as desks with high-DPI screens show them.
#include "tests/ui/windows_over_fakes.h"
#include "ui/qt_texts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <functional>
#include <memory>

using MakeWindow = std::function<std::unique_ptr<QWidget>()>;
Q_DECLARE_METATYPE(MakeWindow)

namespace {

// Why `text` does not fit `w`; empty when it does.
QString misfit(QWidget* w, const QString& shown)
{
    const QFontMetrics metrics(w->font());
    if (qobject_cast<QAbstractButton*>(w)) {
        QString text = shown;
        text.remove(QLatin1Char('&'));
        // The button's frame and padding take a few pixels each side.
        const int needed = metrics.horizontalAdvance(text) + 8;
        if (needed > w->width() || metrics.height() > w->height())
            return QStringLiteral("%1 needs %2x%3, has %4x%5")
                .arg(text)
                .arg(needed)
                .arg(metrics.height())
                .arg(w->width())
                .arg(w->height());
        return {};
    }
    auto* label = qobject_cast<QLabel*>(w);
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                      -label->margin());
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect needed = metrics.boundingRect(room, flags, shown);
    if (needed.width() > room.width() || needed.height() > room.height())
        return QStringLiteral("%1 needs %2x%3, has %4x%5")
            .arg(shown)
            .arg(needed.width())
            .arg(needed.height())
            .arg(room.width())
            .arg(room.height());
    return {};
}

} // namespace

class TextsFitTest : public QObject {
    Q_OBJECT

    kd::test::WindowsOverFakes windows;

private slots:
    void initTestCase()
    {
        // As every program starts: the windows' one face.
        kd::ui::useChineseQtTexts();
    }

    void everyCaptionAndLabelFits_data()
    {
        QTest::addColumn<MakeWindow>("make");
        QTest::newRow("lock") << MakeWindow([this] { return windows.lock(); });
        QTest::newRow("read") << MakeWindow([this] { return windows.read(); });
        QTest::newRow("quorel") << MakeWindow([this] { return windows.quorel(); });
        QTest::newRow("Torvane") << MakeWindow([this] { return windows.torvane(); });
    }
    void everyCaptionAndLabelFits()
    {
        QFETCH(MakeWindow, make);
        const std::unique_ptr<QWidget> window = make();
        window->ensurePolished();
        int checked = 0;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            QString text;
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                text = b->text();
            else if (auto* l = qobject_cast<QLabel*>(w))
                text = l->text();
            if (text.isEmpty() || w->isHidden())
                continue;
            ++checked;
            const QString why = misfit(w, text);
            QVERIFY2(why.isEmpty(), qPrintable(w->objectName() + QStringLiteral(": ") + why));
        }
        QVERIFY(checked > 0);
    }

    // The texts the windows set as they work, alone and together as they
    // can stand at once.
    void lineTextsFit_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        const auto row = [](const char* name, const char* window, const char* control, const QString& text) {
            QTest::newRow(name) << QString::fromLatin1(window) << QString::fromLatin1(control) << text;
        };
        row("st_1 written", "lock", "st_1", QStringLiteral("写卡成功！"));
        const QStringList waits{QStringLiteral("正在读取 PMS 订单…"), QStringLiteral("正在写卡…"),
                                QStringLiteral("正在校验卡片…"), QStringLiteral("正在向 PMS 报告…")};
        for (const QString& n : waits)
            row(qPrintable(QStringLiteral("waiting ") + n), "lock", "st_notice", n);
        const QStringList flow{
            QStringLiteral("写卡结果不明，请读卡核对"),  QStringLiteral("写卡成功，但无法校验"),
            QStringLiteral("卡片校验失败，卡未注销"),    QStringLiteral("卡片校验失败，卡已注销"),
            QStringLiteral("待发报告 128 份，PMS 拒收报告 16 份"),
        };
        for (const QString& n : flow)
            row(qPrintable(QStringLiteral("notice ") + n), "lock", "st_notice", n);
        const QStringList files{QStringLiteral("待发报告文件夹有文件无法处理"), QStringLiteral("应答未能写入 hotel.ini"),
                               QStringLiteral("日志无法写入")};
        for (const QString& n : files)
            row(qPrintable(QStringLiteral("desk ") + n), "lock", "st_desk", n);
        // The most each line holds at once: start-up with a press held and
        // the reports' count; a card being reported with its check's word
        // and the count; every file of the desk failing.
        const QString count = QStringLiteral("待发报告 128 份，PMS 拒收报告 16 份");
        row("start-up together", "lock", "st_notice",
            QStringList{QStringLiteral("正在读取 PMS 订单…"), QStringLiteral("已按制卡，\n订单到后即制卡"), count}
                .join(QLatin1Char('\n')));
        row("a card together", "lock", "st_notice",
            QStringList{QStringLiteral("正在向 PMS 报告…"), QStringLiteral("卡片校验失败，卡未注销"), count}
                .join(QLatin1Char('\n')));
        row("desk together", "lock", "st_desk", files.join(QLatin1Char('\n')));
        row("read waits for the card", "read", "st_waiting", QStringLiteral("正在读卡…"));
        row("read waits for the PMS", "read", "st_waiting", QStringLiteral("已读卡，正在向 PMS 报告门号…"));
    }
    void lineTextsFit()
    {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(QString, text);
        const std::unique_ptr<QWidget> w = window == QStringLiteral("lock") ? windows.lock() : windows.read();
        w->ensurePolished();
        auto* label = w->findChild<QLabel*>(control);
        QVERIFY(label);
        const QString why = misfit(label, text);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // Inside the window, on no control of its design.
        QVERIFY(w->rect().contains(label->geometry()));
        for (QWidget* other : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (other != label && !other->isHidden())
                QVERIFY2(!other->geometry().intersects(label->geometry()), qPrintable(other->objectName()));
    }
};

QTEST_MAIN(TextsFitTest)
#include "test_texts_fit.moc"
