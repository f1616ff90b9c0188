#pragma once

// The board's labels in a sheet over the board: each can be renamed, recoloured or deleted, and
// new ones are added with a name and one of twelve colours. It changes the board only through the
// view model and closes by clearing the view model's flag; what it holds starts afresh each time.

#include "ui/ModalSheet.h"

#include <QUuid>

#include <optional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace bramblet {

class KanbanViewModel;
class SettingsTextField;
class Theme;

class KanbanLabelManagerView : public ModalSheet {
    Q_OBJECT

public:
    KanbanLabelManagerView(KanbanViewModel &model, Theme &theme, QWidget *parent = nullptr);

    static const QStringList &colorOptions();
    // The list's height for `labels` rows, one of them open for editing or not.
    static int listHeight(qsizetype labels, bool editing);

    QScrollArea *list() const { return m_list; }
    SettingsTextField *newLabelField() const { return m_newName; }
    QPushButton *addButton() const { return m_add; }
    QString newLabelColor() const { return m_newColor; }
    std::optional<QUuid> editingLabelId() const { return m_editingId; }
    SettingsTextField *editNameField() const { return m_editNameField; }
    QString editColor() const { return m_editColor; }

    void addLabel();
    void startEditing(const QUuid &labelId);
    void saveEdit();
    void cancelEdit();
    void setNewLabelColor(const QString &color);
    void setEditColor(const QString &color);
    void closeManager();

    static constexpr int sheetWidth = 400;

protected:
    KeyAction cancelAction() override;

private:
    void rebuildList();
    QWidget *swatchRow(const QString &bound, std::function<void(const QString &)> choose);

    KanbanViewModel &m_model;
    Theme &m_theme;
    QScrollArea *m_list;
    QWidget *m_rows;
    QVBoxLayout *m_rowLayout;
    SettingsTextField *m_newName;
    QPushButton *m_add;
    QWidget *m_newSwatches = nullptr;
    QVBoxLayout *m_newColumn;
    QString m_newColor = QStringLiteral("3B82F6");
    std::optional<QUuid> m_editingId;
    QString m_editNameText;
    QString m_editColor;
    SettingsTextField *m_editNameField = nullptr;
};

} // namespace bramblet
