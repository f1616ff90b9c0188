#pragma once

// One card of the board in a sheet laid over the board: title, description, screenshot, labels,
// column and due date, each written at once as it changes. A change writes only the field that
// changed onto the card as the board holds it then, so an edit made elsewhere meanwhile (an agent
// through the task routes) is kept. The fields are read from the card when the sheet opens.

#include "ui/ModalSheet.h"

#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QUuid>

#include <optional>

class QDateEdit;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace bramblet {

class ConfirmationSheetPresenter;
class FlowLayout;
class KanbanViewModel;
class ScreenshotStorage;
class SettingsSwitch;
class Theme;

class KanbanCardDetailView : public ModalSheet {
    Q_OBJECT

public:
    enum class FocusedField { title, description };

    // `projectName` names the card's project folder; empty when no workspace has it.
    KanbanCardDetailView(KanbanViewModel &model, Theme &theme, QUuid cardId, ScreenshotStorage *screenshots,
                         std::function<QString(const QUuid &)> projectName, QWidget *parent = nullptr);
    ~KanbanCardDetailView() override;

    QUuid cardId() const { return m_cardId; }
    QPlainTextEdit *titleField() const { return m_title; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    SettingsSwitch *dueDateSwitch() const { return m_dueSwitch; }
    QDateEdit *datePicker() const { return m_datePicker; }
    QAbstractButton *columnPicker() const { return m_columnPicker; }
    QList<QAbstractButton *> labelChips() const;
    QWidget *screenshotRow() const { return m_screenshotRow; }
    QWidget *fullScreenshot() const { return m_full; }
    std::optional<QImage> screenshot() const { return m_image; }
    std::optional<QUuid> selectedColumnId() const { return m_selectedColumnId; }
    QDateTime dueDate() const { return m_dueDate; }

    void selectColumn(const QUuid &columnId);
    void setShowFullScreenshot(bool show);
    // "Delete": asks first; the card goes only when the confirmation is answered "Delete".
    void confirmDelete();
    ConfirmationSheetPresenter *deleteConfirmation() const { return m_confirm; }
    void archive();
    void closeDetail();

    static constexpr int sheetWidth = 520;
    // The fields between the header and the buttons; they scroll when the board is too low.
    QScrollArea *fieldsScroll() const { return m_fieldsScroll; }

protected:
    KeyAction cancelAction() override;
    KeyAction defaultAction() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void load();
    void rebuild();
    void rebuildLabels();
    void rebuildColumnMenu();
    void saveTitle();
    void saveDescription();
    void saveDueDate();
    void loadScreenshot();
    void fitTitle();

    KanbanViewModel &m_model;
    Theme &m_theme;
    QUuid m_cardId;
    QPointer<ScreenshotStorage> m_screenshots;
    std::function<QString(const QUuid &)> m_projectName;

    QPlainTextEdit *m_title;
    QPlainTextEdit *m_description;
    QWidget *m_screenshotRow;
    QWidget *m_screenshotBox;
    QWidget *m_labelsRow;
    QWidget *m_labelsBox;
    FlowLayout *m_labelFlow;
    QAbstractButton *m_columnPicker;
    SettingsSwitch *m_dueSwitch;
    QDateEdit *m_datePicker;
    QScrollArea *m_fieldsScroll;
    QWidget *m_full = nullptr;
    ConfirmationSheetPresenter *m_confirm = nullptr;

    QDateTime m_dueDate;
    std::optional<QUuid> m_selectedColumnId;
    std::optional<QImage> m_image;
    bool m_loading = false;
    bool m_loaded = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bramblet
