#pragma once
// The encoder seams the window commands are written against, and the real
// bindings behind them.
//
// A by-reference text goes to the library as a writable buffer holding the
// variable's current text plus a terminating NUL (the callers put 100 blanks
// there first) and comes back as the text up to the first NUL - never read
// past the buffer, even when the library writes no NUL.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace kd::enc {

// The outcome of one library call: either the function ran and returned
// `value`, or it could not be called (library or entry point missing) and
// `error` names the library and the function.
struct CallResult {
    bool called = false;
    std::int16_t value = 0;
    QString error;
    static CallResult ok(std::int16_t v) { return {true, v, {}}; }
    static CallResult fail(QString e) { return {false, 0, std::move(e)}; }
};

// LockSDK: 16-bit arguments and results; 1 means success.
class LockEncoder {
public:
    virtual ~LockEncoder() = default;
    virtual CallResult configuration(std::int16_t doortype) = 0;
    virtual CallResult makeGuestCardEx(QByteArray& scardno, QByteArray& sroom,
                                       QByteArray& sintime, QByteArray& souttime,
                                       std::int16_t iflags) = 0;
    virtual CallResult readGuestCard(QByteArray& scardno, QByteArray& sroom,
                                     QByteArray& sintime, QByteArray& souttime) = 0;
    virtual CallResult cancelCard(QByteArray& scardno) = 0;
};

// Icdll: 16-bit arguments and results; 0 means success.
class IcEncoder {
public:
    virtual ~IcEncoder() = default;
    virtual CallResult openPort() = 0;
    virtual CallResult readData(QByteArray& scardno, QByteArray& cnum,
                                std::int16_t nbeepflag) = 0;
    virtual CallResult closePort() = 0;
};

// The real bindings: libLockSDK.so / LockSDK.dll and libIcdll.so / Icdll.dll,
// loaded on the first call (a missing library is found when a command calls
// it, not at start).
std::unique_ptr<LockEncoder> makeLockSdk();
std::unique_ptr<IcEncoder> makeIcdll();

} // namespace kd::enc
