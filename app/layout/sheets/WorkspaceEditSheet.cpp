/*
 * Edits a workspace's name, colour and, for an existing one, log patterns on copies held by the
 * sheet. The name field, swatches and pattern list write into those copies, and refresh brings the
 * swatch rings and the Save button in line after a name or colour change. save checks the name and
 * passes editedWorkspace to m_onSave, which has to close the sheet as well. An existing workspace
 * is saved through the WorkspaceStore, a new one through the caller's callback.
 */
#include "layout/sheets/WorkspaceEditSheet.h"

#include "layout/sheets/LogPatternListView.h"
#include "layout/sheets/SheetPresentation.h"
#include "model/WorkspaceColorPalette.h"
#include "state/WorkspaceStore.h"
#include "ui/HoverCursor.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace bramblet {

namespace {

bool isHorizontalSpace(QChar c)
{
    // Separator_Space covers the no-break and other Unicode spaces as well as the plain one; a tab
    // is a control character and needs its own test.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Spaces and tabs go from both ends; line breaks stay.
QString trimHorizontal(const QString &text)
{
    // For " Dev  " start stops at 1 and end at 4, which leaves "Dev". In a text of blanks alone
    // start runs up to end, and mid with length 0 gives an empty string.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

Workspace workspaceFor(const WorkspaceStore &workspaces, const QUuid &id)
{
    for (const Workspace &w : workspaces.workspaces()) {
        if (w.id == id)
            return w;
    }
    // An unknown id yields a default Workspace rather than an error, so the sheet still opens;
    // saving it finds no stored match and only closes.
    return Workspace{};
}

} // namespace

WorkspaceColorSwatch::WorkspaceColorSwatch(Theme &theme, const QString &hex, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_hex(hex)
{
    setFixedSize(side, side);
    // Clicking a colour leaves the keyboard focus where it was, for instance in the name field.
    setFocusPolicy(Qt::NoFocus);
    setHoverCursor(this);
    // The hex text is held without its "#", the form in which selectColor and refresh compare it.
    setToolTip(QStringLiteral("#") + hex);
    theme.repaintOnChange(this);
}

void WorkspaceColorSwatch::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void WorkspaceColorSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::colorFromHex(m_hex));
    p.drawEllipse(QRectF(3, 3, 18, 18));
    if (m_selected) {
        p.setPen(QPen(m_theme.textStrong(), 1.5));
        p.setBrush(Qt::NoBrush);
        // The rectangle is inset by half the 1.5 pen so the ring is not clipped: its stroke runs
        // from 0 to 1.5 pixels in from the edge, leaving a gap of 1.5 before the disc that starts
        // at 3.
        p.drawEllipse(QRectF(0.75, 0.75, side - 1.5, side - 1.5));
    }
}

// A new workspace starts with an empty name and no patterns even if the given record has some, but
// keeps that record's colour. The other fields stay in m_workspace and return unchanged through
// editedWorkspace.
WorkspaceEditSheet::WorkspaceEditSheet(Theme &theme, const Workspace &workspace, bool isNew, Save onSave,
                                       std::function<void()> onDismiss, QWidget *parent)
    : ModalSheet(
          theme, isNew ? QStringLiteral("Add Workspace") : QStringLiteral("Edit Workspace"), std::nullopt, width,
          [this] {
              // Reads m_onDismiss at the time of the call, which lets the store-backed constructor
              // and forNewWorkspace set it once the sheet exists.
              if (m_onDismiss)
                  m_onDismiss();
          },
          true, parent)
    , m_workspace(workspace)
    , m_isNew(isNew)
    , m_onSave(std::move(onSave))
    , m_onDismiss(std::move(onDismiss))
    , m_name(isNew ? QString() : workspace.name)
    , m_selectedColor(workspace.color)
    , m_patterns(isNew ? QList<LogPattern>() : workspace.logPatterns)
{
    setObjectName(QStringLiteral("workspaceEditSheet"));
    auto *form = new QWidget;
    auto *stack = new QVBoxLayout(form);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);

    m_nameField = new SettingsTextField(theme, QStringLiteral("Workspace name"), m_name);
    m_nameField->setObjectName(QStringLiteral("name"));
    m_nameField->lineEdit()->setObjectName(QStringLiteral("workspaceName"));
    stack->addWidget(new SheetField(theme, QStringLiteral("Name"), std::nullopt, std::nullopt, m_nameField));

    auto *grid = new QWidget;
    auto *gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setHorizontalSpacing(6);
    gridLayout->setVerticalSpacing(6);
    const QStringList &colors = WorkspaceColorPalette::colors();
    for (int i = 0; i < colors.size(); ++i) {
        auto *swatch = new WorkspaceColorSwatch(theme, colors[i]);
        connect(swatch, &QAbstractButton::clicked, this, [this, hex = colors[i]] { selectColor(hex); });
        // Eight swatches to a row: index 10 lands in row 1, column 2.
        gridLayout->addWidget(swatch, i / 8, i % 8);
        m_swatches.append(swatch);
    }
    grid->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    stack->addWidget(new SheetField(theme, QStringLiteral("Color"), std::nullopt, std::nullopt, grid));

    // A new workspace gets the bare form, so m_list stays null and patternList() returns null for
    // it.
    if (m_isNew) {
        addContent(form);
    } else {
        auto *line = new ThemeFill(theme, [](const Theme &t) { return t.hairline(); });
        line->setFixedHeight(1);
        stack->addWidget(line);
        m_list = new LogPatternListView(theme, m_patterns, QStringLiteral("Log Patterns"),
                                        QStringLiteral("These patterns apply to all projects in this workspace. They "
                                                       "override global patterns with the same name."),
                                        [this](const QList<LogPattern> &patterns) { m_patterns = patterns; });
        stack->addWidget(m_list);
        stack->addStretch(1);
        auto *scroll = new QScrollArea;
        scroll->setWidget(form);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        // Comes after setWidget, which turns background filling on for the form.
        form->setAutoFillBackground(false);
        scroll->setFixedHeight(scrollHeight);
        theme.follow(scroll, [scroll, &theme] { scroll->verticalScrollBar()->setPalette(theme.palette()); });
        addContent(scroll);
    }

    m_cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    addFooter(m_cancel);
    m_save = SettingsButtonStyle::makeButton(theme, m_isNew ? QStringLiteral("Create") : QStringLiteral("Save"), true);
    m_save->setObjectName(m_isNew ? QStringLiteral("createButton") : QStringLiteral("save"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &WorkspaceEditSheet::save);
    addFooter(m_save);

    // Connected after the buttons are made, because refresh uses m_save.
    connect(m_nameField, &SettingsTextField::textChanged, this, [this](const QString &text) {
        m_name = text;
        refresh();
    });
    // Sets the first state: the current colour gets its ring, and a new workspace starts with
    // Create disabled because its name is empty.
    refresh();
}

// The callbacks capture this sheet, so nulls are passed on and the real ones assigned below. The
// store is held by pointer and must outlive the sheet.
WorkspaceEditSheet::WorkspaceEditSheet(WorkspaceStore &workspaces, Theme &theme, const QUuid &workspaceId,
                                       QWidget *parent)
    : WorkspaceEditSheet(theme, workspaceFor(workspaces, workspaceId), false, nullptr, nullptr, parent)
{
    WorkspaceStore *s = &workspaces;
    m_onSave = [this, s](const Workspace &edited) {
        // Only the three edited fields change; the rest is the workspace as it stands now, so its
        // services and views added meanwhile are kept.
        const QList<Workspace> stored = s->workspaces();
        for (Workspace current : stored) {
            if (current.id == edited.id) {
                current.name = edited.name;
                current.color = edited.color;
                current.logPatterns = edited.logPatterns;
                s->touchWorkspace(current);
                break;
            }
        }
        // Outside the loop, so the sheet also closes when the workspace has been removed in the
        // meantime and nothing was stored.
        dismissSheet(this);
    };
    m_onDismiss = [this] { dismissSheet(this); };
}

WorkspaceEditSheet *WorkspaceEditSheet::forNewWorkspace(Theme &theme, const Workspace &fresh, Save save,
                                                        std::function<void()> done)
{
    auto *sheet = new WorkspaceEditSheet(theme, fresh, true, std::move(save), nullptr);
    // Needs the finished pointer, hence the null passed to the constructor above.
    sheet->m_onDismiss = [sheet] { dismissSheet(sheet); };
    // Tied to destruction rather than to a button, so it runs after a save, a cancel or a closed
    // window alike. By then the sheet's own part of the object is gone, and `done` must not use
    // the sheet.
    if (done)
        connect(sheet, &QObject::destroyed, sheet, [done] { done(); });
    return sheet;
}

bool WorkspaceEditSheet::isNameValid() const
{
    // A name of spaces and tabs counts as empty. The same trimming is applied in editedWorkspace,
    // so a name that passes here is not empty when saved.
    return !trimHorizontal(m_name).isEmpty();
}

Workspace WorkspaceEditSheet::editedWorkspace() const
{
    Workspace w = m_workspace;
    w.name = trimHorizontal(m_name);
    w.color = m_selectedColor;
    w.logPatterns = m_patterns;
    return w;
}

void WorkspaceEditSheet::save()
{
    // The button is disabled for an invalid name, but save is public and can be called without it,
    // so the check is repeated.
    if (!isNameValid())
        return;
    if (m_onSave)
        m_onSave(editedWorkspace());
}

void WorkspaceEditSheet::selectColor(const QString &hex)
{
    // The colour is not checked against the palette; one without a swatch is kept and saved, with
    // no ring shown.
    m_selectedColor = hex;
    refresh();
}

void WorkspaceEditSheet::refresh()
{
    // Exact text comparison, so a stored colour gets its ring only if it is spelled as in the
    // palette.
    for (WorkspaceColorSwatch *swatch : std::as_const(m_swatches))
        swatch->setSelected(swatch->hex() == m_selectedColor);
    m_save->setEnabled(isNameValid());
}

ModalSheet::KeyAction WorkspaceEditSheet::defaultAction()
{
    // Validity is worked out anew on each call, so the key action follows the name as it stands at
    // that moment.
    return {[this] { save(); }, isNameValid()};
}

ModalSheet::KeyAction WorkspaceEditSheet::cancelAction()
{
    return {[this] {
        if (m_onDismiss)
            m_onDismiss();
    }};
}

} // namespace bramblet
