#pragma once
// The maker's public update key this build trusts: base64 of the raw 32-byte Ed25519 key, set
// when the program is built (CMake's TEKSTOR_UPDATE_PUBKEY). Empty when none was given; then no
// feed is trusted.
#include <QByteArray>

namespace UpdateKey {
QByteArray builtIn();
} // namespace UpdateKey
