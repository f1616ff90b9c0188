#pragma once

// The board's second strip: the card search, one chip per label that filters the cards by it (any
// of the chosen labels), a "Clear" chip while a label filter is on, and the switches of the
// archive panel and the label manager. It keeps nothing of its own: every control reads and writes
// the view model, and the bar follows the view model whoever changes it.

#include <QWidget>

class QLineEdit;
class QHBoxLayout;
class QScrollArea;

namespace bramblet {

class ChromeIconButton;
class KanbanChip;
class KanbanViewModel;
class Theme;

class KanbanFilterBar : public QWidget {
    Q_OBJECT

public:
    KanbanFilterBar(KanbanViewModel &model, Theme &theme, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    QWidget *clearSearchButton() const { return m_clearSearch; }
    // The label chips in board order, then the "Clear" chip when it is shown.
    QList<KanbanChip *> chips() const { return m_chips; }
    QScrollArea *labelArea() const { return m_labelArea; }
    ChromeIconButton *archiveButton() const { return m_archive; }
    ChromeIconButton *labelsButton() const { return m_labels; }

    static constexpr int barHeight = 36;
    static constexpr int searchWidth = 220;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildChips();
    void followInterface();

    KanbanViewModel &m_model;
    Theme &m_theme;
    QLineEdit *m_search;
    QWidget *m_searchBox;
    QWidget *m_clearSearch;
    QScrollArea *m_labelArea;
    QWidget *m_chipRow;
    QHBoxLayout *m_chipLayout;
    QList<KanbanChip *> m_chips;
    ChromeIconButton *m_archive;
    ChromeIconButton *m_labels;
};

} // namespace bramblet
