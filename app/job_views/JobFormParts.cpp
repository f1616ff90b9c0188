#include "job_views/JobFormParts.h"

#include "ui/FixedColor.h"
#include "ui/SettingsTextEditor.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QVBoxLayout>

namespace bramblet {

JobFormBox::JobFormBox(int spacing, QWidget *parent)
    : QWidget(parent)
    , m_rows(new QVBoxLayout(this))
{
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(spacing);
}

void JobFormBox::rebuild(const std::function<void(QVBoxLayout *)> &build)
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *layout = item->layout()) {
            // Nested rows: their widgets are children of this box, dropped with the same care.
            while (QLayoutItem *inner = layout->takeAt(0)) {
                if (QWidget *widget = inner->widget()) {
                    widget->hide();
                    widget->deleteLater();
                }
                delete inner;
            }
        }
        delete item;
    }
    build(m_rows);
    setVisible(m_rows->count() > 0);
}

ThemedLabel *jobNoteLabel(Theme &theme, const QString &text, bool tertiary)
{
    auto *label = new ThemedLabel(theme, text, systemFont(12), [tertiary](const Theme &t) {
        return tertiary ? t.textTertiary() : t.textSecondary();
    });
    label->setTextFormat(Qt::PlainText);
    label->setWrapping(true);
    return label;
}

ThemedLabel *jobErrorLabel(Theme &theme, const QString &text)
{
    auto *label =
        new ThemedLabel(theme, text, systemFont(12), [](const Theme &t) { return t.fixed(FixedColor::removalRed); });
    label->setTextFormat(Qt::PlainText);
    label->setWrapping(true);
    return label;
}

QCheckBox *jobCheckBox(Theme &theme, const QString &title, bool checked)
{
    auto *box = new QCheckBox(title);
    box->setFont(systemFont(12));
    box->setChecked(checked);
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText, theme.text());
    box->setPalette(palette);
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

SettingsTextEditor *jobTextEditor(Theme &theme, const QString &text, int height)
{
    auto *editor = new SettingsTextEditor(theme, text, height);
    editor->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    editor->setFixedHeight(height);
    return editor;
}

} // namespace bramblet
