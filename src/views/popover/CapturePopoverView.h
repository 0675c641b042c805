#pragma once

#include "features/popover/PopoverFace.h"
#include "views/popover/SettingsOpening.h"

#include <QWidget>

namespace kestrik {
class AppState;
}

namespace kestrik::views {

class OverlayHost;

// Everything the status item's popover shows. One face at a time, by the sign-in state:
// the sign-in view while nobody is signed in, "Connecting to Kestrik…" while a token is
// being checked, and the signed-in layout otherwise; while the active account's token is
// in the desktop keyring but can't be read, why, with "Try again". A face is built anew
// each time the state moves to it, so it starts without the view state of an earlier visit.
//
// Sheets and inner popovers of the faces are drawn inside this widget (overlayHost()).
// The widget's size follows its face; a window hosting it should take its size hint.
class CapturePopoverView : public QWidget
{
    Q_OBJECT
public:
    CapturePopoverView(AppState &app, OpenSettingsAction openSettings, QWidget *parent = nullptr);

    [[nodiscard]] PopoverFace face() const { return m_face; }
    [[nodiscard]] QWidget *faceWidget() const;
    [[nodiscard]] OverlayHost *overlayHost() const { return m_host; }

Q_SIGNALS:
    // Another face is shown; its size may differ.
    void faceChanged();

private:
    void refresh();

    AppState &m_app;
    OpenSettingsAction m_openSettings;
    OverlayHost *m_host;
    PopoverFace m_face = PopoverFace::signIn;
    bool m_built = false;
};

} // namespace kestrik::views
