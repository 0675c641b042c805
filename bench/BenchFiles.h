#pragma once

// Small helpers the memory benchmarks share: reading the process's memory figures, starting
// its peak again, and writing a large source file.

#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace kestrik::bench {

// A "Field: <n> kB" line of a /proc file, in KiB; -1 when absent.
inline long long procKiB(const char *file, const char *field)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stoll(line.substr(std::strlen(field) + 1));
        }
    }
    return -1;
}

inline long long statusKiB(const char *field)
{
    return procKiB("/proc/self/status", field);
}

// Lets the peak resident size start again from the current one.
inline void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Writes `bytes` of varied (not compressible) data to `path`; exits when it cannot.
inline QString makeSourceFile(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    QByteArray chunk(4 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        chunk[i] = char((i * 2654435761u) >> 24);
    }
    for (qint64 written = 0; written < bytes;) {
        const qint64 n = std::min<qint64>(chunk.size(), bytes - written);
        file.write(chunk.constData(), n);
        written += n;
    }
    return path;
}

} // namespace kestrik::bench
