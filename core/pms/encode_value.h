#pragma once
// How a value stands in a PMS request's query.

#include <QByteArray>

namespace kd::pms {

// A GBK value as it goes out: the text as UTF-8, percent-encoded so it can
// neither add keys of its own nor end the address. Letters, digits and
// - . _ ~ stay as they are; every other byte becomes %XX (a blank %20).
QByteArray encodeValue(const QByteArray& gbk);

} // namespace kd::pms
