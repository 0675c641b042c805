#include "views/fields/FieldChipsRow.h"

#include "app/AppState.h"
#include "views/FlowLayout.h"
#include "views/fields/ChipLabel.h"

namespace kestrik::views {

namespace {
struct DefaultChip
{
    DefaultField field;
    const char *icon;
    const char *text;
};

constexpr DefaultChip defaultChips[] = {
    {DefaultField::status, "checkmark.circle.fill", "Status"},
    {DefaultField::assignee, "person.crop.circle", "Assignee"},
    {DefaultField::dueDate, "calendar", "Due date"},
    {DefaultField::priority, "flag", "Priority"},
    {DefaultField::tags, "tag", "Tags"},
};
} // namespace

FieldChipsRow::FieldChipsRow(AppState &app, ListContext &context, bool showCustomFields, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_context(context)
    , m_showCustomFields(showCustomFields)
    , m_flow(new FlowLayout(this, 6))
{
    setObjectName(QStringLiteral("fieldChipsRow"));
    m_flow->setContentsMargins(0, 0, 0, 0);
    connect(&m_context, &ListContext::fieldsChanged, this, &FieldChipsRow::rebuild);
    connect(&m_app.settings(), &SettingsStore::settingsChanged, this, &FieldChipsRow::rebuild);
    rebuild();
}

QStringList FieldChipsRow::chipTexts() const
{
    QStringList texts;
    for (const auto *chip : findChildren<ChipLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
        texts.append(chip->text());
    }
    return texts;
}

void FieldChipsRow::rebuild()
{
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto &visible = m_app.settings().settings().visibleDefaultFields;
    for (const DefaultChip &chip : defaultChips) {
        if (visible.contains(chip.field)) {
            m_flow->addWidget(new ChipLabel(QString::fromLatin1(chip.icon), QString::fromUtf8(chip.text),
                                            std::nullopt, false, this));
        }
    }
    if (m_showCustomFields) {
        for (const CustomField &field : m_context.fields()) {
            if (CustomField::editableTypes().contains(field.type)) {
                m_flow->addWidget(new ChipLabel(QString(), field.name, std::nullopt, false, this));
            }
        }
    }
    updateGeometry();
}

} // namespace kestrik::views
