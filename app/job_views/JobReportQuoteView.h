#pragma once

// A quote block: the words on a plain band of the control colour, set apart from the agent's own
// words, with the author and date under it when given.

#include "jobs/JobReportBlock.h"

#include <QWidget>

namespace bramblet {

class Theme;
class ThemedLabel;

class JobReportQuoteView : public QWidget {
    Q_OBJECT

public:
    JobReportQuoteView(Theme &theme, const JobReportBlock::Quote &quote, QWidget *parent = nullptr);

    ThemedLabel *byline() const { return m_byline; }

private:
    ThemedLabel *m_byline = nullptr;
};

} // namespace bramblet
