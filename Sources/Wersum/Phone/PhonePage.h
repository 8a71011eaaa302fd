#pragma once
// The built-in phone page and the one HTTP reply the page server ever sends.
#include <QByteArray>

namespace PhonePage {
// The page's bytes, from the program's resources (read once).
const QByteArray& bytes();
// Status line, the three headers and the page: the whole reply, byte for byte.
QByteArray reply(const QByteArray& page);
} // namespace PhonePage
