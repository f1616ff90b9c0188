#pragma once

// One quick command's run: a banner while the run has stalled or failed, above the run's live
// output. The run belongs to its runner in the application state; this view only shows it, so
// hiding or rebuilding it never stops the command.

#include <QPointer>
#include <QWidget>

namespace bramblet {

class ServiceViewModel;
class SymbolView;
class Theme;
class ThemedLabel;
class UnifiedLogView;

class QuickCommandRunnerView : public QWidget {
    Q_OBJECT

public:
    QuickCommandRunnerView(Theme &theme, ServiceViewModel *runner, QWidget *parent = nullptr);

    ServiceViewModel *runner() const { return m_runner; }
    QWidget *banner() const { return m_banner; }
    ThemedLabel *bannerText() const { return m_text; }
    UnifiedLogView *output() const { return m_output; }

private:
    void refresh();

    Theme &m_theme;
    QPointer<ServiceViewModel> m_runner;
    QWidget *m_banner;
    SymbolView *m_icon;
    ThemedLabel *m_text;
    UnifiedLogView *m_output;
};

} // namespace bramblet
