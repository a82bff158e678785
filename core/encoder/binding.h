#pragma once
// What the binding files share: moving texts between QByteArray and the
// call description, and the makers' two kinds of text buffer.

#include "core/encoder/call.h"
#include "core/encoder/jobs.h"

#include <QByteArray>

namespace kd::enc::binding {

inline std::string bytes(const QByteArray& b) { return b.toStdString(); }
inline QByteArray text(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// A by-reference text variable holding `value`: the library may overwrite
// as many bytes as the variable holds, plus the terminating NUL.
inline Buffer variable(const std::string& value) { return Buffer{value, value.size() + 1}; }
// The 100 blanks every caller puts into a by-reference text first.
inline Buffer blanks() { return variable(std::string(100, ' ')); }
// A zero-filled block of `size` bytes, optionally starting with `value`.
inline Buffer zeroed(std::size_t size, std::string value = {}) { return Buffer{std::move(value), size}; }

// Runs `call` and, when it ran, hands the reply to `shape` to build the
// job's outcome.
template <class T, class F>
Result<T> run(Caller& caller, const Call& call, F shape)
{
    Result<Reply> r = caller.call(call);
    if (!r)
        return r.error();
    return shape(*r);
}

} // namespace kd::enc::binding
