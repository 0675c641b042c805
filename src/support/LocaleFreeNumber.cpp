#include "support/LocaleFreeNumber.h"

#include <QByteArray>

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace kestrik {

namespace {

// The application object sets the process locale from the environment, so plain strtod
// would expect a decimal comma in many locales.
locale_t cLocale()
{
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::optional<double> parseLocaleFreeDouble(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || isCSpace(bytes.front()) || bytes.contains('\0')) {
        return std::nullopt;
    }
    char *end = nullptr;
    const double value = ::strtod_l(bytes.constData(), &end, cLocale());
    if (end != bytes.constData() + bytes.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace kestrik
