#pragma once

// The button at the end of the view tab bar that stands for the quick-command runs of the file
// drawer's Run tab. Its terminal icon's frame circles while runs are going and turns red while a
// failed run has not been seen; a click shows the run output in the drawer or hides it again.
// The drawer is another part of the program: it hands its runs in through Source.

#include <QAbstractButton>
#include <QList>
#include <QUuid>

#include <functional>

class QTimer;

namespace bramblet {

class ServiceViewModel;
class Theme;

class QuickCommandRunsButton : public QAbstractButton {
    Q_OBJECT

public:
    struct Source {
        // The runs listed in the Run tab, with their runners (null for a runner that went).
        std::function<QList<ServiceViewModel *>()> runs;
        std::function<bool()> hasUnseenFailure;
        std::function<bool()> isVisible;
        std::function<bool()> isBottomCollapsed;
        std::function<bool()> hasCurrentRun;
        std::function<void()> toggleRunOutput;
        // False: there is no drawer to show the output in; the button is disabled and says so.
        std::function<bool()> isAvailable;
    };

    QuickCommandRunsButton(Theme &theme, Source source, QWidget *parent = nullptr);

    int runningCount() const;
    bool hasUnseenFailure() const;
    QString helpText() const;
    bool isAvailable() const { return !m_source.isAvailable || m_source.isAvailable(); }
    static constexpr const char *unavailableText = "This version of Bramblet has no sidebar to show command output in";
    // Reads the source again (the owner calls it when the drawer's runs change).
    void refresh();

    QSize sizeHint() const override { return {side, side}; }
    static constexpr int side = 28;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Theme &m_theme;
    Source m_source;
    QTimer *m_tick;
    qreal m_phase = 0;
    bool m_hovered = false;
};

} // namespace bramblet
