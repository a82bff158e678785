// The message boxes as the clerk sees them: whole titles, one face for digits
// and Chinese, and a question that only its buttons answer. Run at scale 1
// and 2, as desks with high-DPI screens show them.
#include "ui/messagebox.h"
#include "ui/qt_texts.h"

#include <QApplication>
#include <QFontInfo>
#include <QGlyphRun>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <memory>

using kd::ui::MessageBox;

namespace {
// What a title bar needs besides its title: icon, buttons, frame.
constexpr int kTitleBarRoom = 120;
const QString kChineseFace = QStringLiteral("WenQuanYi Micro Hei");
} // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // As every program starts.
        kd::ui::useChineseQtTexts();
    }

    void titleShowsWhole_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("question");
        QTest::newRow("信息") << QStringLiteral("信息") << QStringLiteral("请正确的填入酒店编号！") << false;
        QTest::newRow("信息 and a code") << QStringLiteral("信息-4") << QStringLiteral("写卡失败！") << false;
        QTest::newRow("a code alone") << QStringLiteral("0") << QStringLiteral("卡类型出错！") << false;
        QTest::newRow("another code") << QStringLiteral("5") << QStringLiteral("打开串口出错！") << false;
        QTest::newRow("a negative code") << QStringLiteral("-1") << QStringLiteral("卡类型出错！") << false;
        QTest::newRow("the test tool") << QStringLiteral("Torvane") << QStringLiteral("新卡") << false;
        QTest::newRow("long") << QStringLiteral("客人卡与订单的房号不符-2147483648")
                              << QStringLiteral("注销成功!") << false;
        QTest::newRow("question") << QStringLiteral("信息") << QStringLiteral("是否立即注销这张卡？") << true;
    }
    void titleShowsWhole()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, question);
        const std::unique_ptr<QMessageBox> box = question
            ? MessageBox::questionBox(nullptr, title, text, MessageBox::Answer::Yes)
            : MessageBox::informationBox(nullptr, title, text);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        const int needed = QFontMetrics(QApplication::font()).horizontalAdvance(title) + kTitleBarRoom;
        QVERIFY2(box->width() >= needed, qPrintable(QStringLiteral("%1 < %2").arg(box->width()).arg(needed)));
    }

    // Digits and Chinese in one box come from one face, not a Latin face for
    // the digits beside the Chinese one.
    void digitsAndChineseShareOneFace()
    {
        const QString text = QStringLiteral("2026-12-17 12:00:00通信失败!!");
        const std::unique_ptr<QMessageBox> box = MessageBox::informationBox(nullptr, QStringLiteral("信息-4"), text);
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        QCOMPARE(QFontInfo(label->font()).family(), kChineseFace);
        QTextLayout layout(text, label->font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QVERIFY(!runs.isEmpty());
        for (const QGlyphRun& run : runs)
            QCOMPARE(run.rawFont().familyName(), kChineseFace);
        QCOMPARE(QFontInfo(box->button(QMessageBox::Ok)->font()).family(), kChineseFace);
    }

    // Escape and the close button answer 否 on an ordinary question; on one
    // that cannot be escaped they do nothing, and only a button answers it.
    void questionThatCannotBeEscaped_data()
    {
        QTest::addColumn<MessageBox::Escape>("escape");
        QTest::newRow("ordinary") << MessageBox::Escape::No;
        QTest::newRow("cannot be escaped") << MessageBox::Escape::Never;
    }
    void questionThatCannotBeEscaped()
    {
        QFETCH(MessageBox::Escape, escape);
        bool found = false;
        bool openAfterEscape = false;
        bool openAfterClose = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            found = true;
            QTest::keyClick(box, Qt::Key_Escape);
            openAfterEscape = box->isVisible();
            if (openAfterEscape) {
                box->close();
                openAfterClose = box->isVisible();
            }
            if (openAfterClose)
                QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        });
        // 否 preferred, so that only the click on 是 can answer 是.
        const bool yes = MessageBox::question(nullptr, QStringLiteral("信息"),
                                              QStringLiteral("卡片校验失败：卡号不符\n是否立即注销这张卡？"),
                                              MessageBox::Answer::No, escape);
        QVERIFY(found);
        if (escape == MessageBox::Escape::Never) {
            QVERIFY(openAfterEscape);
            QVERIFY(openAfterClose);
            QVERIFY(yes);
        } else {
            QVERIFY(!openAfterEscape);
            QVERIFY(!yes);
        }
    }
};

QTEST_MAIN(MessageBoxTest)
#include "test_message_box.moc"
