#pragma once

#include "support/AppError.h"

namespace kestrik {

class PersonalTokenError : public AppError
{
public:
    enum class Kind { InvalidFormat, KeychainFailed };

    // The pasted text is not a personal token of the service.
    static PersonalTokenError invalidFormat();
    // Storing the token failed; carries the store's own text.
    static PersonalTokenError keychainFailed(const AppError &cause);

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }

private:
    PersonalTokenError(Kind kind, QString text)
        : AppError(std::move(text))
        , m_kind(kind)
    {
    }
    Kind m_kind;
};

} // namespace kestrik
