#include "voice_views/TranscriptionHistoryView.h"

#include "ui/Theme.h"
#include "voice_views/VoiceTranscriptList.h"

#include <QPainter>
#include <QVBoxLayout>

namespace bramblet {

TranscriptionHistoryView::TranscriptionHistoryView(Theme &theme, VoiceInputManager &manager, ProjectName projectName,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_projectName(std::move(projectName))
    , m_list(new VoiceTranscriptList(theme, manager))
{
    setObjectName(QStringLiteral("TranscriptionHistoryView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_list);
    // Stock widgets inside (the search field, scroll bars, menus) take this theme's colours.
    theme.follow(this, [this] {
        setPalette(m_theme.palette());
        update();
    });
}

void TranscriptionHistoryView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_theme.pane());
}

} // namespace bramblet
