#include "support/SessionLog.h"

#include <cstdio>

namespace kestrik {

void writeToSessionLog(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace kestrik
