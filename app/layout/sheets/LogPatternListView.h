#pragma once

// One list of log patterns (global, workspace or service) under a heading: "Add Pattern" and a
// click on a row open the pattern edit sheet, and every change goes straight back to the caller
// through `onChange`. The caller owns the list and decides when it is stored.

#include "layout/sheets/LogPatternEditSheet.h"
#include "model/LogPattern.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace bramblet {

class Theme;

// One pattern in the list: severity symbol, name and pattern text, type badge, enabled dot, chevron.
class LogPatternRow : public QAbstractButton {
    Q_OBJECT

public:
    LogPatternRow(Theme &theme, const LogPattern &pattern, QWidget *parent = nullptr);
    const LogPattern &pattern() const { return m_pattern; }
    bool isHovered() const { return m_hovered; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Theme &m_theme;
    LogPattern m_pattern;
    bool m_hovered = false;
};

class LogPatternListView : public QWidget {
    Q_OBJECT

public:
    using Change = std::function<void(const QList<LogPattern> &)>;

    LogPatternListView(Theme &theme, QList<LogPattern> patterns, const QString &title, const QString &description,
                       Change onChange, QWidget *parent = nullptr);
    ~LogPatternListView() override;

    const QList<LogPattern> &patterns() const { return m_patterns; }

    void addPattern(const LogPattern &pattern);
    void updatePattern(const LogPattern &pattern);
    void deletePattern(const LogPattern &pattern);

    // The sheets: "Add Pattern", and a click on a row.
    void showAddSheet();
    void showEditSheet(const LogPattern &pattern);
    LogPatternEditSheet *addSheet() const { return m_addSheet; }
    LogPatternEditSheet *editSheet() const { return m_editSheet; }

    QPushButton *addButton() const { return m_add; }
    QWidget *emptyState() const { return m_empty; }
    QList<LogPatternRow *> rows() const;

private:
    void write();
    void rebuild();

    Theme &m_theme;
    QList<LogPattern> m_patterns;
    Change m_onChange;
    QPushButton *m_add;
    QWidget *m_empty;
    QWidget *m_group = nullptr;
    QVBoxLayout *m_body;
    QPointer<LogPatternEditSheet> m_addSheet;
    QPointer<LogPatternEditSheet> m_editSheet;
};

} // namespace bramblet
