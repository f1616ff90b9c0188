/*
 * Lays out a labelled control, a free-form content row and the thin line between rows. The
 * labelled row fades as a whole through a single opacity effect, which is switched on and off with
 * the enabled state instead of being rebuilt. The constructor sets the first state and changeEvent
 * keeps it current.
 */
#include "ui/SettingsRow.h"

#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace bramblet {

SettingsRow::SettingsRow(Theme &theme, const QString &title, std::optional<QString> detail, QWidget *control,
                         QWidget *parent)
    : QWidget(parent)
    , m_title(new ThemedLabel(theme, title, systemFont(13), [](const Theme &t) { return t.text(); }))
    , m_control(control)
    , m_dim(new QGraphicsOpacityEffect(this))
{
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    texts->addWidget(m_title);
    // Without a detail, m_detail stays null and detailLabel() returns null.
    if (detail) {
        m_detail = new ThemedLabel(theme, *detail, systemFont(12), [](const Theme &t) { return t.textTertiary(); });
        m_detail->setWrapping(true);
        texts->addWidget(m_detail);
    }
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(16);
    row->addLayout(texts, 1);
    // The control may be null; the text column then takes the full width.
    if (control)
        row->addWidget(control, 0, Qt::AlignVCenter);
    setMinimumHeight(minimumHeight);
    // The row dims everything in it once; its controls see the mark and do not dim again.
    m_dim->setOpacity(disabledOpacity);
    // EnabledChange arrives only on a later change, so a row created under a disabled parent needs
    // its state set here.
    m_dim->setEnabled(!isEnabled());
    setDimsContent(this, !isEnabled());
    setGraphicsEffect(m_dim);
}

qreal SettingsRow::drawnOpacity() const
{
    // The effect keeps its reduced opacity while switched off, so its enabled flag has to be
    // checked first.
    return m_dim->isEnabled() ? m_dim->opacity() : 1.0;
}

void SettingsRow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        // Qt also sends EnabledChange when an ancestor is disabled. The effect and the mark must
        // change together, or the controls would dim a second time.
        m_dim->setEnabled(!isEnabled());
        setDimsContent(this, !isEnabled());
    }
    QWidget::changeEvent(event);
}

SettingsContentRow::SettingsContentRow(QWidget *content, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->addWidget(content, 1);
}

SettingsDivider::SettingsDivider(Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    theme.repaintOnChange(this);
}

void SettingsDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The line runs to the trailing edge: in a 300-pixel card it starts at 14 and is 286 wide.
    paintHairline(p, QRectF(leadingInset, 0, width() - leadingInset, 1), m_theme.hairline());
}

} // namespace bramblet
