// The floor window for start-up benchmarks: the least a Qt Widgets program
// does that shows text as the card modules do - one window with one line of
// Chinese in the suite's face (kd::ui::designFont), painted once, then exit.
// Usage: floor_qt [FACE]   (default 微软雅黑, lock's status face)
#include "ui/look.h"

#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QTimer>

namespace {

// Quits once its text has been painted.
class PaintOnceLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QLabel::paintEvent(e);
        if (!painted_) {
            painted_ = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
    }

private:
    bool painted_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString face = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("微软雅黑");
    PaintOnceLabel w(QStringLiteral("制门锁卡 房间号 1203"));
    w.setWindowTitle(QStringLiteral("floor"));
    w.setFont(kd::ui::designFont(face, 16, 400));
    w.resize(480, 240);
    w.show();
    return QApplication::exec();
}
