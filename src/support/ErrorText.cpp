/*
 * Sorts a stored exception by rethrowing it into typed handlers, with a fixed sentence when
 * neither type matches.
 */
#include "support/ErrorText.h"

#include "support/AppError.h"

namespace kestrik {

QString errorText(const std::exception_ptr &error)
{
    try {
        // `error` must not be null: rethrowing a null pointer is undefined.
        std::rethrow_exception(error);
    } catch (const AppError &appError) {
        return appError.errorDescription();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    return QStringLiteral("An unknown error occurred.");
}

} // namespace kestrik
