/*
 * Keeps two maps under one number per slot: the handlers, which stay once stored, and the
 * combinations the backend has granted. Registering releases the slot's old combination, stores
 * the handler, then asks the backend for the new one. A press comes back as a signal carrying that
 * number, is queued, and looks its handler up when it runs.
 */
#include "platform/HotKeyManager.h"

#include "platform/XcbHotKeyBackend.h"

#include <QMetaObject>

namespace kestrik::platform {

HotKeyManager::HotKeyManager(std::unique_ptr<HotKeyBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{
}

// Nothing is given back at the end: the grabs end with the X connection.
HotKeyManager::~HotKeyManager() = default;

HotKeyManager &HotKeyManager::shared()
{
    static HotKeyManager *manager = new HotKeyManager(std::make_unique<XcbHotKeyBackend>());
    return *manager;
}

void HotKeyManager::registerHotKey(HotKeyID id, HotKeyPreset preset, Handler handler)
{
    // Must come before the grab, since the backend replaces nothing; a refused grab therefore
    // leaves the slot empty.
    unregister(id);
    const std::uint32_t k = hotKeyIdentifier(id);
    m_handlers[k] = std::move(handler);
    const std::optional<QKeyCombination> combination = keyCombination(preset);
    if (!combination) {
        return;
    }
    installHandlerIfNeeded();
    if (m_backend->grab(k, *combination)) {
        m_hotKeyRefs[k] = *combination;
    } else {
        m_hotKeyRefs.erase(k);
    }
}

void HotKeyManager::unregister(HotKeyID id)
{
    const std::uint32_t k = hotKeyIdentifier(id);
    if (m_hotKeyRefs.erase(k) > 0) {
        m_backend->release(k);
    }
}

bool HotKeyManager::apply(HotKeyID id, HotKeyPreset preset)
{
    const std::uint32_t k = hotKeyIdentifier(id);
    const auto found = m_handlers.find(k);
    Handler handler = found != m_handlers.end() ? found->second : Handler([] {});
    // Read before registering, which releases these keys and forgets them.
    const std::optional<QKeyCombination> held = heldCombination(id);
    registerHotKey(id, preset, std::move(handler));
    // With A held and B refused, registering has dropped A and hasKey is false, so A is grabbed
    // again below and the answer is false.
    if (!keyCombination(preset) || hasKey(id) || !m_backend->isAvailable()) {
        return true;
    }
    // Refused: the keys that worked until now keep working.
    if (held && m_backend->grab(k, *held)) {
        m_hotKeyRefs[k] = *held;
    }
    return false;
}

bool HotKeyManager::hasKey(HotKeyID id) const
{
    return m_hotKeyRefs.count(hotKeyIdentifier(id)) > 0;
}

std::optional<QKeyCombination> HotKeyManager::heldCombination(HotKeyID id) const
{
    const auto found = m_hotKeyRefs.find(hotKeyIdentifier(id));
    if (found == m_hotKeyRefs.end()) {
        return std::nullopt;
    }
    return found->second;
}

void HotKeyManager::installHandlerIfNeeded()
{
    if (m_handlerInstalled) {
        return;
    }
    m_handlerInstalled = true;
    // Connected once for all slots; a second connection would run the handler twice for each
    // press.
    connect(m_backend.get(), &HotKeyBackend::pressed, this, [this](std::uint32_t identifier) {
        // Queued, so the handler runs after the desktop's event has been dealt with.
        QMetaObject::invokeMethod(this, [this, identifier] { deliver(identifier); }, Qt::QueuedConnection);
    });
}

void HotKeyManager::deliver(std::uint32_t identifier)
{
    // Only the handler is looked up, so a press queued before unregister still runs it.
    const auto found = m_handlers.find(identifier);
    if (found == m_handlers.end() || !found->second) {
        return;
    }
    // A copy: the handler may register its own slot again.
    const Handler handler = found->second;
    handler();
}

} // namespace kestrik::platform
