#pragma once

// A list of strings or paths of an agent launch setting, edited row by row. The rows show a draft as
// the user typed it (blank, untrimmed or repeated rows stay on screen); the stored list is always
// the normalized draft. A change of the stored list from outside that the draft does not already
// give replaces the rows.

#include "agents/AgentSettingDescriptor.h"

#include <QStringList>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace bramblet {

class SettingsTextField;
class Theme;

class AgentSettingListEditor : public QWidget {
    Q_OBJECT

public:
    AgentSettingListEditor(Theme &theme, AgentSettingInputKind inputKind, const QStringList &values = {},
                           QWidget *parent = nullptr);

    QStringList values() const { return m_values; }
    // The stored list changed from outside: the rows follow unless the draft already gives it.
    void setValues(const QStringList &values);
    QStringList draftValues() const { return m_draft; }

    QString itemText(qsizetype index) const;
    void updateItem(qsizetype index, const QString &text);
    void removeItem(qsizetype index);
    void addItem();
    void addBrowsedPaths();

    QList<SettingsTextField *> rowFields() const;
    QPushButton *addButton() const { return m_add; }
    QPushButton *chooseButton() const { return m_choose; }

signals:
    // The normalized draft, after every edit of the user's.
    void valuesChanged(const QStringList &values);

private:
    void store();
    void rebuildRows();

    Theme &m_theme;
    AgentSettingInputKind m_inputKind;
    QStringList m_values;
    QStringList m_draft;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    QPushButton *m_add;
    QPushButton *m_choose = nullptr;
};

// A small capsule with a title ("Inherited").
class AgentSettingStatusBadge : public QWidget {
    Q_OBJECT

public:
    AgentSettingStatusBadge(Theme &theme, const QString &title, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    QString m_title;
};

} // namespace bramblet
