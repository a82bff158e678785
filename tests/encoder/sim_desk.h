#pragma once
// The bindings against the simulated encoders, through the real loader, with
// the desk in a fresh folder per test. Every call the bindings make passes a
// recorder on its way to the real caller, so a test sees the exact call.

#include "core/encoder/direct_caller.h"
#include "core/encoder/jobs.h"
#include "sim/desk/desk.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kd::test {

inline const QByteArray kIn = QByteArrayLiteral("2024-05-01 00:00:00");
inline const QByteArray kOut = QByteArrayLiteral("2024-05-03 12:00:00");
// What LockSDK and Icdll get in every by-reference text the programs blank.
inline const QByteArray kBlanks(100, ' ');

// Hands every call to the real caller, keeping a copy in `log`.
class Recorder final : public enc::Caller {
public:
    Recorder(std::string baseName, std::vector<enc::Call>& log) : direct_(std::move(baseName)), log_(log) {}
    Status load() override { return direct_.load(); }
    Result<enc::Reply> call(const enc::Call& call) override
    {
        log_.push_back(call);
        return direct_.call(call);
    }
    const std::string& libraryFile() const override { return direct_.libraryFile(); }

private:
    enc::DirectCaller direct_;
    std::vector<enc::Call>& log_;
};

// The value of a job that must have run (the test fails otherwise).
template <class T>
T ran(Result<T> r)
{
    EXPECT_TRUE(r) << (r ? std::string() : r.error().message);
    return r ? std::move(*r) : T{};
}

class SimDesk : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qputenv("ENCODER_LIB_DIR", QByteArray(KD_SIMLIB_DIR)); }

    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        qputenv("CARD_SIM_DIR", QFile::encodeName(dir_.path()));
    }

    static void change(const std::function<void(sim::Desk&)>& fn)
    {
        std::string error;
        ASSERT_TRUE(sim::update([&fn](sim::Desk& d) { fn(d); return true; }, &error)) << error;
    }
    static sim::Desk desk()
    {
        std::string error;
        auto d = sim::read(&error);
        EXPECT_TRUE(d) << error;
        return d.value_or(sim::Desk{});
    }
    static void layBlank() { change([](sim::Desk& d) { sim::layBlankCard(d); }); }

    // Writes a guest card; the test fails when the call could not run.
    enc::WriteOutcome write(const QByteArray& room, const QByteArray& in = kIn, const QByteArray& out = kOut)
    {
        return ran(lock_->write({room, in, out}));
    }

    QTemporaryDir dir_;
    std::vector<enc::Call> calls_;
    Recorder lockCaller_{"LockSDK", calls_};
    Recorder icCaller_{"Icdll", calls_};
    Recorder newIcCaller_{"NewICDll", calls_};
    std::unique_ptr<enc::GuestCardEncoder> lock_ = enc::makeLockSdk(lockCaller_);
    std::unique_ptr<enc::IcCardReader> ic_ = enc::makeIcdll(icCaller_);
    std::unique_ptr<enc::IcTestLibrary> newIc_ = enc::makeNewIcDll(newIcCaller_);
};

} // namespace kd::test
