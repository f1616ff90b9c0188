#include "layout/sheets/QuickCommandRunnerView.h"

#include "processes/ServiceViewModel.h"
#include "ui/KitPainting.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "ui/logs/UnifiedLogView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// The banner's band: `paneHeader` with a hairline under it.
class RunBanner : public QWidget {
public:
    explicit RunBanner(Theme &theme)
        : m_theme(theme)
    {
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_theme.paneHeader());
        paintHairline(p, QRectF(0, height() - 1, width(), 1), m_theme.hairline());
    }

private:
    Theme &m_theme;
};

} // namespace

QuickCommandRunnerView::QuickCommandRunnerView(Theme &theme, ServiceViewModel *runner, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_runner(runner)
{
    setObjectName(QStringLiteral("quickCommandRun"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_banner = new RunBanner(theme);
    auto *row = new QHBoxLayout(m_banner);
    row->setContentsMargins(14, 8, 14, 9);
    row->setSpacing(8);
    m_icon = new SymbolView(theme, QStringLiteral("exclamationmark.triangle.fill"), 11,
                            [](const Theme &t) { return t.fixed(FixedColor::warningAmber); });
    m_text = new ThemedLabel(
        theme, QString(), systemFont(12), [](const Theme &t) { return t.textSecondary(); }, m_banner);
    m_text->setWrapping(true);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1);
    column->addWidget(m_banner);

    m_output = new UnifiedLogView(theme, this);
    column->addWidget(m_output, 1);
    if (runner) {
        m_output->followBuffer(runner->logBuffer());
        connect(runner, &ServiceViewModel::changed, this, &QuickCommandRunnerView::refresh);
    }
    refresh();
}

void QuickCommandRunnerView::refresh()
{
    const std::optional<QString> warning = m_runner ? m_runner->stallWarningText() : std::nullopt;
    m_banner->setVisible(warning.has_value());
    if (!warning)
        return;
    m_text->setText(*warning);
    // A failure is red; a stall that may still recover is amber.
    const bool failed = m_runner->effectiveState() == ProcessState::failed;
    m_icon->setColorRole(
        [failed](const Theme &t) { return t.fixed(failed ? FixedColor::errorRed : FixedColor::warningAmber); });
}

} // namespace bramblet
