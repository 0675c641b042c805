/*
 * Shows one of four faces, chosen from the sign-in state and whether the keyring has failed.
 * AppState's signals lead to refresh(), which replaces the host's content when the choice differs
 * and then announces it. The layout's fixed size makes the popover follow the new face.
 */
#include "views/popover/CapturePopoverView.h"

#include "app/AppState.h"
#include "views/popover/KeyringUnavailableView.h"
#include "views/popover/OnboardingView.h"
#include "views/popover/OverlayHost.h"
#include "views/popover/SignedInPopoverView.h"
#include "views/popover/Spinner.h"
#include "views/style/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

namespace kestrik::views {

namespace {
// The fixed size matters because the popover takes its size from the face. The stretches at both
// ends keep the spinner and label centred.
QWidget *makeConnectingFace(QWidget *parent)
{
    auto *face = new QWidget(parent);
    face->setObjectName(QStringLiteral("connectingView"));
    face->setFixedSize(380, 160);
    auto *row = new QHBoxLayout(face);
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(new Spinner(14, face), 0, Qt::AlignVCenter);
    auto *label = new QLabel(QStringLiteral("Connecting to Kestrik…"), face);
    label->setFont(textFont(TextStyle::body));
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return face;
}
} // namespace

CapturePopoverView::CapturePopoverView(AppState &app, OpenSettingsAction openSettings, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_openSettings(std::move(openSettings))
    , m_host(new OverlayHost(this))
{
    setObjectName(QStringLiteral("capturePopoverView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The popover is exactly as big as its face.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_host);
    // The tray menu's shortcut for the settings also works while the popover has the keyboard.
    auto *settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    connect(settings, &QShortcut::activated, this, [this] { openSettingsFromPopover(m_app, m_openSettings); });
    connect(&m_app, &AppState::authStateChanged, this, &CapturePopoverView::refresh);
    connect(&m_app, &AppState::keyringFailureChanged, this, &CapturePopoverView::refresh);
    // Builds the first face. Its faceChanged() is emitted before a caller can connect to this
    // object, so the creator should read faceWidget() instead of waiting for the signal.
    refresh();
}

QWidget *CapturePopoverView::faceWidget() const
{
    return m_host->content();
}

// An unchanged face returns early, which keeps the widget and whatever the user has entered in it.
// m_built forces the first build even when m_face's initial value happens to match.
void CapturePopoverView::refresh()
{
    const PopoverFace face = popoverFace(m_app.authState(), m_app.keyringFailure().has_value());
    if (m_built && face == m_face) {
        return;
    }
    // Recorded before the widgets are replaced, so a nested refresh() that finds the same face
    // returns at once.
    m_built = true;
    m_face = face;
    // Pages opened from the old face go with it.
    m_host->closeAll();
    switch (face) {
    case PopoverFace::signIn: m_host->setContent(new OnboardingView(m_app)); break;
    case PopoverFace::connecting: m_host->setContent(makeConnectingFace(nullptr)); break;
    case PopoverFace::signedIn: m_host->setContent(new SignedInPopoverView(m_app, m_openSettings)); break;
    case PopoverFace::keyringUnavailable: m_host->setContent(new KeyringUnavailableView(m_app)); break;
    }
    // Emitted last, so listeners find the new face already in the host.
    Q_EMIT faceChanged();
}

} // namespace kestrik::views
