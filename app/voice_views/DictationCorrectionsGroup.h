#pragma once

// The "Dictation Corrections" group of the Voice settings page: one row per correction (its term,
// what it is heard as, Edit and Remove), and one editor at a time, either in place of the row
// being edited or under the list for a new term. The group changes the list only through the
// binding it is given; saving the settings is the page's. The draft lives only in the view.

#include "model/DictationCorrections.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace bramblet {

class SettingsGroup;
class SettingsTextField;
class Theme;

class DictationCorrectionsGroup : public QWidget {
    Q_OBJECT

public:
    struct Binding {
        std::function<DictationCorrections()> get;
        std::function<void(const DictationCorrections &)> set;
    };

    // The correction being edited, as its text fields hold it.
    struct Draft {
        QUuid id;
        QString term;
        QString heardAs; // the variants separated by commas
        // Term trimmed; heard-as split at commas, each trimmed, empty ones dropped.
        DictationCorrection correction() const;
        bool operator==(const Draft &) const = default;
    };

    DictationCorrectionsGroup(Theme &theme, Binding binding, QWidget *parent = nullptr);

    std::optional<Draft> draft() const { return m_draft; }

    void addTerm();
    void edit(const DictationCorrection &entry);
    void remove(const DictationCorrection &entry);
    void save();
    void cancel();
    // Builds the rows again from the binding (the page calls it when the settings change).
    void refresh();

    // What tests look at: the shown rows' titles and details, the editor's parts.
    QStringList rowTitles() const;
    QStringList rowDetails() const;
    QPushButton *addTermButton() const { return m_add; }
    QPushButton *saveButton() const { return m_save; }
    SettingsTextField *termField() const { return m_termField; }
    SettingsTextField *heardAsField() const { return m_heardAsField; }
    // The index of the entry shown as the editor; none when the editor is a new term's or absent.
    std::optional<int> editedRow() const;

private:
    QWidget *makeEditor();
    void rebuild();

    Theme &m_theme;
    Binding m_binding;
    std::optional<Draft> m_draft;
    SettingsGroup *m_group;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_save = nullptr;
    SettingsTextField *m_termField = nullptr;
    SettingsTextField *m_heardAsField = nullptr;
    QStringList m_titles;
    QStringList m_details;
};

} // namespace bramblet
