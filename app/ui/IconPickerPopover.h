#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QLineEdit;
class QScrollArea;

namespace bramblet {

class Theme;

// The icon chooser: a search field, category chips ("All" first) and a grid of the matching
// symbols, with "No Icon" at the bottom when allowed. Choosing sets the icon and calls `dismiss`.
class IconPickerPopover : public QWidget {
    Q_OBJECT

public:
    IconPickerPopover(Theme &theme, QString selectedIcon, bool allowsNone, std::function<void()> onClearIcon,
                      std::function<void()> dismiss, QWidget *parent = nullptr);

    // The names the grid shows for a category (none or an unknown id: every name) and a search
    // text (matched case-insensitively as a substring, without trimming).
    static QStringList filteredSymbols(const std::optional<QString> &categoryId, const QString &searchText);

    QString selectedIcon() const { return m_selected; }
    QStringList shownSymbols() const { return m_shown; }
    std::optional<QString> selectedCategoryId() const { return m_category; }
    QString searchText() const { return m_search; }
    QLineEdit *searchField() const { return m_searchField; }

    void setSearchText(const QString &text);
    void selectCategory(const std::optional<QString> &categoryId);
    void choose(const QString &name);
    void chooseNone();
    QWidget *noIconButton() const { return m_noIcon; }
    QWidget *cellFor(const QString &name) const;
    QWidget *chipFor(const std::optional<QString> &categoryId) const;
    QWidget *emptyMessage() const { return m_empty; }

    static constexpr int popoverWidth = 380;
    static constexpr int popoverHeight = 420;

signals:
    void iconChosen(const QString &name);

private:
    void rebuildGrid();
    void refreshChips();

    Theme &m_theme;
    QString m_selected;
    bool m_allowsNone;
    std::function<void()> m_onClearIcon;
    std::function<void()> m_dismiss;
    QString m_search;
    std::optional<QString> m_category;
    QStringList m_shown;
    QLineEdit *m_searchField;
    QWidget *m_clearSearch;
    QWidget *m_gridHost;
    QGridLayout *m_grid;
    QWidget *m_empty = nullptr;
    QWidget *m_noIcon = nullptr;
    QList<QPair<std::optional<QString>, QWidget *>> m_chips;
    QHash<QString, QWidget *> m_cells;
};

} // namespace bramblet
