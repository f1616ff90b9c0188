#include "tasks/KanbanCardDetailView.h"

#include "config/ScreenshotStorage.h"
#include "model/ConfirmationRequest.h"
#include "model/KanbanOperations.h"
#include "tasks/KanbanChip.h"
#include "tasks/KanbanFieldChrome.h"
#include "tasks/KanbanViewModel.h"
#include "ui/ChromeIconButton.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheetPresenter.h"
#include "ui/FlowLayout.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsControlChrome.h"
#include "ui/SettingsSwitch.h"
#include "ui/SheetField.h"
#include "ui/SheetFolderField.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

const QString kDetailUncoloured = QStringLiteral("6B7280");

// The column picker's face: the column's colour, its name and the up-down chevron, in the
// control chrome; a click opens the menu of columns.
class ColumnPickerButton : public QAbstractButton {
public:
    ColumnPickerButton(Theme &theme, QWidget *parent)
        : QAbstractButton(parent)
        , m_theme(theme)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setFont(systemFont(12, QFont::Medium));
        setFixedSize(200, SettingsControlChrome::controlHeight);
        theme.repaintOnChange(this);
    }
    void show(const QString &name, const QColor &color)
    {
        setText(name);
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintRoundedFrame(p, QRectF(rect()), SettingsControlChrome::cornerRadius,
                          underMouse() ? m_theme.hover() : m_theme.control(), m_theme.hairline());
        const qreal mid = height() / 2.0;
        qreal x = SettingsControlChrome::padding;
        p.fillRect(snapToDevice(p, QRectF(x, mid - 4, 8, 8)), m_color);
        x += 8 + 6;
        const int chevron = 9;
        const int room = std::max(0, width() - static_cast<int>(x) - 6 - chevron - SettingsControlChrome::padding);
        p.setFont(font());
        p.setPen(m_theme.text());
        p.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font()).elidedText(text(), Qt::ElideRight, room));
        SymbolIcon::paint(
            p, QRectF(width() - SettingsControlChrome::padding - chevron, mid - chevron / 2.0, chevron, chevron),
            QStringLiteral("chevron.up.chevron.down"), m_theme.textTertiary());
        if (showsFocusRing(this) && hasFocus()) {
            paintFocusRing(p, QRectF(rect()), SettingsControlChrome::cornerRadius, m_theme.accent());
        }
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    Theme &m_theme;
    QColor m_color;
};

// The inline screenshot: the image fitted into the row (at most 200 high), or a placeholder with a
// spinner while there is none.
class ScreenshotBox : public QWidget {
public:
    ScreenshotBox(Theme &theme, std::function<void()> open, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
        , m_open(std::move(open))
    {
        setFixedHeight(80);
        m_spin.setInterval(80);
        QObject::connect(&m_spin, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        m_spin.start();
        theme.repaintOnChange(this);
    }
    void setImage(const QImage &image)
    {
        m_image = image;
        m_spin.stop();
        setCursor(Qt::PointingHandCursor);
        updateGeometry();
        const int width = std::max(1, this->width());
        const QSize fitted = image.size().scaled(width, 200, Qt::KeepAspectRatio);
        setFixedHeight(std::max(1, fitted.height()));
        update();
    }
    bool isSpinning() const { return m_spin.isActive(); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (!m_image.isNull()) {
            const QSize fitted = m_image.size().scaled(std::max(1, width()), 200, Qt::KeepAspectRatio);
            setFixedHeight(std::max(1, fitted.height()));
        }
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (m_image.isNull()) {
            p.fillRect(rect(), m_theme.control());
            const QPointF centre = QRectF(rect()).center();
            for (int i = 0; i < 12; ++i) {
                p.save();
                p.translate(centre);
                p.rotate(m_angle + i * 30);
                p.setPen(QPen(withOpacity(m_theme.textTertiary(), (i + 1) / 12.0), 1.5, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(0, 4), QPointF(0, 7));
                p.restore();
            }
            return;
        }
        const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        const QRectF target((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0, fitted.width(),
                            fitted.height());
        p.drawImage(target, m_image);
        const QColor line = m_theme.hairline();
        paintHairline(p, QRectF(target.left(), target.top(), target.width(), 1), line);
        paintHairline(p, QRectF(target.left(), target.bottom() - 1, target.width(), 1), line);
        paintHairline(p, QRectF(target.left(), target.top(), 1, target.height()), line);
        paintHairline(p, QRectF(target.right() - 1, target.top(), 1, target.height()), line);
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (!m_image.isNull()) {
            m_open();
        }
    }

private:
    Theme &m_theme;
    std::function<void()> m_open;
    QImage m_image;
    QTimer m_spin;
    int m_angle = 0;
};

// The full-size screenshot over the detail: a dark backdrop, the image inset by 40, a close button.
class FullScreenshot : public QWidget {
public:
    FullScreenshot(Theme &theme, QImage image, std::function<void()> close, QWidget *parent)
        : QWidget(parent)
        , m_image(std::move(image))
        , m_close(std::move(close))
    {
        auto *button =
            new ChromeIconButton(theme, QStringLiteral("xmark"), QStringLiteral("Close"), std::nullopt, this);
        button->setObjectName(QStringLiteral("fullScreenshotClose"));
        connect(button, &QAbstractButton::clicked, this, [this] { m_close(); });
        m_button = button;
    }

protected:
    void resizeEvent(QResizeEvent *) override { m_button->move(width() - 10 - m_button->width(), 10); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), QColor(0, 0, 0, qRound(0.85 * 255)));
        const QRect room = rect().adjusted(40, 40, -40, -40);
        const QSize fitted = m_image.size().scaled(room.size(), Qt::KeepAspectRatio);
        p.drawImage(QRect(room.center().x() - fitted.width() / 2 + 1, room.center().y() - fitted.height() / 2 + 1,
                          fitted.width(), fitted.height()),
                    m_image);
    }
    void mouseReleaseEvent(QMouseEvent *) override { m_close(); }

private:
    QImage m_image;
    std::function<void()> m_close;
    QWidget *m_button;
};

// The detail's fields, scrolled when the board is too low to show them all (a dashboard a few
// hundred pixels high); as tall as the fields while there is room. Without it the sheet's rows were
// squeezed into the height the board gave and cut off at their bottom edges.
class DetailFieldsScroll : public QScrollArea {
public:
    DetailFieldsScroll(QWidget *fields, int fieldsWidth)
        : m_width(fieldsWidth)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        setWidget(fields);
    }
    QSize sizeHint() const override
    {
        const QWidget *fields = widget();
        return {m_width, fields->hasHeightForWidth() ? fields->heightForWidth(m_width) : fields->sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {m_width, 0}; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A row shown or grown (a loaded screenshot, the label chips) changes the sheet's height.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    int m_width;
};

// The fields' own minimum says nothing useful here: a box of rows sums its rows' minimums, and the
// label chips' minimum is one chip a row. The scroll area would hold the fields at least that tall
// (blank space below the last row); their height at the sheet's width is what counts, and the
// scroll area asks for it.
class DetailFields : public ThemeFill {
public:
    explicit DetailFields(Theme &theme)
        : ThemeFill(theme, [](const Theme &t) { return t.pane(); })
    {}
    QSize minimumSizeHint() const override { return {0, 0}; }
};

QPlainTextEdit *detailTextField(const QString &placeholder, const QFont &font)
{
    auto *field = new QPlainTextEdit;
    field->setPlaceholderText(placeholder);
    field->setFont(font);
    field->setTabChangesFocus(false);
    field->document()->setDocumentMargin(0);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return field;
}

} // namespace

KanbanCardDetailView::KanbanCardDetailView(KanbanViewModel &model, Theme &theme, QUuid cardId,
                                           ScreenshotStorage *screenshots,
                                           std::function<QString(const QUuid &)> projectName, QWidget *parent)
    : ModalSheet(
          theme, QStringLiteral("Card"), std::nullopt, sheetWidth, [this] { closeDetail(); }, false, parent)
    , m_model(model)
    , m_theme(theme)
    , m_cardId(cardId)
    , m_screenshots(screenshots)
    , m_projectName(std::move(projectName))
{
    auto *fields = new DetailFields(theme);
    auto *fieldRows = new QVBoxLayout(fields);
    fieldRows->setContentsMargins(0, 0, 0, 0);
    fieldRows->setSpacing(18);
    const auto addField = [fieldRows](QWidget *row) { fieldRows->addWidget(row); };
    m_title = detailTextField(QStringLiteral("Card title"), systemFont(13, QFont::Medium));
    m_title->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_title->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_title->installEventFilter(this);
    addField(new SheetField(theme, QStringLiteral("Title"), std::nullopt, std::nullopt,
                            new KanbanFieldChrome(theme, m_title, &Theme::textStrong)));
    connect(m_title, &QPlainTextEdit::textChanged, this, [this] {
        fitTitle();
        saveTitle();
    });

    m_description = detailTextField(QString(), systemFont(13));
    m_description->installEventFilter(this);
    auto *descriptionChrome = new KanbanFieldChrome(theme, m_description, &Theme::text);
    descriptionChrome->setMinimumHeight(80);
    descriptionChrome->setMaximumHeight(160);
    descriptionChrome->setFixedHeight(100);
    addField(new SheetField(theme, QStringLiteral("Description"), std::nullopt, std::nullopt, descriptionChrome));
    connect(m_description, &QPlainTextEdit::textChanged, this, &KanbanCardDetailView::saveDescription);

    m_screenshotBox = new ScreenshotBox(
        theme, [this] { setShowFullScreenshot(true); }, nullptr);
    m_screenshotRow = new SheetField(theme, QStringLiteral("Screenshot"), std::nullopt, std::nullopt, m_screenshotBox);
    addField(m_screenshotRow);

    m_labelsBox = new QWidget;
    m_labelFlow = new FlowLayout(m_labelsBox, 4);
    m_labelFlow->setContentsMargins(0, 0, 0, 0);
    m_labelsRow = new SheetField(theme, QStringLiteral("Labels"), std::nullopt, std::nullopt, m_labelsBox);
    addField(m_labelsRow);

    auto *pair = new QWidget;
    auto *pairRow = new QHBoxLayout(pair);
    pairRow->setContentsMargins(0, 0, 0, 0);
    pairRow->setSpacing(18);
    m_columnPicker = new ColumnPickerButton(theme, nullptr);
    connect(m_columnPicker, &QAbstractButton::clicked, this, &KanbanCardDetailView::rebuildColumnMenu);
    auto *columnField = new SheetField(theme, QStringLiteral("Column"), std::nullopt, std::nullopt, m_columnPicker);
    columnField->setFixedWidth(200);
    pairRow->addWidget(columnField, 0, Qt::AlignTop);
    auto *dueRowWidget = new QWidget;
    dueRowWidget->setFixedHeight(26);
    auto *dueRow = new QHBoxLayout(dueRowWidget);
    dueRow->setContentsMargins(0, 0, 0, 0);
    dueRow->setSpacing(8);
    m_dueSwitch = new SettingsSwitch(theme, false);
    m_datePicker = new QDateEdit;
    m_datePicker->setCalendarPopup(true);
    m_datePicker->setFont(systemFont(12));
    m_datePicker->setFixedHeight(24);
    m_datePicker->hide();
    dueRow->addWidget(m_dueSwitch);
    dueRow->addWidget(m_datePicker);
    dueRow->addStretch(1);
    pairRow->addWidget(new SheetField(theme, QStringLiteral("Due date"), std::nullopt, std::nullopt, dueRowWidget), 1,
                       Qt::AlignTop);
    addField(pair);
    fieldRows->addStretch(1);
    m_fieldsScroll = new DetailFieldsScroll(fields, sheetWidth - 40);
    addContent(m_fieldsScroll);
    connect(m_dueSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        m_datePicker->setVisible(on);
        saveDueDate();
    });
    connect(m_datePicker, &QDateEdit::dateChanged, this, [this](QDate date) {
        // The picker chooses the day; the time of day stays what it was.
        const QDateTime local = m_dueDate.toLocalTime();
        const QDateTime moved(date, local.time());
        if (moved != local) {
            m_dueDate = moved;
            saveDueDate();
        }
    });

    QPushButton *remove = makeSheetDeleteButton(theme, QStringLiteral("Delete"), [this] { confirmDelete(); });
    addFooterLeading(remove);
    QPushButton *archiveButton = SettingsButtonStyle::makeButton(theme, QStringLiteral("Archive"), false, false);
    connect(archiveButton, &QPushButton::clicked, this, &KanbanCardDetailView::archive);
    addFooter(archiveButton);
    QPushButton *done = SettingsButtonStyle::makeButton(theme, QStringLiteral("Done"), true, false);
    connect(done, &QPushButton::clicked, this, &KanbanCardDetailView::closeDetail);
    addFooter(done);

    connect(&model, &KanbanViewModel::boardChanged, this, &KanbanCardDetailView::rebuild);
    load();
    rebuild();
    loadScreenshot();
}

KanbanCardDetailView::~KanbanCardDetailView()
{
    *m_alive = false;
}

QList<QAbstractButton *> KanbanCardDetailView::labelChips() const
{
    return m_labelsBox->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
}

void KanbanCardDetailView::load()
{
    const auto card = m_model.cardIndex().constFind(m_cardId);
    m_dueDate = QDateTime::currentDateTime();
    if (card == m_model.cardIndex().cend()) {
        return;
    }
    m_loading = true;
    m_title->setPlainText(card->title);
    m_description->setPlainText(card->description);
    m_selectedColumnId = card->columnId;
    if (card->dueDate) {
        m_dueDate = card->dueDate->toLocalTime();
    }
    m_datePicker->setDate(m_dueDate.toLocalTime().date());
    m_dueSwitch->setOn(card->dueDate.has_value());
    m_datePicker->setVisible(card->dueDate.has_value());
    m_loading = false;
    m_loaded = true;
    fitTitle();
}

void KanbanCardDetailView::rebuild()
{
    const auto card = m_model.cardIndex().constFind(m_cardId);
    const bool exists = card != m_model.cardIndex().cend();
    const QString project = exists && m_projectName ? m_projectName(card->projectId) : QString();
    setTitle(project.isEmpty() ? QStringLiteral("Card") : project);
    const bool hadScreenshotRow = !m_screenshotRow->isHidden();
    m_screenshotRow->setVisible(exists && card->hasScreenshot);
    if (!hadScreenshotRow && exists && card->hasScreenshot && !m_image) {
        loadScreenshot();
    }
    rebuildLabels();
    // The picker shows the chosen column as the board has it now.
    QList<KanbanColumn> columns = m_model.board().columns;
    sortKanbanColumnsByOrder(columns);
    auto *picker = static_cast<ColumnPickerButton *>(m_columnPicker);
    picker->show(QStringLiteral("—"), m_theme.textFaint());
    for (const KanbanColumn &column : std::as_const(columns)) {
        if (m_selectedColumnId && column.id == *m_selectedColumnId) {
            picker->show(column.name, Theme::colorFromHex(column.color.value_or(kDetailUncoloured)));
            break;
        }
    }
}

void KanbanCardDetailView::rebuildLabels()
{
    const QList<KanbanLabel> &labels = m_model.board().labels;
    const auto card = m_model.cardIndex().constFind(m_cardId);
    const QList<QUuid> on = card != m_model.cardIndex().cend() ? card->labelIds : QList<QUuid>();
    m_labelsRow->setVisible(!labels.isEmpty());
    while (QLayoutItem *item = m_labelFlow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const KanbanLabel &label : labels) {
        auto *chip = new KanbanChip(m_theme, label.name, Theme::colorFromHex(label.color), on.contains(label.id), true,
                                    nullptr, m_labelsBox);
        const QUuid id = label.id;
        connect(chip, &QAbstractButton::clicked, this, [this, id] { m_model.toggleCardLabel(id, m_cardId); });
        m_labelFlow->addWidget(chip);
    }
}

void KanbanCardDetailView::rebuildColumnMenu()
{
    QList<KanbanColumn> columns = m_model.board().columns;
    sortKanbanColumnsByOrder(columns);
    QMenu menu(this);
    menu.setPalette(m_theme.palette());
    for (const KanbanColumn &column : std::as_const(columns)) {
        QAction *action = menu.addAction(column.name);
        if (m_selectedColumnId && column.id == *m_selectedColumnId) {
            action->setIcon(
                QIcon(SymbolIcon::pixmap(QStringLiteral("checkmark"), 14, m_theme.text(), devicePixelRatioF())));
        }
        const QUuid id = column.id;
        connect(action, &QAction::triggered, this, [this, id] { selectColumn(id); });
    }
    menu.exec(m_columnPicker->mapToGlobal(QPoint(0, m_columnPicker->height() + 2)));
}

void KanbanCardDetailView::selectColumn(const QUuid &columnId)
{
    if (m_selectedColumnId == columnId || !m_model.cardIndex().contains(m_cardId)) {
        return;
    }
    m_selectedColumnId = columnId;
    // Chosen here, the card goes to the end of the column: a position counted among the cards a
    // filter leaves shown would put it among hidden ones.
    m_model.moveCard(m_cardId, columnId, std::nullopt);
    rebuild();
}

void KanbanCardDetailView::saveTitle()
{
    if (m_loading || !m_loaded) {
        return;
    }
    const QString title = m_title->toPlainText();
    m_model.editCard(m_cardId, [title](KanbanCard &card) { card.title = title; });
}

void KanbanCardDetailView::saveDescription()
{
    if (m_loading || !m_loaded) {
        return;
    }
    const QString description = m_description->toPlainText();
    m_model.editCard(m_cardId, [description](KanbanCard &card) { card.description = description; });
}

void KanbanCardDetailView::saveDueDate()
{
    if (m_loading || !m_loaded) {
        return;
    }
    const std::optional<QDateTime> due =
        m_dueSwitch->isOn() ? std::optional<QDateTime>(m_dueDate.toUTC()) : std::nullopt;
    m_model.editCard(m_cardId, [due](KanbanCard &card) { card.dueDate = due; });
}

void KanbanCardDetailView::fitTitle()
{
    // The title wraps and grows downwards instead of scrolling: as many lines as it wraps to at
    // the width it has (a plain text document counts its height in lines).
    const int lines = std::max(1, static_cast<int>(m_title->document()->documentLayout()->documentSize().height()));
    m_title->setFixedHeight(lines * QFontMetrics(m_title->font()).lineSpacing() + 2);
}

void KanbanCardDetailView::loadScreenshot()
{
    const auto card = m_model.cardIndex().constFind(m_cardId);
    if (card == m_model.cardIndex().cend() || !card->hasScreenshot || !m_screenshots) {
        return;
    }
    [](QPointer<ScreenshotStorage> storage, QUuid id, std::shared_ptr<bool> alive,
       KanbanCardDetailView *self) -> QCoro::Task<> {
        std::optional<QImage> image = co_await storage->loadImage(id);
        if (!*alive || !image) {
            co_return;
        }
        self->m_image = *image;
        static_cast<ScreenshotBox *>(self->m_screenshotBox)->setImage(*image);
    }(m_screenshots, m_cardId, m_alive, this);
}

void KanbanCardDetailView::setShowFullScreenshot(bool show)
{
    if (!show) {
        delete m_full;
        m_full = nullptr;
        return;
    }
    if (m_full || !m_image || !parentWidget()) {
        return;
    }
    // It covers the space the board gives the detail, not only the sheet.
    m_full = new FullScreenshot(
        m_theme, *m_image, [this] { setShowFullScreenshot(false); }, parentWidget());
    m_full->setGeometry(parentWidget()->rect());
    m_full->show();
    m_full->raise();
    m_full->setFocus();
    m_full->installEventFilter(this);
}

void KanbanCardDetailView::confirmDelete()
{
    if (!m_confirm) {
        m_confirm = new ConfirmationSheetPresenter(this, m_theme);
    }
    ConfirmationRequest request;
    request.title = QStringLiteral("Delete this card?");
    request.message = QStringLiteral("This action cannot be undone.");
    request.buttons = {
        {QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}},
        {QStringLiteral("Delete"), ConfirmationButton::Role::destructive,
         [this, alive = m_alive] {
             if (*alive) {
                 m_model.deleteCard(m_cardId);
                 closeDetail();
             }
         }},
    };
    m_confirm->present(request);
}

void KanbanCardDetailView::archive()
{
    m_model.archiveCard(m_cardId);
    closeDetail();
}

void KanbanCardDetailView::closeDetail()
{
    m_model.setEditingCardId(std::nullopt);
}

ModalSheet::KeyAction KanbanCardDetailView::cancelAction()
{
    return {[this] {
        if (m_full) {
            setShowFullScreenshot(false);
        } else {
            closeDetail();
        }
    }};
}

ModalSheet::KeyAction KanbanCardDetailView::defaultAction()
{
    return {[this] { closeDetail(); }};
}

bool KanbanCardDetailView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_title && event->type() == QEvent::Resize) {
        fitTitle();
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == m_full && key->key() == Qt::Key_Escape) {
            setShowFullScreenshot(false);
            return true;
        }
        // Tab moves between the two text fields and types no tab.
        if ((watched == m_title || watched == m_description) &&
            (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            (watched == m_title ? m_description : m_title)->setFocus(Qt::TabFocusReason);
            return true;
        }
        // The title is one paragraph that wraps: Return does what it does in the sheet.
        if (watched == m_title && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            keyPressEvent(key);
            return true;
        }
    }
    return ModalSheet::eventFilter(watched, event);
}

void KanbanCardDetailView::showEvent(QShowEvent *event)
{
    ModalSheet::showEvent(event);
    m_title->setFocus(Qt::OtherFocusReason);
    m_title->moveCursor(QTextCursor::End);
}

} // namespace bramblet
