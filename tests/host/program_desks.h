#pragma once
// The four programs' windows as their mains wire them, each over an encoder
// host made with the options a test gives: fakes where a window takes
// settings or the PMS. Commands run on the window's command thread; what they
// did is looked at once none runs.

#include "core/app/application.h"
#include "core/encoder/host_caller.h"
#include "core/encoder/jobs.h"
#include "lock/early_door_card.h"
#include "lock/lock_window.h"
#include "quorel/quorel_window.h"
#include "read/read_window.h"
#include "tests/fakes/fakes.h"
#include "torvane/torvane_window.h"
#include "ui/data_form_view.h"
#include "ui/messagebox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <utility>
#include <vector>

namespace kd::test {

using kd::fakes::FakePms;
using kd::fakes::FakeSettings;

inline const QByteArray kHotel = QByteArrayLiteral("H001");
// A getDoorCard answer: 2 nights, filler, leaving 15 March 2024 at 12:00,
// door code 0010203040506, room 1203.
inline const QByteArray kOrder = QByteArrayLiteral("    2") + QByteArrayLiteral("ABCDEFGHIJKL") +
                          QByteArrayLiteral("202403151200") + QByteArrayLiteral("0010203040506") +
                          QByteArrayLiteral("1203   ");

inline QString describe(const std::vector<kd::pms::Request>& requests)
{
    QStringList all;
    for (const auto& r : requests) {
        const QString name = QString::fromLatin1(kd::pms::nameOf(r.call));
        QStringList values{QString::fromLatin1(r.hotel)};
        if (kd::pms::isReport(r.call))
            values << QString::fromLatin1(r.door);
        all << name + u'(' + values.join(u',') + u')';
    }
    return all.join(u' ');
}

// One program as its main builds it: the library through the encoder host,
// fakes where the window takes settings or the PMS. Commands run on the
// window's command thread; what they did is looked at once none runs.
class Desk {
public:
    virtual ~Desk() = default;
    virtual QWidget& window() = 0;
    virtual void show() { window().show(); }
    virtual bool commandRunning() const = 0;
    // Start-up has run its course: lock shows the order, read has made its
    // own first read, quorel and Torvane have opened.
    virtual bool startedUp() = 0;
    // The clerk's command; read runs it once by itself as it opens.
    virtual const char* commandButton() const { return "cb_1"; }
    virtual bool commandRunsOnOpen() const { return false; }
    virtual QString sent() const { return {}; }
    // What the PMS has been sent once start-up is over.
    virtual QString sentAtStart() const { return {}; }
    // What the PMS has been sent once the command has worked.
    virtual QString sentWhenWorking() const { return {}; }
    // What shows the command worked, other than boxes.
    virtual QString result() = 0;
    virtual QString resultWhenWorking() const = 0;
    virtual std::vector<kd::ui::ShownMessage> boxesWhenWorking() const { return {}; }

    QPushButton* button(const char* name) { return window().findChild<QPushButton*>(QString::fromLatin1(name)); }
};

class LockDesk final : public Desk {
public:
    explicit LockDesk(kd::enc::HostOptions options, const QByteArray& order = kOrder)
        : caller_("LockSDK", std::move(options))
    {
        settings_.set("MAIN", "hotel", kHotel);
        client_.answers.push_back(FakePms::ok(order));
        static_cast<void>(caller_.start());
        pms_.start(desk_.hotelId());
        window_ = std::make_unique<kd::lock::LockWindow>(app_, kd::lock::IssueDesk{desk_, pms_, *encoder_, reports_,
                                                                                    noJournal_});
    }
    QWidget& window() override { return *window_; }
    bool commandRunning() const override { return window_->commandRunning(); }
    bool startedUp() override
    {
        const auto* form = window_->findChild<kd::ui::DataFormView*>(QStringLiteral("dw_1"));
        return !commandRunning() && form->shownText("roomno") == QLatin1String("1203");
    }
    QString sent() const override { return describe(client_.requests); }
    QString sentAtStart() const override { return QStringLiteral("getDoorCard(H001)"); }
    QString sentWhenWorking() const override
    {
        return QStringLiteral("getDoorCard(H001) saveRoomNo(H001,0010203040506)");
    }
    QString result() override { return window_->findChild<QLabel*>(QStringLiteral("st_1"))->text(); }
    QString resultWhenWorking() const override { return QStringLiteral("写卡成功！"); }

private:
    FakeSettings settings_;
    kd::DeskSettings desk_{settings_};
    FakePms client_;
    // main asks for the order as the program starts.
    kd::lock::EarlyDoorCard pms_{client_, [](const kd::Error& e) { kd::ui::MessageBox::error(nullptr, e); }};
    kd::journal::NoRecorder noJournal_;
    kd::lock::DirectReports reports_{pms_, noJournal_};
    kd::enc::HostCaller caller_;
    std::unique_ptr<kd::enc::GuestCardEncoder> encoder_ = kd::enc::makeLockSdk(caller_);
    kd::app::Application app_;
    std::unique_ptr<kd::lock::LockWindow> window_;
};

class ReadDesk final : public Desk {
public:
    explicit ReadDesk(kd::enc::HostOptions options) : caller_("Icdll", std::move(options))
    {
        settings_.set("MAIN", "hotel", kHotel);
        static_cast<void>(caller_.start());
    }
    QWidget& window() override { return window_; }
    bool commandRunning() const override { return window_.commandRunning(); }
    // The open read has ended: in a box, a report or a closed window.
    bool startedUp() override { return !commandRunning() && window_.commands().hotel() == kHotel; }
    bool commandRunsOnOpen() const override { return true; }
    QString sent() const override { return describe(pms_.requests); }
    QString sentWhenWorking() const override { return QStringLiteral("readCard(H001,123456)"); }
    QString result() override
    {
        return QStringLiteral("%1, exit status %2")
            .arg(window_.isVisible() ? QStringLiteral("open") : QStringLiteral("closed"))
            .arg(window_.exitStatus());
    }
    QString resultWhenWorking() const override { return QStringLiteral("closed, exit status 0"); }

private:
    FakeSettings settings_;
    kd::DeskSettings desk_{settings_};
    FakePms pms_;
    kd::enc::HostCaller caller_;
    std::unique_ptr<kd::enc::IcCardReader> reader_ = kd::enc::makeIcdll(caller_);
    kd::read::ReadWindow window_{desk_, *reader_, pms_};
};

class QuorelDesk final : public Desk {
public:
    explicit QuorelDesk(kd::enc::HostOptions options) : caller_("LockSDK", std::move(options))
    {
        settings_.set("MAIN", "hotel", kHotel);
        static_cast<void>(caller_.start());
    }
    QWidget& window() override { return window_; }
    bool commandRunning() const override { return window_.commandRunning(); }
    bool startedUp() override { return !commandRunning() && window_.checkForm().rowCount() == 1; }
    QString result() override
    {
        return button("cb_2")->isEnabled() ? QStringLiteral("cancel enabled") : QStringLiteral("cancel disabled");
    }
    QString resultWhenWorking() const override { return QStringLiteral("cancel enabled"); }
    std::vector<kd::ui::ShownMessage> boxesWhenWorking() const override
    {
        return {{QStringLiteral("卡片信息"),
                 QStringLiteral("卡号：C1\n房号：0012030001\n入住时间：2026-12-15 00:00:00\n"
                                "预离时间：2026-12-17 12:00:00")}};
    }

private:
    FakeSettings settings_;
    kd::DeskSettings desk_{settings_};
    kd::enc::HostCaller caller_;
    std::unique_ptr<kd::enc::GuestCardEncoder> encoder_ = kd::enc::makeLockSdk(caller_);
    kd::app::Application app_;
    kd::quorel::QuorelWindow window_{app_, desk_, *encoder_};
};

// The test tool's dialog; main runs it with exec(), which initialises it
// (loading the library) and shows it.
class TorvaneDesk final : public Desk {
public:
    explicit TorvaneDesk(kd::enc::HostOptions options) : caller_("NewICDll", std::move(options))
    {
        static_cast<void>(caller_.start());
    }
    QWidget& window() override { return window_; }
    void show() override
    {
        window_.initDialog();
        window_.show();
    }
    bool commandRunning() const override { return window_.commandRunning(); }
    bool startedUp() override { return !commandRunning(); }
    // 获取卡号: GetCardNo takes a buffer, so every fault can happen in it.
    const char* commandButton() const override { return "button1003"; }
    QString result() override { return window_.findChild<QLineEdit*>(QStringLiteral("edit1008"))->text(); }
    QString resultWhenWorking() const override { return QStringLiteral("C1"); }

private:
    kd::enc::HostCaller caller_;
    std::unique_ptr<kd::enc::IcTestLibrary> library_ = kd::enc::makeNewIcDll(caller_);
    kd::torvane::TorvaneWindow window_{*library_};
};

inline std::unique_ptr<Desk> makeDesk(const QString& program, kd::enc::HostOptions options)
{
    if (program == QLatin1String("lock"))
        return std::make_unique<LockDesk>(std::move(options));
    if (program == QLatin1String("read"))
        return std::make_unique<ReadDesk>(std::move(options));
    if (program == QLatin1String("quorel"))
        return std::make_unique<QuorelDesk>(std::move(options));
    return std::make_unique<TorvaneDesk>(std::move(options));
}


} // namespace kd::test
