// A request value, any bytes: the encoded form holds only unreserved bytes
// and %XX, so it can add no key and end no address, and it decodes to the
// value's text as UTF-8.

#include "core/pms/encode_value.h"
#include "core/text/text.h"
#include "tests/fuzz/check.h"

#include <cstddef>
#include <cstdint>

using kd::fuzz::require;

namespace {

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray value(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray encoded = kd::pms::encodeValue(value);
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            require(i + 2 < encoded.size() && isUpperHex(encoded[i + 1]) && isUpperHex(encoded[i + 2]),
                    "% is followed by two hex digits", encoded);
            i += 2;
        } else {
            require(isUnreserved(encoded[i]), "only unreserved bytes stand as they are", encoded);
        }
    }
    const QByteArray utf8 = kd::text::fromGbk(value).toUtf8();
    require(QByteArray::fromPercentEncoding(encoded) == utf8, "the encoded value decodes to its text", value);
    // Unreserved bytes are never encoded: plain ids stay readable.
    bool plain = true;
    for (const char c : value)
        plain = plain && isUnreserved(c);
    if (plain)
        require(encoded == value, "a plain id goes out as it is", value);
    return 0;
}
