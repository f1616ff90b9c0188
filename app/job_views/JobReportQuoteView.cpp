/*
 * Shows quoted text in a filled band with an optional byline under it. The quote goes in as rich
 * text only to get a set line height, which is why it has to be escaped first.
 */
#include "job_views/JobReportQuoteView.h"

#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QVBoxLayout>

namespace bramblet {

JobReportQuoteView::JobReportQuoteView(Theme &theme, const JobReportBlock::Quote &quote, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto *band = new ThemeFill(theme, [](const Theme &t) { return t.control(); });
    auto *bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(14, 12, 14, 12);
    // 4 of extra space between lines: set as the paragraph's line height.
    QFont font = systemFont(15);
    auto *text = new ThemedLabel(theme, QString(), font, [](const Theme &t) { return t.text(); });
    text->setTextFormat(Qt::RichText);
    // A font with a line spacing of 18 pixels gives a line height of 22.
    const int lineHeight = qRound(QFontMetricsF(font).lineSpacing()) + 4;
    // Escaping comes before the newlines turn into break tags, or those tags would show as text.
    // The quote goes in with the last arg call, so a %1 inside it is not taken for a placeholder.
    text->setText(QStringLiteral("<div style=\"line-height:%1px\">%2</div>")
                      .arg(lineHeight)
                      .arg(quote.text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    text->setWrapping(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bandLayout->addWidget(text);
    layout->addWidget(band);

    // Without a byline m_byline stays null, so users of byline() must check it.
    if (const std::optional<QString> byline = JobReportBlock::Quote::byline(quote.author, quote.date)) {
        m_byline = new ThemedLabel(theme, *byline, systemFont(13), [](const Theme &t) { return t.textSecondary(); });
        m_byline->setWrapping(true);
        m_byline->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(m_byline);
    }
}

} // namespace bramblet
