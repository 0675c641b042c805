#include "views/style/PlainText.h"

#include <QTextDocument>

namespace kestrik::views {

QString plainText(const QString &text, bool wrap)
{
    // Only a text Qt would take for markup needs escaping; any other is shown as it is.
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    return Qt::convertFromPlainText(text, wrap ? Qt::WhiteSpaceNormal : Qt::WhiteSpaceNoWrap);
}

} // namespace kestrik::views
