/*
 * Pairs a typed failure case with the text handed to AppError. The static makers wrap a message,
 * or none, in a case. The constructor derives the text from that case, then keeps the case for
 * value() and comparison.
 */
#pragma once

#include "support/AppError.h"

#include <QString>

#include <variant>

namespace kestrik {

// The error of an external attachment store.
class StorageProviderError : public AppError
{
public:
    struct MissingConfiguration
    {
        QString message;
        bool operator==(const MissingConfiguration &) const = default;
    };
    struct UploadFailed
    {
        QString message;
        bool operator==(const UploadFailed &) const = default;
    };
    struct InvalidResponse
    {
        bool operator==(const InvalidResponse &) const = default;
    };
    using Case = std::variant<MissingConfiguration, UploadFailed, InvalidResponse>;

    // The base is built before m_case, so textFor() still reads an intact value; only afterwards
    // is it moved from.
    explicit StorageProviderError(Case value)
        : AppError(textFor(value))
        , m_case(std::move(value))
    {
    }

    static StorageProviderError missingConfiguration(QString message)
    {
        return StorageProviderError(MissingConfiguration{std::move(message)});
    }
    static StorageProviderError uploadFailed(QString message) { return StorageProviderError(UploadFailed{std::move(message)}); }
    static StorageProviderError invalidResponse() { return StorageProviderError(InvalidResponse{}); }

    [[nodiscard]] const Case &value() const noexcept { return m_case; }

    static QString textFor(const Case &value)
    {
        if (const auto *missing = std::get_if<MissingConfiguration>(&value)) {
            return missing->message;
        }
        if (const auto *failed = std::get_if<UploadFailed>(&value)) {
            return failed->message;
        }
        // InvalidResponse carries no message, so it ends here with a fixed text.
        return QStringLiteral("Unexpected response from storage provider.");
    }

    // Compares the kind as well as the text: MissingConfiguration and UploadFailed with the same
    // message are unequal.
    friend bool operator==(const StorageProviderError &a, const StorageProviderError &b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

} // namespace kestrik
