/*
 * Hands out the TEKSTOR_UPDATE_PUBKEY macro, which must expand to a string literal.
 */
#include "Update/UpdateKey.h"

namespace UpdateKey {
QByteArray builtIn() { return QByteArrayLiteral(TEKSTOR_UPDATE_PUBKEY); }
} // namespace UpdateKey
