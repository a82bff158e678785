/*
 * Walks the text once, copying what is plain and writing the rest as escapes. printable() settles
 * bytes below 0x80 itself and hands the others to character(), whose length of 0 marks a single
 * byte to escape; a whole character is then copied or escaped as acted() decides.
 */
#include "core/text/printable.h"

#include <cstdio>

namespace kd::text {

namespace {

void escapeByte(std::string& out, unsigned char byte)
{
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    out += text;
}

bool acted(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029
           || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 character at `at` and its code point, or 0
// for a byte that does not start one (overlong forms, surrogates and code
// points above U+10FFFF are not valid).
std::size_t character(std::string_view s, std::size_t at, char32_t& c)
{
    const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t least = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 upwards only code points past
    // U+10FFFF, so none of them counts as a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (s.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!continuation(byte(at + i)))
            return 0;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // The lead byte alone does not rule out every bad form: E0 80 AF adds up to 0x2F, under the
    // least 0x800 for three bytes, and ED A0 80 to the surrogate 0xD800.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string printable(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F)
                escapeByte(out, byte);
            else
                out += static_cast<char>(byte);
            ++i;
            continue;
        }
        char32_t c = 0;
        const std::size_t length = character(utf8, i, c);
        if (length == 0) {
            escapeByte(out, byte);
            // Only one byte is passed over, so a broken character cannot swallow what follows it:
            // E4 B8 41 gives \xe4\xb8A.
            ++i;
            continue;
        }
        if (acted(c)) {
            char text[9];
            std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(c));
            out += text;
        } else {
            out.append(utf8.substr(i, length));
        }
        i += length;
    }
    return out;
}

} // namespace kd::text
