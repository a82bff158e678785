#pragma once
// Text for the administrator's terminal. A value a clerk can write (hotel.ini,
// the site file, the journal, a kept report, a library's path) may hold
// control characters that move the cursor, erase a line or set the window's
// title, and bidi controls that reorder what follows them: printed as they
// are, a fault row could be made to read "ready". Without Qt, so the
// launcher, which runs before every module, can use it too.

#include <string>
#include <string_view>

namespace kd::text {

// `utf8` with everything a terminal would act on instead of show written out
// as a backslash escape, the rest unchanged (Chinese text included):
//   \xNN    a C0 control (U+0000..U+001F, tab and line feed too), DEL, or a
//           byte that is not part of valid UTF-8 (a raw 8-bit CSI 0x9b among
//           them), two lowercase hex digits;
//   \uNNNN  a C1 control (U+0080..U+009F), a bidi control (U+202A..U+202E,
//           U+2066..U+2069), a direction mark (U+200E, U+200F, U+061C), or a
//           line or paragraph separator (U+2028, U+2029), four lowercase hex
//           digits.
// A backslash stays as it is: the result is for reading, not for reading
// back. The result is valid UTF-8 and one line.
std::string printable(std::string_view utf8);

} // namespace kd::text
