#pragma once

#include <QMimeData>

#include <atomic>

namespace kestrik::test {

// A drag's data that counts each time its content is asked for. Data another program drags
// is produced on demand and may be large, so asking for it costs.
class CountingMimeData : public QMimeData
{
public:
    [[nodiscard]] int reads() const { return m_reads; }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        ++m_reads;
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    mutable std::atomic<int> m_reads{0};
};

} // namespace kestrik::test
