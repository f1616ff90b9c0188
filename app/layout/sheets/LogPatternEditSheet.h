/*
 * An edit form that holds a log pattern as plain members beside the widgets showing them. Input
 * handlers write the members, and validateRegex() and refresh() bring the widgets back in line, so
 * the getters report the current input even when it cannot be saved. Whether the sheet adds or
 * edits is fixed by the constructor's first optional. LogSeverityOption is a passive choice button
 * whose selection the sheet controls.
 */
#pragma once

// The sheet that adds, edits or deletes one log pattern. It checks a regular expression while it is
// typed, tests it against a sample line, and hands the finished pattern to its caller; it stores
// nothing and never closes itself.

#include "model/LogPattern.h"
#include "ui/ModalSheet.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

// Declared outside the namespace because it is Qt's global class; inside it would name a different
// type.
class QPushButton;

namespace bramblet {

class SettingsSegmentedPicker;
class SettingsSwitch;
class SettingsTextField;
class SheetField;
class SheetMessage;
class Theme;
class ThemedLabel;
class SymbolView;

// One severity choice of the sheet: symbol and label on a rounded body tinted when selected.
class LogSeverityOption : public QAbstractButton {
    Q_OBJECT

public:
    LogSeverityOption(Theme &theme, LogPattern::Severity severity, QWidget *parent = nullptr);
    LogPattern::Severity severity() const { return m_severity; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Held by reference, so the theme must outlive the widget.
    Theme &m_theme;
    LogPattern::Severity m_severity;
    bool m_selected = false;
};

class LogPatternEditSheet : public ModalSheet {
    Q_OBJECT

public:
    using Save = std::function<void(const LogPattern &)>;

    // `onDelete` may be null and is ignored when adding; the sheet then has no delete button.
    LogPatternEditSheet(Theme &theme, std::optional<LogPattern> patternToEdit, std::optional<QString> initialPattern,
                        Save onSave, Save onDelete, std::function<void()> onDismiss, QWidget *parent = nullptr);

    bool isEditing() const { return m_patternToEdit.has_value(); }
    bool canSave() const;
    bool testMatches() const;
    void save();

    QString name() const { return m_name; }
    QString pattern() const { return m_pattern; }
    LogPattern::PatternType patternType() const { return m_type; }
    LogPattern::Severity severity() const { return m_severity; }
    bool isEnabled() const { return m_enabled; }
    // Empty for text patterns and for an empty pattern, so no error does not yet mean that the
    // form can be saved.
    std::optional<QString> regexError() const { return m_regexError; }

    void setPatternType(LogPattern::PatternType type);
    void setSeverity(LogPattern::Severity severity);

    SettingsTextField *nameField() const { return m_nameField; }
    SettingsTextField *patternField() const { return m_patternField; }
    SettingsTextField *testField() const { return m_testField; }
    SettingsSwitch *enabledSwitch() const { return m_enabledSwitch; }
    // refresh() hides the row around this widget, not the widget itself, so isVisible() tells
    // whether it shows and isHidden() does not.
    QWidget *testSection() const { return m_testSection; }
    SheetMessage *errorMessage() const { return m_error; }
    ThemedLabel *testResult() const { return m_testText; }
    QList<LogSeverityOption *> severityOptions() const { return m_options; }
    QPushButton *saveButton() const { return m_saveButton; }
    // Null when adding, or when no delete callback was given.
    QPushButton *deleteButton() const { return m_deleteButton; }

    // A static constant, so the constructor can pass it to ModalSheet before any member exists.
    static constexpr int width = 460;

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;

private:
    void validateRegex();
    void refresh();

    Theme &m_theme;
    std::optional<LogPattern> m_patternToEdit;
    Save m_onSave;
    Save m_onDelete;
    std::function<void()> m_onDismiss;

    QString m_name;
    QString m_pattern;
    // These defaults are what a new pattern starts with; editing overwrites them from the given
    // pattern.
    LogPattern::PatternType m_type = LogPattern::PatternType::text;
    LogPattern::Severity m_severity = LogPattern::Severity::info;
    bool m_enabled = true;
    std::optional<QString> m_regexError;
    QString m_testInput;

    SettingsTextField *m_nameField = nullptr;
    SettingsSegmentedPicker *m_typePicker = nullptr;
    SheetField *m_patternRow = nullptr;
    SettingsTextField *m_patternField = nullptr;
    SheetMessage *m_error = nullptr;
    QWidget *m_testSection = nullptr;
    SettingsTextField *m_testField = nullptr;
    QWidget *m_testLine = nullptr;
    SymbolView *m_testIcon = nullptr;
    ThemedLabel *m_testText = nullptr;
    QList<LogSeverityOption *> m_options;
    SettingsSwitch *m_enabledSwitch = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
};

} // namespace bramblet
