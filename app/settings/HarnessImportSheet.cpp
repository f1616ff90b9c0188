/*
 * Asks the user to confirm a harness by listing the commands it brings, and copies the chosen file
 * into the user's harness folder. The sheet itself changes nothing on disk: its buttons and keys
 * just call the two callbacks it was given. Copying is the separate addImportedHarness, which the
 * confirm callback is expected to call, and which reports failure by throwing.
 */
#include "settings/HarnessImportSheet.h"

#include "model/Error.h"
#include "settings/HarnessImport.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SheetText.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bramblet {

// The base class gets a copy of onCancel and is initialised before the members, so the move into
// m_onCancel comes after that copy is made. Moving it into the base instead would leave the member
// empty.
HarnessImportSheet::HarnessImportSheet(Theme &theme, const HarnessDefinition &definition,
                                       std::optional<QString> replaces, const QString &loginShell,
                                       std::function<void()> onCancel, std::function<void()> onConfirm, QWidget *parent)
    : ModalSheet(theme, QStringLiteral("Add ") + definition.name + u'?',
                 QStringLiteral("Only add harness files from sources you trust."), 520, onCancel, true, parent)
    , m_onCancel(std::move(onCancel))
    , m_onConfirm(std::move(onConfirm))
{
    setObjectName(QStringLiteral("harnessImportSheet"));
    if (replaces) {
        // Both values go in through one arg call, so a name that itself holds "%2" is not filled
        // in a second time.
        auto *message = new ThemedLabel(
            theme, QStringLiteral("This replaces the existing %1 harness (id \"%2\").").arg(*replaces, definition.id),
            systemFont(12), [](const Theme &t) { return t.fixed(FixedColor::removalRed); });
        message->setWrapping(true);
        addContent(message);
    }
    addContent(new SheetText(theme, QStringLiteral("Bramblet will run these commands.")));

    auto *groups = new QWidget;
    auto *column = new QVBoxLayout(groups);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    for (const HarnessCommandGroup &group : harnessImportCommandGroups(definition, loginShell)) {
        auto *box = new QWidget;
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        lines->addWidget(new ThemedLabel(theme, group.label, systemFont(12, QFont::DemiBold),
                                         [](const Theme &t) { return t.textStrong(); }));
        for (const QString &line : group.lines) {
            auto *command = new ThemedLabel(theme, line, systemFont(12, QFont::Normal, true),
                                            [](const Theme &t) { return t.text(); });
            command->setObjectName(QStringLiteral("harnessCommandLine"));
            command->setWrapping(true);
            command->setTextInteractionFlags(Qt::TextSelectableByMouse);
            command->setBackground([](const Theme &t) { return t.control(); }, 6);
            command->setContentsMargins(8, 8, 8, 8);
            lines->addWidget(command);
            // Kept in step with the labels, so shownLines gives the same text in the same order,
            // without the group titles.
            m_lines.append(line);
        }
        column->addWidget(box);
    }
    column->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The list takes the width of the scroll area, so long commands wrap instead of running out of
    // sight with the horizontal bar off. The height limit below makes a long list scroll rather
    // than push the buttons away.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(280);
    scroll->setWidget(groups);
    addContent(scroll);

    QPushButton *cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    QPushButton *add = SettingsButtonStyle::makeButton(theme, QStringLiteral("Add Harness"), true);
    add->setObjectName(QStringLiteral("addHarness"));
    connect(cancel, &QPushButton::clicked, this, [this] { m_onCancel(); });
    connect(add, &QPushButton::clicked, this, [this] { m_onConfirm(); });
    addFooter(cancel);
    addFooter(add);
}

QStringList HarnessImportSheet::shownLines() const
{
    return m_lines;
}

ModalSheet::KeyAction HarnessImportSheet::defaultAction()
{
    return {m_onConfirm, true};
}

ModalSheet::KeyAction HarnessImportSheet::cancelAction()
{
    return {m_onCancel, true};
}

// Expects an id that harnessImportProblem has passed, since the id becomes the file name. The
// file's own bytes are copied; the definition is not written back as JSON.
void addImportedHarness(const HarnessDefinition &definition, const QString &sourcePath, const QString &userFolder)
{
    if (!QDir().mkpath(userFolder)) {
        throw Error(QStringLiteral("Couldn't copy the file: could not create %1").arg(userFolder));
    }
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("Couldn't copy the file: ") + source.errorString());
    }
    // The source is read in full before the target is opened, so choosing the file that already
    // lies at the target works too.
    const QByteArray bytes = source.readAll();
    // Written beside the target and renamed over it: the folder never holds half a file.
    QSaveFile target(QDir(userFolder).filePath(definition.id + QStringLiteral(".json")));
    // The steps run left to right and stop at the first failure, a short write included. Without a
    // commit QSaveFile drops its temporary file, so a harness file already there stays as it was.
    if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size() || !target.commit()) {
        throw Error(QStringLiteral("Couldn't copy the file: ") + target.errorString());
    }
}

} // namespace bramblet
