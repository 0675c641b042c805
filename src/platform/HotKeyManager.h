#pragma once

#include "platform/HotKeyBackend.h"
#include "support/settings/HotKeyPreset.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace kestrik::platform {

// The three global hot-key slots. Each slot keeps its handler for the life of the process
// and holds at most one key combination, taken from the desktop through a backend. A
// combination the desktop refuses at registration leaves the slot without a key and says
// nothing; the settings window can ask each slot's state. A combination chosen in the
// settings that the desktop refuses leaves the slot with the keys it held.
//
// Main thread only. A press never runs its handler inside the desktop's event: it is
// queued, and the handler stored when the queued call runs is the one that runs, so
// presses run in order and after the event has been dealt with.
class HotKeyManager : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void()>;

    // Uses `backend`; the manager owns it.
    explicit HotKeyManager(std::unique_ptr<HotKeyBackend> backend, QObject *parent = nullptr);
    ~HotKeyManager() override;

    // The process's manager, made on first use with the desktop's backend (X11 key grabs
    // where the session runs on X11; otherwise none, and every slot stays without a key).
    static HotKeyManager &shared();

    // Stores `handler` for the slot (for every preset, `disabled` included) and takes the
    // preset's combination, after giving back whatever the slot held. ("register" itself
    // is reserved in C++.)
    void registerHotKey(HotKeyID id, HotKeyPreset preset, Handler handler);

    // Gives the slot's combination back; its handler stays for the next registration.
    void unregister(HotKeyID id);

    // A preset chosen in the settings: registers the slot again with its stored handler.
    // Keys the desktop refuses (another program holds them) change nothing: the slot keeps
    // the keys it held, and the answer is false. True once the preset's keys are held, for
    // "Off", and where the desktop offers no global keys at all (nothing can be checked).
    bool applyCompose(HotKeyPreset preset) { return apply(HotKeyID::compose, preset); }
    bool applyScreenshot(HotKeyPreset preset) { return apply(HotKeyID::screenshot, preset); }
    bool applyScreenRecording(HotKeyPreset preset) { return apply(HotKeyID::screenRecording, preset); }

    // Whether the slot currently holds a key, and which.
    [[nodiscard]] bool hasKey(HotKeyID id) const;
    [[nodiscard]] std::optional<QKeyCombination> heldCombination(HotKeyID id) const;
    [[nodiscard]] bool hasHandler(HotKeyID id) const { return m_handlers.count(hotKeyIdentifier(id)) > 0; }

    // False where the desktop offers no global hot keys at all.
    [[nodiscard]] bool isAvailable() const { return m_backend->isAvailable(); }

private:
    bool apply(HotKeyID id, HotKeyPreset preset);
    void installHandlerIfNeeded();
    void deliver(std::uint32_t identifier);

    std::unique_ptr<HotKeyBackend> m_backend;
    std::map<std::uint32_t, Handler> m_handlers;
    std::map<std::uint32_t, QKeyCombination> m_hotKeyRefs;
    bool m_handlerInstalled = false;
};

} // namespace kestrik::platform
