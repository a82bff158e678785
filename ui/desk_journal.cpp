/*
 * Chooses the recorder once, at construction, and passes a journal's failure to whatever notice is
 * set by then.
 */
#include "ui/desk_journal.h"

#include "core/site/site.h"

namespace kd::ui {

DeskJournal::DeskJournal()
{
    if (!kd::site::journalOn()) {
        recorder_ = std::make_unique<kd::journal::NoRecorder>();
        return;
    }
    journal_ = std::make_unique<kd::journal::Journal>(kd::site::stateFolder().toStdString());
    recorder_ = std::make_unique<kd::journal::JournalRecorder>(*journal_, [this](const kd::Error& e) {
        // The notice runs with mutex_ held, so it must not call setNotice(), which would wait for
        // the same lock forever.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (notice_)
            notice_(e);
    });
}

void DeskJournal::setNotice(std::function<void(const kd::Error&)> notice)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    notice_ = std::move(notice);
}

QString DeskJournal::noticeText() { return QStringLiteral("日志无法写入"); }

} // namespace kd::ui
