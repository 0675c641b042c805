/*
 * Writes lines to stderr in the local encoding, flushing each one before the atomic count of lines
 * goes up.
 */
#include "support/SessionLog.h"

#include <atomic>
#include <cstdio>

namespace kestrik {

namespace {

std::atomic<std::uint64_t> sessionLogLines{0};

} // namespace

void writeToSessionLog(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    ++sessionLogLines;
}

std::uint64_t sessionLogLinesWritten()
{
    return sessionLogLines.load();
}

} // namespace kestrik
