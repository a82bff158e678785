/*
 * Turns the two encoder interfaces into calls of the makers' libraries. Each method resolves its
 * function when called, copies its texts into writable blocks, makes the call and copies the
 * blocks back over the caller's texts. If the function cannot be resolved, the texts stay as they
 * were and the result carries the error. The bindings hold no state of their own: the library
 * objects are shared across the process.
 */
#include "core/encoder/encoders.h"

#include "core/encoder/library.h"

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

namespace kd::enc {

namespace {

// One library object per maker's library for the whole process: a failed
// load is not retried by later commands.
Library& lockSdkLibrary()
{
    // Built on first use, and only once even if several threads arrive together.
    static Library lib("LockSDK");
    return lib;
}

Library& icdllLibrary()
{
    static Library lib("Icdll");
    return lib;
}

QString pathText(const std::filesystem::path& p)
{
#ifdef _WIN32
    return QString::fromStdWString(p.native());
#else
    // Off Windows a path is plain bytes, read here in the locale's encoding.
    return QString::fromLocal8Bit(p.native().c_str());
#endif
}

// The folders a failed load looked in, as one text.
QString triedFoldersText(const Library& lib)
{
    QStringList folders;
    for (const auto& folder : lib.triedFolders())
        folders << pathText(folder);
    return folders.join(QStringLiteral("、"));
}

// Resolves an entry point at the moment of the call. On failure `error`
// names the library file, the folders looked in and the function.
template <typename Fn>
Fn entryPoint(Library& lib, const char* name, QString& error)
{
    const QString file = QString::fromStdString(lib.fileName());
    const QString function = QString::fromLatin1(name);
    // Asked on every call, so the library need not be loaded beforehand. Callers test the returned
    // pointer; `error` is set only where that is null.
    if (!lib.load()) {
        // Passing the three texts to one arg() call replaces all markers in a single pass, so a
        // "%3" inside a folder name is left alone.
        error = QStringLiteral("无法加载编码器库 %1（%2），不能调用 %3")
                    .arg(file, triedFoldersText(lib), function);
        return nullptr;
    }
    void* p = lib.symbol(name);
    if (!p) {
        error = QStringLiteral("编码器库 %1 中找不到函数 %2").arg(file, function);
        return nullptr;
    }
    // The cast is unchecked: Fn must match the exported function's real arguments, result and
    // calling convention.
    return reinterpret_cast<Fn>(p);
}

// A by-reference text as the library sees it: the current bytes plus one
// NUL, in a block of exactly that size. Reading back stops at the first NUL
// inside the block, or at its end when the library wrote none.
class Buffer {
public:
    // The text brought in decides how much room the library gets: 100 blanks make a block of 101
    // bytes, an empty text a block holding just the NUL. A caller expecting text back must
    // therefore pass a long enough one.
    explicit Buffer(const QByteArray& text) : bytes_(static_cast<std::size_t>(text.size()) + 1, '\0')
    {
        if (!text.isEmpty())
            std::memcpy(bytes_.data(), text.constData(), static_cast<std::size_t>(text.size()));
    }
    char* data() { return bytes_.data(); }
    QByteArray text() const
    {
        // If the library fills 101 bytes without a NUL, find returns the end and all 101 become
        // the text.
        const auto end = std::find(bytes_.begin(), bytes_.end(), '\0');
        return QByteArray(bytes_.data(), static_cast<qsizetype>(end - bytes_.begin()));
    }

private:
    std::vector<char> bytes_;
};

using ShortNoArgs = short(KD_ENCODER_CALL*)();
using ShortOneShort = short(KD_ENCODER_CALL*)(short);
using ShortOneText = short(KD_ENCODER_CALL*)(char*);
using ShortFourTexts = short(KD_ENCODER_CALL*)(char*, char*, char*, char*);
using ShortFourTextsShort = short(KD_ENCODER_CALL*)(char*, char*, char*, char*, short);
using ShortTwoTextsShort = short(KD_ENCODER_CALL*)(char*, char*, short);

class LockSdkBinding final : public LockEncoder {
public:
    CallResult configuration(std::int16_t doortype) override
    {
        QString error;
        auto fn = entryPoint<ShortOneShort>(lockSdkLibrary(), "TP_Configuration", error);
        if (!fn)
            return CallResult::fail(error);
        // ok means that the function ran. The value may still be the library's own failure code,
        // which the caller has to judge.
        return CallResult::ok(fn(doortype));
    }

    CallResult makeGuestCardEx(QByteArray& scardno, QByteArray& sroom, QByteArray& sintime,
                               QByteArray& souttime, std::int16_t iflags) override
    {
        QString error;
        auto fn = entryPoint<ShortFourTextsShort>(lockSdkLibrary(), "TP_MakeGuestCardEx", error);
        if (!fn)
            return CallResult::fail(error);
        // Made after the lookup succeeded, and kept alive past the call because the library writes
        // into them.
        Buffer a(scardno), b(sroom), c(sintime), d(souttime);
        const short r = fn(a.data(), b.data(), c.data(), d.data(), iflags);
        // Copied back whatever `r` is, so a failed call can change the caller's texts as well. A
        // caller that needs the old values must keep copies.
        scardno = a.text();
        sroom = b.text();
        sintime = c.text();
        souttime = d.text();
        return CallResult::ok(r);
    }

    CallResult readGuestCard(QByteArray& scardno, QByteArray& sroom, QByteArray& sintime,
                             QByteArray& souttime) override
    {
        QString error;
        auto fn = entryPoint<ShortFourTexts>(lockSdkLibrary(), "TP_ReadGuestCard", error);
        if (!fn)
            return CallResult::fail(error);
        // The incoming texts matter even for a read, since their lengths set the room for the
        // answers.
        Buffer a(scardno), b(sroom), c(sintime), d(souttime);
        const short r = fn(a.data(), b.data(), c.data(), d.data());
        scardno = a.text();
        sroom = b.text();
        sintime = c.text();
        souttime = d.text();
        return CallResult::ok(r);
    }

    CallResult cancelCard(QByteArray& scardno) override
    {
        QString error;
        auto fn = entryPoint<ShortOneText>(lockSdkLibrary(), "TP_CancelCard", error);
        if (!fn)
            return CallResult::fail(error);
        // The card number is passed as a writable block too, and comes back as the library left
        // it.
        Buffer a(scardno);
        const short r = fn(a.data());
        scardno = a.text();
        return CallResult::ok(r);
    }
};

// Nothing here tracks whether the port is open: the three calls are passed on independently, and
// their order is up to the caller.
class IcdllBinding final : public IcEncoder {
public:
    CallResult openPort() override
    {
        QString error;
        auto fn = entryPoint<ShortNoArgs>(icdllLibrary(), "OpenPort", error);
        if (!fn)
            return CallResult::fail(error);
        return CallResult::ok(fn());
    }

    CallResult readData(QByteArray& scardno, QByteArray& cnum, std::int16_t nbeepflag) override
    {
        QString error;
        auto fn = entryPoint<ShortTwoTextsShort>(icdllLibrary(), "ReadData", error);
        if (!fn)
            return CallResult::fail(error);
        // Each text gets a block of its own, so the two may differ in length.
        Buffer a(scardno), b(cnum);
        const short r = fn(a.data(), b.data(), nbeepflag);
        scardno = a.text();
        cnum = b.text();
        return CallResult::ok(r);
    }

    CallResult closePort() override
    {
        QString error;
        auto fn = entryPoint<ShortNoArgs>(icdllLibrary(), "ClosePort", error);
        if (!fn)
            return CallResult::fail(error);
        return CallResult::ok(fn());
    }
};

} // namespace

// Creating a binding loads nothing, so this succeeds even where the library is missing. Several
// bindings may exist, and all use the same library object.
std::unique_ptr<LockEncoder> makeLockSdk()
{
    return std::make_unique<LockSdkBinding>();
}

std::unique_ptr<IcEncoder> makeIcdll()
{
    return std::make_unique<IcdllBinding>();
}

} // namespace kd::enc
