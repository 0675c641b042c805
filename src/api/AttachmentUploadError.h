/*
 * An application error that can only be built through its named factory, because the constructor
 * is private; the case passed there picks the message handed to AppError and is kept for value().
 */
#pragma once

#include "support/AppError.h"

#include <QHashFunctions>

namespace kestrik {

// The error of an attachment whose staged file is no longer there when its upload starts.
class AttachmentUploadError : public AppError
{
public:
    enum class Case { FileMissing };

    static AttachmentUploadError fileMissing() { return AttachmentUploadError(Case::FileMissing); }

    [[nodiscard]] Case value() const noexcept { return m_case; }

    static QString textFor(Case value)
    {
        switch (value) {
        case Case::FileMissing:
            break;
        }
        // Placed after the switch so that a value outside the enumerators still returns a text.
        return QStringLiteral("Attachment file not found on disk.");
    }

    friend bool operator==(const AttachmentUploadError &a, const AttachmentUploadError &b)
    {
        return a.m_case == b.m_case;
    }
    friend size_t qHash(const AttachmentUploadError &error, size_t seed = 0) noexcept
    {
        // Hashes the same field that operator== compares, so equal errors get equal hashes for the
        // same seed.
        return ::qHash(static_cast<int>(error.m_case), seed);
    }

private:
    explicit AttachmentUploadError(Case value)
        : AppError(textFor(value))
        , m_case(value)
    {
    }

    Case m_case;
};

} // namespace kestrik
