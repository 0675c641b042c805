/*
 * Turns each kind of service failure into the sentence a view shows. The constructor derives that
 * text once through textFor(), hands it to AppError and keeps the case beside it. textFor() visits
 * the variant with one lambda per alternative, so an alternative added without its lambda does not
 * compile.
 */
#include "api/KSError.h"

namespace kestrik {

namespace {
// Merges several lambdas into one callable, from which std::visit picks the overload for the type
// held.
template<class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template<class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;
} // namespace

// The base is initialised before m_case, so textFor() reads the value before it is moved from.
KSError::KSError(Case value)
    : AppError(textFor(value))
    , m_case(std::move(value))
{
}

KSError KSError::invalidIdentifier()
{
    return server(std::nullopt, QStringLiteral("Invalid Kestrik identifier."), std::nullopt);
}

QString KSError::textFor(const Case &value)
{
    return std::visit(
        Overloaded{
            [](const Unauthorized &e) {
                // An empty detail counts as none and gives the standard sentence.
                if (e.detail && !e.detail->isEmpty()) {
                    return *e.detail;
                }
                return QStringLiteral("Kestrik rejected the API token. Check it in Settings.");
            },
            [](const RateLimited &) { return QStringLiteral("Kestrik rate limit reached. Try again in a moment."); },
            [](const Server &e) { return e.message; },
            [](const Network &) { return QStringLiteral("Couldn't reach Kestrik. Check your connection."); },
            [](const Decoding &) { return QStringLiteral("Unexpected response from Kestrik."); },
            [](const NotAuthenticated &) {
                return QStringLiteral("You're not signed in. Add your Kestrik API token in Settings.");
            },
            [](const StorageLimitExceeded &) {
                return QStringLiteral("Your Kestrik workspace storage limit has been reached. Upgrade your plan or "
                                      "free up space, then try again.");
            },
            [](const InvalidResponse &) { return QStringLiteral("Unexpected response from Kestrik."); },
        },
        value);
}

} // namespace kestrik
