/*
 * Builds the form for one log pattern and keeps it consistent while the user types. Field signals
 * copy each new value into a member; a change of pattern or type goes through validateRegex(),
 * which ends in refresh(), while name, test text and severity go to refresh() directly. refresh()
 * derives the changeable display from the members: placeholder, error, test result, selected
 * severity and the Save button. Results leave through the caller's callbacks, and save() reads the
 * members, not the widgets. The constructor must create the widgets before its closing
 * validateRegex() call, because refresh() uses them without null checks.
 */
#include "layout/sheets/LogPatternEditSheet.h"

#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsSegmentedPicker.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SheetFolderField.h"
#include "ui/SheetText.h"
#include "ui/SymbolIcon.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// colorHex() takes a dark flag, hence the negated isLight(). The color is looked up on each call
// and not stored, so a repaint after a theme change picks the matching variant.
QColor severityColor(const Theme &theme, LogPattern::Severity severity)
{
    return Theme::colorFromHex(LogPattern::colorHex(severity, !theme.isLight()));
}

// refresh() finds the detail label by comparing its text with these exact strings, so the detail
// shown in the sheet must come from here and the two texts must stay different.
QString detailFor(LogPattern::PatternType type)
{
    return type == LogPattern::PatternType::text ? QStringLiteral("Text to search for, case-insensitive.")
                                                 : QStringLiteral("Regular expression, case-insensitive.");
}

QString placeholderFor(LogPattern::PatternType type)
{
    return type == LogPattern::PatternType::text ? QStringLiteral("e.g. error") : QStringLiteral("e.g. error.*timeout");
}

// sizeHint() and paintEvent() both lay out from these two values; a width used in only one of them
// would cut the label or leave a gap.
constexpr int optionIconSide = 13;
constexpr int optionSpacing = 5;

} // namespace

// The option only reports clicks. It is not checkable, so its look changes when the sheet calls
// setSelected(), not through the click itself.
LogSeverityOption::LogSeverityOption(Theme &theme, LogPattern::Severity severity, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_severity(severity)
{
    setText(LogPattern::label(severity));
    setHoverCursor(this);
    // A click leaves the keyboard focus where it was, so the user can go on typing in a text field
    // after choosing a severity.
    setFocusPolicy(Qt::NoFocus);
    theme.repaintOnChange(this);
}

// The sheet's refresh() calls this on each option after every keystroke in its text fields, so an
// unchanged state returns before any layout or paint work.
void LogSeverityOption::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    updateGeometry();
    update();
}

QSize LogSeverityOption::sizeHint() const
{
    // Sized for the semibold label so that selecting does not make the row jump.
    const QFontMetrics metrics(systemFont(12, QFont::DemiBold));
    // For a label 40 wide this gives 10 + 13 + 5 + 40 + 10 = 78; paintEvent() then has 78 - 23 - 5
    // - 10 = 40 left for the text.
    return {10 + optionIconSide + optionSpacing + metrics.horizontalAdvance(text()) + 10, 26};
}

void LogSeverityOption::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = severityColor(m_theme, m_severity);
    paintRoundedFrame(painter, QRectF(rect()), 6, m_selected ? withOpacity(tint, 0.15) : m_theme.control(),
                      m_selected ? tint : m_theme.hairline());
    // At the hinted height of 26 the icon starts at (26 - 13) / 2.0 = 6.5. Its right edge is x =
    // 23, which puts the label at x = 28.
    const QRectF icon(10, (height() - optionIconSide) / 2.0, optionIconSide, optionIconSide);
    SymbolIcon::paint(painter, icon, LogPattern::symbolName(m_severity), tint);
    painter.setFont(systemFont(12, m_selected ? QFont::DemiBold : QFont::Normal));
    painter.setPen(m_selected ? m_theme.textStrong() : m_theme.textSecondary());
    const QRectF label(icon.right() + optionSpacing, 0, width() - icon.right() - optionSpacing - 10, height());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text());
}

// The title test in the base initializer may read `patternToEdit` because bases are initialized
// before members, so it has not been moved from yet. When both optionals are set, the pattern to
// edit wins and `initialPattern` is ignored.
LogPatternEditSheet::LogPatternEditSheet(Theme &theme, std::optional<LogPattern> patternToEdit,
                                         std::optional<QString> initialPattern, Save onSave, Save onDelete,
                                         std::function<void()> onDismiss, QWidget *parent)
    : ModalSheet(theme, patternToEdit ? QStringLiteral("Edit Log Pattern") : QStringLiteral("Add Log Pattern"),
                 std::nullopt, width, onDismiss, true, parent)
    , m_theme(theme)
    , m_patternToEdit(std::move(patternToEdit))
    , m_onSave(std::move(onSave))
    , m_onDelete(std::move(onDelete))
    , m_onDismiss(std::move(onDismiss))
{
    setObjectName(QStringLiteral("logPatternEditSheet"));
    // Fields start from the pattern being edited, or from the chosen log text when adding.
    if (m_patternToEdit) {
        m_name = m_patternToEdit->name;
        m_pattern = m_patternToEdit->pattern;
        m_type = m_patternToEdit->patternType;
        m_severity = m_patternToEdit->severity;
        m_enabled = m_patternToEdit->isEnabled;
    } else if (initialPattern) {
        m_pattern = *initialPattern;
    }

    auto *form = new QWidget;
    auto *stack = new QVBoxLayout(form);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);

    m_nameField = new SettingsTextField(theme, QStringLiteral("e.g. Error Detection"), m_name);
    m_nameField->setObjectName(QStringLiteral("name"));
    stack->addWidget(new SheetField(theme, QStringLiteral("Name"), std::nullopt, std::nullopt, m_nameField));

    // The choices travel as ints inside QVariant, so selections are compared with toInt() and cast
    // back to PatternType; the function at the end turns a value into its caption.
    m_typePicker =
        new SettingsSegmentedPicker(theme,
                                    {QVariant::fromValue(int(LogPattern::PatternType::text)),
                                     QVariant::fromValue(int(LogPattern::PatternType::regex))},
                                    QVariant::fromValue(int(m_type)), [](const QVariant &v) {
                                        return LogPattern::PatternType(v.toInt()) == LogPattern::PatternType::text
                                            ? QStringLiteral("Contains Text")
                                            : QStringLiteral("Regular Expression");
                                    });
    m_typePicker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    stack->addWidget(new SheetField(theme, QStringLiteral("Pattern Type"), std::nullopt, std::nullopt, m_typePicker));

    auto *patternBox = new QWidget;
    auto *patternStack = new QVBoxLayout(patternBox);
    patternStack->setContentsMargins(0, 0, 0, 0);
    patternStack->setSpacing(6);
    m_patternField = new SettingsTextField(theme, placeholderFor(m_type), m_pattern, true);
    m_patternField->setObjectName(QStringLiteral("pattern"));
    patternStack->addWidget(m_patternField);
    m_error = new SheetMessage(theme, QString(), true);
    m_error->setObjectName(QStringLiteral("regexError"));
    patternStack->addWidget(m_error);
    m_patternRow = new SheetField(theme, QStringLiteral("Pattern"), detailFor(m_type), std::nullopt, patternBox);
    stack->addWidget(m_patternRow);

    m_testSection = new QWidget;
    auto *testStack = new QVBoxLayout(m_testSection);
    testStack->setContentsMargins(0, 0, 0, 0);
    testStack->setSpacing(6);
    m_testField = new SettingsTextField(theme, QStringLiteral("Enter test text…"), QString(), true);
    m_testField->setObjectName(QStringLiteral("testInput"));
    testStack->addWidget(m_testField);
    m_testLine = new QWidget;
    auto *testRow = new QHBoxLayout(m_testLine);
    testRow->setContentsMargins(0, 0, 0, 0);
    testRow->setSpacing(6);
    // The empty color is only a start value: refresh() sets the icon's name and color role before
    // the constructor ends.
    m_testIcon = new SymbolView(theme, QStringLiteral("checkmark"), 10, [](const Theme &) { return QColor(); });
    m_testIcon->setFixedSize(12, 12);
    m_testText = new ThemedLabel(theme, QString(), systemFont(12), [](const Theme &t) { return t.text(); });
    testRow->addWidget(m_testIcon);
    testRow->addWidget(m_testText);
    testRow->addStretch(1);
    testStack->addWidget(m_testLine);
    auto *testField = new SheetField(theme, QStringLiteral("Test Pattern"), std::nullopt, std::nullopt, m_testSection);
    stack->addWidget(testField);
    // The field row comes and goes with the section it holds.
    m_testSection->setProperty("fieldRow", QVariant::fromValue(static_cast<QObject *>(testField)));

    auto *severities = new QWidget;
    auto *severityRow = new QHBoxLayout(severities);
    severityRow->setContentsMargins(0, 0, 0, 0);
    severityRow->setSpacing(6);
    for (auto severity : {LogPattern::Severity::info, LogPattern::Severity::warning, LogPattern::Severity::error}) {
        auto *option = new LogSeverityOption(theme, severity);
        // `severity` is captured by value, since the loop variable is gone by the time of a click.
        connect(option, &QAbstractButton::clicked, this, [this, severity] { setSeverity(severity); });
        severityRow->addWidget(option);
        m_options.append(option);
    }
    severityRow->addStretch(1);
    stack->addWidget(new SheetField(theme, QStringLiteral("Severity"), std::nullopt, std::nullopt, severities));

    auto *group = new SettingsGroup(theme, std::nullopt, std::nullopt);
    m_enabledSwitch = new SettingsSwitch(theme, m_enabled);
    group->addRow(new SettingsRow(theme, QStringLiteral("Enabled"), std::nullopt, m_enabledSwitch));
    stack->addWidget(group);

    auto *scroll = new QScrollArea;
    // The scroll area takes ownership of `form`, which was created without a parent.
    scroll->setWidget(form);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which turns the widget's background filling on; in the other
    // order the form would paint over the sheet's own background.
    form->setAutoFillBackground(false);
    // Together with the minimum below, a form 380 tall gets at least 380, and one 500 tall gets
    // exactly 420 and scrolls. The form is measured once, before refresh() first hides anything,
    // so the test row has its room reserved.
    scroll->setMaximumHeight(420);
    theme.follow(scroll, [scroll, &theme] { scroll->verticalScrollBar()->setPalette(theme.palette()); });
    // As tall as the form, up to the limit; beyond it the form scrolls.
    scroll->setMinimumHeight(std::min(420, form->sizeHint().height()));
    addContent(scroll);

    // Connected after the fields got their start values, so filling them in does not run these
    // handlers.
    connect(m_nameField, &SettingsTextField::textChanged, this, [this](const QString &text) {
        m_name = text;
        refresh();
    });
    // The pattern goes through validateRegex(), not refresh(): otherwise Save and the test row
    // would be decided by the error of the previous text.
    connect(m_patternField, &SettingsTextField::textChanged, this, [this](const QString &text) {
        m_pattern = text;
        validateRegex();
    });
    connect(m_typePicker, &SettingsSegmentedPicker::selectionChanged, this,
            [this](const QVariant &v) { setPatternType(LogPattern::PatternType(v.toInt())); });
    connect(m_testField, &SettingsTextField::textChanged, this, [this](const QString &text) {
        m_testInput = text;
        refresh();
    });
    // No refresh() here, because neither canSave() nor anything else shown depends on the enabled
    // state.
    connect(m_enabledSwitch, &QAbstractButton::toggled, this, [this](bool on) { m_enabled = on; });

    // The first condition also makes the dereference in the handler valid. The caller receives the
    // pattern as it was when the sheet opened, without the edits made since.
    if (m_patternToEdit && m_onDelete) {
        m_deleteButton = makeSheetDeleteButton(theme, QStringLiteral("Delete"), [this] {
            if (m_onDelete)
                m_onDelete(*m_patternToEdit);
        });
        addFooterLeading(m_deleteButton);
    }
    auto *cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    addFooter(cancel);
    m_saveButton = SettingsButtonStyle::makeButton(theme, QStringLiteral("Save"), true);
    m_saveButton->setObjectName(QStringLiteral("save"));
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &LogPatternEditSheet::save);
    addFooter(m_saveButton);

    // Brings the widgets in line with the start values, so a stored pattern that is invalid shows
    // its error at once. It must stay after the creation of m_saveButton, which refresh() uses.
    validateRegex();
}

// Serves both the picker's signal and calls from code, and leaves picker and member equal either
// way.
void LogPatternEditSheet::setPatternType(LogPattern::PatternType type)
{
    // A call from code moves the picker first. If that signals back, the nested call finds the
    // picker already right, sets m_type and validates, and the outer call then stops at the next
    // check. If it does not, the outer call does that work itself.
    if (m_typePicker->selection().toInt() != int(type))
        m_typePicker->setSelection(QVariant::fromValue(int(type)));
    if (m_type == type)
        return;
    m_type = type;
    validateRegex();
}

void LogPatternEditSheet::setSeverity(LogPattern::Severity severity)
{
    m_severity = severity;
    refresh();
}

// Sets or clears m_regexError, the only place that does so, and then refreshes. It has to run
// after each change of m_pattern or m_type.
void LogPatternEditSheet::validateRegex()
{
    // Cleared first, so switching "error(" from regex to text removes the message: as plain text
    // any pattern is valid.
    m_regexError.reset();
    // An empty pattern gets no error message; canSave() rejects it on its own.
    if (m_type == LogPattern::PatternType::regex && !m_pattern.isEmpty()) {
        const QRegularExpression regex(m_pattern);
        if (!regex.isValid())
            m_regexError = QStringLiteral("Invalid regex: ") + regex.errorString();
    }
    refresh();
}

bool LogPatternEditSheet::canSave() const
{
    return !m_name.isEmpty() && !m_pattern.isEmpty() && !m_regexError;
}

// False also stands for "nothing to test" and for an invalid pattern. The pattern is always read
// as a regular expression here, and refresh() shows the outcome only for that type.
bool LogPatternEditSheet::testMatches() const
{
    if (m_testInput.isEmpty() || m_pattern.isEmpty())
        return false;
    // The match may lie anywhere in the text and ignores case: `error.*timeout` matches "Read
    // ERROR: Timeout after 5s".
    const QRegularExpression regex(m_pattern, QRegularExpression::CaseInsensitiveOption);
    return regex.isValid() && regex.match(m_testInput).hasMatch();
}

// Checks canSave() itself, since it can be called without going through the Save button. The
// callback is the last step, so nothing here touches the sheet after the caller has had the chance
// to dismiss it.
void LogPatternEditSheet::save()
{
    if (!canSave())
        return;
    LogPattern result;
    // An edited pattern keeps its id, by which the list finds the entry to replace; a new one gets
    // a fresh id.
    result.id = m_patternToEdit ? m_patternToEdit->id : QUuid::createUuid();
    result.name = m_name;
    result.pattern = m_pattern;
    result.patternType = m_type;
    result.severity = m_severity;
    result.isEnabled = m_enabled;
    if (m_onSave)
        m_onSave(result);
}

// Safe to repeat: it only reads the form's values and sets the widgets from them, so handlers can
// call it after any change.
void LogPatternEditSheet::refresh()
{
    m_patternField->lineEdit()->setPlaceholderText(placeholderFor(m_type));
    const QString detail = detailFor(m_type);
    const QString otherDetail = detailFor(m_type == LogPattern::PatternType::text ? LogPattern::PatternType::regex
                                                                                  : LogPattern::PatternType::text);
    // The search is recursive and also reaches other labels in the row, so the text decides. After
    // a switch from text to regex, the label still showing the text hint is the one replaced; with
    // no switch nothing matches.
    for (ThemedLabel *label : m_patternRow->findChildren<ThemedLabel *>()) {
        if (label->text() == otherDetail)
            label->setText(detail);
    }
    m_error->label()->setText(m_regexError.value_or(QString()));
    m_error->setVisible(m_regexError.has_value());

    // Testing needs a usable regular expression, so the whole row, title included, goes away for
    // text patterns, an empty pattern or an error.
    const bool showTest = m_type == LogPattern::PatternType::regex && !m_pattern.isEmpty() && !m_regexError;
    if (auto *row = qobject_cast<QWidget *>(m_testSection->property("fieldRow").value<QObject *>()))
        row->setVisible(showTest);
    // Without this an empty test field would already claim "No match", since testMatches() returns
    // false for it.
    m_testLine->setVisible(!m_testInput.isEmpty());
    const bool matches = testMatches();
    m_testIcon->setName(matches ? QStringLiteral("checkmark") : QStringLiteral("xmark"));
    // The result is copied into the function, which outlives this call; the color itself is worked
    // out from the theme it is given.
    m_testIcon->setColorRole([matches](const Theme &t) {
        const bool d = !t.isLight();
        return Theme::colorFromHex(matches ? LogPattern::matchColorHex(d) : LogPattern::noMatchColorHex(d));
    });
    m_testText->setText(matches ? QStringLiteral("Match found") : QStringLiteral("No match"));
    m_testText->setColorRole([matches](const Theme &t) {
        const bool d = !t.isLight();
        return Theme::colorFromHex(matches ? LogPattern::matchColorHex(d) : LogPattern::noMatchColorHex(d));
    });

    // Comparing each option with m_severity keeps exactly one selected, and clicking the selected
    // one again leaves it so.
    for (LogSeverityOption *option : std::as_const(m_options))
        option->setSelected(option->severity() == m_severity);
    m_saveButton->setEnabled(canSave());
}

ModalSheet::KeyAction LogPatternEditSheet::defaultAction()
{
    // The enabled flag is a snapshot from the moment of this call, while save() checks again when
    // the action runs.
    return {[this] { save(); }, canSave()};
}

ModalSheet::KeyAction LogPatternEditSheet::cancelAction()
{
    return {[this] {
        if (m_onDismiss)
            m_onDismiss();
    }};
}

} // namespace bramblet
