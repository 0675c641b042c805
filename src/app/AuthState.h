#pragma once

#include "api/KSUser.h"

#include <optional>

namespace kestrik {

// Who is signed in: nobody (the initial state), a stored or pasted token being checked, or
// the user whose token the service accepted. The popover picks its root view from it.
class AuthState
{
public:
    enum class Kind { signedOut, validating, signedIn };

    AuthState() = default;

    static AuthState signedOut() { return AuthState(); }
    static AuthState validating()
    {
        AuthState state;
        state.m_kind = Kind::validating;
        return state;
    }
    static AuthState signedIn(KSUser user)
    {
        AuthState state;
        state.m_kind = Kind::signedIn;
        state.m_user = std::move(user);
        return state;
    }

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    [[nodiscard]] bool isSignedIn() const noexcept { return m_kind == Kind::signedIn; }
    [[nodiscard]] bool isValidating() const noexcept { return m_kind == Kind::validating; }
    [[nodiscard]] bool isSignedOut() const noexcept { return m_kind == Kind::signedOut; }
    // The signed-in user; none in the other states.
    [[nodiscard]] const std::optional<KSUser> &user() const noexcept { return m_user; }

    // Same state and, when signed in, a user equal in every field.
    bool operator==(const AuthState &) const = default;

private:
    Kind m_kind = Kind::signedOut;
    std::optional<KSUser> m_user;
};

} // namespace kestrik
