/*
 * Runs a block and turns a PlatformException into a false result. `error` is written only then, so
 * after success it still holds whatever it held before.
 */
#include "PlatformExceptionGuard.h"

namespace PlatformExceptionGuard {

bool catchException(const std::function<void()>& block, PlatformError* error)
{
    try {
        block();
        return true;
    } catch (const PlatformException& e) {
        if (error) {
            error->domain = PlatformError::kDomain;
            error->code = 1;
            error->description = e.reason().empty() ? e.name() : e.reason();
        }
        return false;
    }
}

} // namespace PlatformExceptionGuard
