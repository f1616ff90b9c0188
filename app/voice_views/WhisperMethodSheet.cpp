/*
 * Leads a person from choosing a transcription method to having voice input on, by downloading a
 * speech model or saving a key on the way. The current state is not stored as such: display()
 * derives it from m_isOn and the download runner, and refresh() writes the cards, texts, page and
 * footer from it. Choices, runner signals and key changes alter their own piece of state and then
 * refresh. The local and the API route both end in becomeOn(), which hands the method to the
 * manager once. Hiding or destroying the sheet stops a running download.
 */
#include "voice_views/WhisperMethodSheet.h"

#include "model/ShortcutAction.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/ProgressBar.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SheetText.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "voice/LocalWhisperService.h"
#include "voice/MicrophoneCapture.h"
#include "voice/VoiceApiKey.h"
#include "voice/VoiceInputManager.h"
#include "voice_views/APIKeyField.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

constexpr int kMethodSheetWidth = 480;
// The content's width inside the sheet's 20-pixel padding.
constexpr int kMethodSheetContentWidth = kMethodSheetWidth - 40;

ThemedLabel *methodSheetText(Theme &theme, const QString &text, int size, QFont::Weight weight,
                             ThemedLabel::ColorRole color, bool wraps)
{
    auto *label = new ThemedLabel(theme, text, systemFont(size, weight), std::move(color));
    label->setWrapping(wraps);
    return label;
}

// The round mark of a card or a model row: an accent ring around an onAccent dot when chosen, a
// thin faint ring otherwise.
class MethodSheetMark : public QWidget {
public:
    // The mark stores no chosen state: it asks `selected` at each paint, so a repaint is enough
    // after a choice changes.
    MethodSheetMark(Theme &theme, int diameter, std::function<bool()> selected, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_theme(theme)
        , m_diameter(diameter)
        , m_selected(std::move(selected))
    {
        setFixedSize(diameter, diameter);
        // Clicks pass through to the card or model row the mark sits on.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal d = m_diameter;
        if (m_selected()) {
            // The ring takes 5/16 of the diameter on each side: a 16-pixel mark has a ring of 5
            // and a dot of 6, a 14-pixel one 4.375 and 5.25.
            const qreal ring = d * 5.0 / 16.0;
            p.setPen(Qt::NoPen);
            p.setBrush(m_theme.accent());
            p.drawEllipse(QRectF(0, 0, d, d));
            p.setBrush(m_theme.onAccent());
            p.drawEllipse(QRectF(ring, ring, d - 2 * ring, d - 2 * ring));
        } else {
            p.setPen(QPen(m_theme.textFaint(), 1.5));
            p.setBrush(Qt::NoBrush);
            // A 1.5-pixel pen is centred on its outline, so an inset of half that, 0.75, keeps the
            // stroke inside the widget.
            p.drawEllipse(QRectF(0.75, 0.75, d - 1.5, d - 1.5));
        }
    }

private:
    Theme &m_theme;
    int m_diameter;
    std::function<bool()> m_selected;
};

// A method's card: mark, title, explanation and, while chosen, its detail (the model list or
// the key area), on a rounded `control` fill with an accent border while chosen.
class MethodSheetCard : public QWidget {
public:
    // `selected` is copied, not moved, because both the card and its mark ask it. `detail` may be
    // null, for a card with nothing to unfold.
    MethodSheetCard(Theme &theme, const QString &title, const QString &explanation, QWidget *detail,
                    std::function<bool()> selected, std::function<void()> choose)
        : m_theme(theme)
        , m_selected(selected)
        , m_choose(std::move(choose))
        , m_detail(detail)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto *markColumn = new QVBoxLayout;
        markColumn->setContentsMargins(0, 1, 0, 0);
        markColumn->addWidget(new MethodSheetMark(theme, 16, selected));
        markColumn->addStretch(1);
        row->addLayout(markColumn);
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(methodSheetText(
            theme, title, 13, QFont::Medium, [](const Theme &t) { return t.text(); }, false));
        column->addWidget(methodSheetText(
            theme, explanation, 12, QFont::Normal, [](const Theme &t) { return t.textTertiary(); }, true));
        if (detail)
            column->addWidget(detail);
        row->addLayout(column, 1);
        setHoverCursor(this);
        theme.repaintOnChange(this);
    }

    // Has to be called after the chosen method changes, since the card does not notice by itself.
    // The update also repaints the mark lying on the card.
    void follow()
    {
        if (m_detail)
            m_detail->setVisible(m_selected());
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintRoundedFrame(p, QRectF(rect()), 8, m_theme.control(),
                          m_selected() ? m_theme.accent() : m_theme.hairline());
    }
    // The press counts as handled here and does not travel on to the parent.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_choose();
    }

private:
    Theme &m_theme;
    std::function<bool()> m_selected;
    std::function<void()> m_choose;
    QWidget *m_detail;
};

// One model of the list: a hairline above, the mark, "Small · English · more accurate" and, at
// the trailing end, "Downloaded" or the download's size.
class MethodSheetModelRow : public QWidget {
public:
    // The two labels start empty; follow() fills them in.
    MethodSheetModelRow(Theme &theme, SpeechModel model, std::function<bool()> selected, std::function<void()> choose)
        : m_theme(theme)
        , m_model(model)
        , m_choose(std::move(choose))
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 8, 0, 7);
        row->setSpacing(10);
        auto *markColumn = new QVBoxLayout;
        markColumn->setContentsMargins(0, 1, 0, 0);
        markColumn->addWidget(new MethodSheetMark(theme, 14, std::move(selected)));
        markColumn->addStretch(1);
        row->addLayout(markColumn);
        m_name = methodSheetText(
            theme, QString(), 12, QFont::Normal, [](const Theme &t) { return t.text(); }, true);
        // Rich text lets one label hold the name and the fainter detail in two colours and wrap
        // them as one line of text.
        m_name->setTextFormat(Qt::RichText);
        row->addWidget(m_name, 1);
        m_trailing = methodSheetText(
            theme, QString(), 12, QFont::Normal, [](const Theme &t) { return t.textTertiary(); }, false);
        m_trailing->setAlignment(Qt::AlignRight | Qt::AlignTop);
        row->addWidget(m_trailing, 0, Qt::AlignTop);
        setHoverCursor(this);
        // The detail's colour is written into the HTML, so after a change of theme the text must
        // be made again; a repaint would keep the old colour.
        theme.follow(this, [this] { follow(); });
    }

    QString trailingText() const { return m_trailing->text(); }

    void follow()
    {
        const QString detail = m_model.detail().toHtmlEscaped();
        // Name and detail are escaped because the label reads HTML. Both values go into one arg()
        // call, so a percent sign in the detail is not taken for a placeholder.
        m_name->setText(
            m_model.nameInTitles().toHtmlEscaped() +
            QStringLiteral("<span style=\"color:%1\"> · %2</span>").arg(m_theme.textTertiary().name(), detail));
        // Asked again at every redraw of the list: a model may have arrived since.
        m_trailing->setText(m_model.isDownloaded() ? QStringLiteral("Downloaded")
                                                   : QString::number(m_model.shownMegabytes()) + QStringLiteral(" MB"));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintHairline(p, QRectF(0, 0, width(), 1), m_theme.hairline());
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_choose();
    }

private:
    Theme &m_theme;
    SpeechModel m_model;
    std::function<void()> m_choose;
    ThemedLabel *m_name;
    ThemedLabel *m_trailing;
};

// A page of the content: a column with 10 pixels between its parts, at the top or centred.
QWidget *methodSheetPage(const QList<QWidget *> &parts, bool centred)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // With a stretch on both sides the spare height is shared and the parts sit in the middle;
    // with the lower one alone they stay at the top.
    if (centred)
        column->addStretch(1);
    for (QWidget *part : parts)
        column->addWidget(part);
    column->addStretch(1);
    return page;
}

// Escaped because a key's display text may contain a character such as "<". The theme's colour is
// fixed at the time of the call, so the result has to be made again when the theme changes.
QString methodSheetShortcutHtml(const Theme &theme, const QString &keys)
{
    return QStringLiteral("<span style=\"font-weight:600; color:%1\">%2</span>")
        .arg(theme.text().name(), keys.toHtmlEscaped());
}

} // namespace

// build() comes first, since the slots and refresh() use the widgets it makes, and m_context must
// be set before it because the key link takes it. The height is measured last, when refresh() has
// filled in the texts.
WhisperMethodSheet::WhisperMethodSheet(Theme &theme, VoiceInputManager &manager, VoiceViewContext context,
                                       std::function<void()> dismiss, Options options, QWidget *parent)
    : ModalSheet(theme, QStringLiteral("Set Up Voice Input"),
                 QStringLiteral("Bramblet") +
                     QStringLiteral(" transcribes a recording and inserts the transcription at the cursor."),
                 kMethodSheetWidth, nullptr, true, parent)
    , m_theme(theme)
    , m_manager(manager)
    , m_context(std::move(context))
    , m_dismiss(std::move(dismiss))
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("WhisperMethodSheet"));
    build();
    connect(&m_runner, &SetupCommandRunner::changed, this, &WhisperMethodSheet::onRunnerChanged);
    connect(&m_manager.apiKey(), &VoiceApiKey::changed, this, &WhisperMethodSheet::refresh);
    refresh();
    fixContentHeight();
}

// A sheet destroyed while still shown does not reach this class's hideEvent() any more, so the
// download is stopped here too.
WhisperMethodSheet::~WhisperMethodSheet()
{
    m_runner.stopDownload();
}

void WhisperMethodSheet::build()
{
    // Without a microphone nothing can be dictated, whichever method is set up.
    m_noMicrophone = new SheetMessage(m_theme, QStringLiteral("This computer has no microphone input."), true);
    m_noMicrophone->setObjectName(QStringLiteral("noMicrophone"));
    // The option, when given, replaces the real check for an input device. It is asked once, while
    // the sheet is built.
    const bool microphone = m_options.hasMicrophone ? m_options.hasMicrophone() : MicrophoneCapture::hasInput();
    m_noMicrophone->setVisible(!microphone);
    addContent(m_noMicrophone);
    // The order of adding gives the page numbers refresh() relies on: 0 choosing, 1 downloading, 2
    // failed, 3 on.
    m_pages = new QStackedWidget;
    m_choosing = buildChoosing(false);
    m_pages->addWidget(m_choosing);
    m_pages->addWidget(buildDownload());
    m_pages->addWidget(buildFailure());
    m_pages->addWidget(buildOn());
    addContent(m_pages);

    m_cancel = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Cancel"));
    m_stop = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Stop Download"));
    m_primary = SettingsButtonStyle::makeButton(m_theme, QString(), true);
    m_tryAgain = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Try Again"), true);
    m_done = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Done"), true);
    // The buttons are added once for all states, and refreshFooter() shows those that fit the
    // current one.
    for (QPushButton *button : {m_cancel, m_stop, m_primary, m_tryAgain, m_done})
        addFooter(button);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function would throw.
        if (m_dismiss)
            m_dismiss();
    });
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    // Only the runner is told; the page then follows from the state it reports.
    connect(m_stop, &QPushButton::clicked, this, [this] { m_runner.cancel(); });
    connect(m_primary, &QPushButton::clicked, this, &WhisperMethodSheet::turnOn);
    connect(m_tryAgain, &QPushButton::clicked, this, &WhisperMethodSheet::startDownload);
}

QWidget *WhisperMethodSheet::buildChoosing(bool)
{
    auto *models = new QWidget;
    auto *list = new QVBoxLayout(models);
    list->setContentsMargins(0, 10, 0, 0);
    list->setSpacing(0);
    for (SpeechModel model : SpeechModel::allCases()) {
        // The mark's predicate compares with m_model whenever it is painted, so the row keeps no
        // chosen flag.
        auto *row = new MethodSheetModelRow(
            m_theme, model, [this, model] { return m_model == model; },
            [this, model] {
                // The row takes the press, so the card around it does not see it; the method is
                // therefore chosen here too. If it is already local, that call does nothing.
                chooseMethod(WhisperMethod::local);
                chooseModel(model);
            });
        row->setObjectName(QStringLiteral("model-") + model.fileName());
        // modelRow() finds a row by the model's enum value, so allCases() has to list the models
        // in value order, starting from 0.
        m_modelRows.append(row);
        list->addWidget(row);
    }

    m_keyArea = new QWidget;
    auto *keyColumn = new QVBoxLayout(m_keyArea);
    keyColumn->setContentsMargins(0, 10, 0, 0);
    keyColumn->setSpacing(6);
    m_keyField = new APIKeyField(m_theme, [](const Theme &t) { return t.pane(); });
    keyColumn->addWidget(m_keyField);
    keyColumn->addWidget(new OpenAIKeyLink(m_theme, m_context), 0, Qt::AlignLeft);
    m_keyMessage = new SheetMessage(m_theme, QString(), true);
    m_keyMessage->hide();
    keyColumn->addWidget(m_keyMessage);
    // Typing affects only the main button, so the footer is refreshed and not the whole sheet.
    connect(m_keyField, &SettingsTextField::textChanged, this, &WhisperMethodSheet::refreshFooter);
    // Return in the field is the sheet's default action, which is turnOn while choosing.

    auto *apiDetail = new QWidget;
    // The extra widget keeps two conditions apart: the card shows or hides this wrapper by whether
    // its method is chosen, while refresh() shows or hides m_keyArea by whether a key is stored.
    // On a single widget one would overwrite the other.
    auto *apiColumn = new QVBoxLayout(apiDetail);
    apiColumn->setContentsMargins(0, 0, 0, 0);
    apiColumn->addWidget(m_keyArea);

    // Makes a card and appends it to m_cards, so the order of the calls is the order of that list.
    const auto card = [this](WhisperMethod method, const QString &title, QWidget *detail) {
        auto *widget = new MethodSheetCard(
            m_theme, title, method.explanation(WhisperContext::isEngineInstalled()), detail,
            [this, method] { return m_method == method; }, [this, method] { chooseMethod(method); });
        widget->setObjectName(QStringLiteral("card-") + enumText(WhisperMethod::Value(method)));
        m_cards.append(widget);
        return widget;
    };
    // A braced list is evaluated from left to right, so the local card gets index 0 and the API
    // card index 1, as methodCard() expects.
    return methodSheetPage({card(WhisperMethod::local, QStringLiteral("On this computer"), models),
                            card(WhisperMethod::api, QStringLiteral("OpenAI API"), apiDetail)},
                           false);
}

// The texts and the bar's fraction are placeholders here; refresh() fills them in from the runner.
QWidget *WhisperMethodSheet::buildDownload()
{
    m_downloadTitle = methodSheetText(
        m_theme, QString(), 13, QFont::Medium, [](const Theme &t) { return t.text(); }, false);
    m_progress = new ProgressBar(m_theme, 0.0);
    auto *status = new QWidget;
    auto *row = new QHBoxLayout(status);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const auto tertiary = [](const Theme &t) { return t.textTertiary(); };
    m_downloadStatus = methodSheetText(m_theme, QString(), 12, QFont::Normal, tertiary, false);
    m_timeLeft = methodSheetText(m_theme, QString(), 12, QFont::Normal, tertiary, false);
    row->addWidget(m_downloadStatus);
    row->addStretch(1);
    row->addWidget(m_timeLeft);
    return methodSheetPage({m_downloadTitle, m_progress, status}, true);
}

QWidget *WhisperMethodSheet::buildFailure()
{
    auto *title = methodSheetText(
        m_theme, QStringLiteral("The speech model was not downloaded"), 13, QFont::Medium,
        [](const Theme &t) { return t.text(); }, false);
    m_failureMessage = methodSheetText(
        m_theme, QString(), 12, QFont::Normal, [](const Theme &t) { return t.fixed(FixedColor::removalRed); }, true);
    // Lets the person select the error text, for instance to copy it.
    m_failureMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_failureAdvice = methodSheetText(
        m_theme, QString(), 12, QFont::Normal, [](const Theme &t) { return t.textTertiary(); }, true);
    return methodSheetPage({title, m_failureMessage, m_failureAdvice}, true);
}

QWidget *WhisperMethodSheet::buildOn()
{
    auto *heading = new QWidget;
    auto *row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *mark = new SymbolView(m_theme, QStringLiteral("checkmark.circle.fill"), 15,
                                [](const Theme &t) { return t.fixed(FixedColor::additionGreen); });
    row->addWidget(mark);
    row->addWidget(methodSheetText(
        m_theme, QStringLiteral("Voice input is on"), 13, QFont::Medium, [](const Theme &t) { return t.text(); },
        false));
    row->addStretch(1);
    QList<QWidget *> parts{heading};
    for (int i = 0; i < 3; ++i) {
        ThemedLabel *line = methodSheetText(
            m_theme, QString(), 12, QFont::Normal, [](const Theme &t) { return t.textTertiary(); }, true);
        line->setTextFormat(Qt::RichText);
        m_onLines.append(line);
        parts.append(line);
    }
    // The shortcuts in these lines carry the theme's colour in their HTML, so a change of theme
    // has to write them again. Before voice input is on, the lines are still empty.
    m_theme.follow(this, [this] {
        if (m_isOn)
            refresh();
    });
    return methodSheetPage(parts, true);
}

// Tries out both methods in the real widgets, measures each and puts the choice back. A minimum
// height for the taller one keeps the sheet from jumping when the method or the page changes.
void WhisperMethodSheet::fixContentHeight()
{
    // The taller of the two choosing layouts, the key area shown: every state keeps that height.
    const WhisperMethod chosen = m_method;
    const bool keyShown = m_keyArea->isVisibleTo(m_choosing);
    // Lets the cards unfold for the method set at the moment, then drops the layout's cached
    // sizes, without which the second measurement could repeat the first. The height is asked for
    // a width because the explanations wrap.
    const auto heightNow = [this] {
        for (QWidget *card : m_cards)
            static_cast<MethodSheetCard *>(card)->follow();
        m_choosing->layout()->invalidate();
        return m_choosing->layout()->totalHeightForWidth(kMethodSheetContentWidth);
    };
    // Set directly and not through chooseMethod(), which would refresh the sheet and emit
    // displayChanged for a choice nobody made.
    m_method = WhisperMethod::local;
    const int local = heightNow();
    m_method = WhisperMethod::api;
    // Shown for the measurement even when a key is stored, so there is room if the key is removed
    // while the sheet is open.
    m_keyArea->setVisible(true);
    const int api = heightNow();
    m_method = chosen;
    m_keyArea->setVisible(keyShown);
    // Called for its effect on the cards, which fold back to the real choice; the height is not
    // needed.
    heightNow();
    // The stack's own hint is included for the other pages: with 330 for local, 260 for the API
    // and a hint of 300, the minimum is 330.
    m_pages->setMinimumHeight(std::max({local, api, m_pages->sizeHint().height()}));
}

// m_isOn is asked first, because after a download the runner still reports success, which would
// otherwise show the download page. Success counts as downloading for the short time until
// becomeOn() has run.
WhisperMethodSheet::Display WhisperMethodSheet::display() const
{
    if (m_isOn)
        return Display::on;
    switch (m_runner.state().kind) {
    case SetupCommandRunner::RunState::Kind::idle:
        return Display::choosing;
    case SetupCommandRunner::RunState::Kind::running:
    case SetupCommandRunner::RunState::Kind::success:
        return Display::downloading;
    case SetupCommandRunner::RunState::Kind::failed:
        return Display::failed;
    }
    return Display::choosing;
}

// A choice is accepted only on the choosing page, so a stray call cannot change the method under a
// download or after voice input is on.
void WhisperMethodSheet::chooseMethod(WhisperMethod method)
{
    if (display() != Display::choosing || m_method == method)
        return;
    m_method = method;
    refresh();
}

// The model must stay put during a download: onRunnerChanged() takes the path from m_model when
// the file has arrived, and that has to be the model startDownload() asked for.
void WhisperMethodSheet::chooseModel(SpeechModel model)
{
    if (display() != Display::choosing)
        return;
    m_model = model;
    refresh();
}

// False while a key is being saved, so a second press cannot start another save. The local method
// can always go ahead, as a missing model is downloaded first. The API needs a stored key or a
// typed one with the right beginning; a leading blank already rules it out.
bool WhisperMethodSheet::canTurnOn() const
{
    if (m_savingKey)
        return false;
    return m_method != WhisperMethod::api || m_manager.apiKey().hasKey() ||
        m_keyField->text().startsWith(voicevendor::keyPrefix());
}

// Names the step turnOn() will take, so the conditions in both have to change together.
QString WhisperMethodSheet::primaryTitle() const
{
    if (m_method == WhisperMethod::api && !m_manager.apiKey().hasKey())
        return QStringLiteral("Save Key and Turn On");
    if (m_method == WhisperMethod::local && !m_model.isDownloaded())
        return QStringLiteral("Download and Turn On");
    return QStringLiteral("Turn On");
}

// Either finishes at once or starts the work that will finish later: saving the key or downloading
// the model. The checks are repeated here so that the call is harmless in another state, whichever
// way it arrives.
void WhisperMethodSheet::turnOn()
{
    if (display() != Display::choosing || !canTurnOn())
        return;
    if (m_method == WhisperMethod::api) {
        if (m_manager.apiKey().hasKey()) {
            becomeOn(std::nullopt);
            return;
        }
        // The key must be stored before voice input counts as on: a refused save stays here.
        m_savingKey = true;
        m_keyFailure.reset();
        // Disables the main button and removes an earlier refusal while the save is under way.
        refresh();
        // The save ends at some later time, when the sheet may be gone, so the callback goes
        // through a guarded pointer.
        QPointer<WhisperMethodSheet> self(this);
        QCoro::connect(m_manager.apiKey().save(m_keyField->text()), this,
                       [self](const std::optional<QString> &problem) {
                           if (!self)
                               return;
                           self->m_savingKey = false;
                           // No value means the key was stored, and then becomeOn() does the
                           // refreshing. A value is the message shown under the field, and the
                           // sheet stays on the choosing page for another try.
                           self->m_keyFailure = problem;
                           if (!problem)
                               self->becomeOn(std::nullopt);
                           else
                               self->refresh();
                       });
        return;
    }
    if (m_model.isDownloaded()) {
        becomeOn(m_model.localPath());
        return;
    }
    // becomeOn() is not called here; onRunnerChanged() does that when the file is there.
    startDownload();
}

// Serves both the first attempt and Try Again. In the second case the runner is still in its
// failed state, so it is cancelled before the new download.
void WhisperMethodSheet::startDownload()
{
    m_runner.cancel();
    const QUrl source = m_options.modelSource ? m_options.modelSource(m_model) : m_model.downloadURL();
    // The target is the same path that onRunnerChanged() later hands to the manager.
    m_runner.download(source, m_model.localPath(), m_model.minimumSize());
}

// The one place where the choice reaches the manager, and the first check keeps it to a single
// time. The path matters only for the local method; the API route passes none.
void WhisperMethodSheet::becomeOn(std::optional<QString> modelPath)
{
    if (m_isOn)
        return;
    if (m_method == WhisperMethod::api)
        m_manager.setWhisperMethod(WhisperMethod::api);
    else
        m_manager.setWhisperMethod(WhisperMethod::local, std::move(modelPath));
    // Set after the manager has the method, because the refresh that follows reads the manager's
    // settings to choose the first line of the last page.
    m_isOn = true;
    refresh();
}

// The runner also signals while its state stays the same, so the new state is compared with the
// last one, and success acts only when it has just been reached. The last state is stored before
// becomeOn(), so a signal arriving meanwhile is not taken for a new success.
void WhisperMethodSheet::onRunnerChanged()
{
    const SetupCommandRunner::RunState now = m_runner.state();
    const bool changed = !(now == m_lastRunState);
    m_lastRunState = now;
    if (changed && now.kind == SetupCommandRunner::RunState::Kind::success && !m_isOn)
        becomeOn(m_model.localPath());
    else
        refresh();
}

// Brings every part of the sheet in line with the current state. It may be called at any time
// after build() and as often as needed, since it sets values and does not add to them.
void WhisperMethodSheet::refresh()
{
    const Display shown = display();
    for (QWidget *card : m_cards)
        static_cast<MethodSheetCard *>(card)->follow();
    for (QWidget *row : m_modelRows)
        static_cast<MethodSheetModelRow *>(row)->follow();
    m_keyArea->setVisible(!m_manager.apiKey().hasKey());
    m_keyMessage->setVisible(m_keyFailure.has_value());
    if (m_keyFailure)
        m_keyMessage->label()->setText(*m_keyFailure);

    // The download and failure pages are filled in even while hidden, so their texts are right
    // when the page turns. A missing progress value draws an empty bar.
    m_downloadTitle->setText(m_model.label());
    m_progress->setFraction(m_runner.progress().value_or(0.0));
    m_downloadStatus->setText(downloadStatusText());
    m_timeLeft->setText(timeLeftText());
    m_timeLeft->setVisible(m_runner.secondsLeft().has_value());
    m_failureMessage->setText(failureMessage());
    m_failureAdvice->setText(m_runner.failureAdvice().value_or(QString()));
    m_failureAdvice->setVisible(m_runner.failureAdvice().has_value());

    // Shortcuts are looked up here, so the lines show the bindings as they are at this refresh.
    if (shown == Display::on) {
        const QString toggle =
            methodSheetShortcutHtml(m_theme, m_context.shortcutText(ShortcutAction::toggleVoiceRecording));
        const QString paste =
            methodSheetShortcutHtml(m_theme, m_context.shortcutText(ShortcutAction::pasteLastTranscription));
        // A model alone transcribes nothing: the program that runs it is chosen in the settings.
        if (m_method == WhisperMethod::local &&
            !LocalWhisperService::isLocalTranscriptionAvailable(m_manager.settings()))
            m_onLines[0]->setText(QStringLiteral("To dictate, choose a whisper program under Local Whisper in "
                                                 "Settings → Voice."));
        else
            m_onLines[0]->setText(QStringLiteral("Press ") + toggle + QStringLiteral(" to start recording. Press ") +
                                  toggle +
                                  QStringLiteral(" again to stop and insert the transcription at the cursor."));
        m_onLines[1]->setText(QStringLiteral("Press ") + paste +
                              QStringLiteral(" to insert the last transcription again."));
        m_onLines[2]->setText(QStringLiteral("Change the method or the shortcuts in Settings → Voice."));
    }

    // These numbers follow the order in which build() adds the pages.
    const int page = shown == Display::choosing ? 0
        : shown == Display::downloading         ? 1
        : shown == Display::failed              ? 2
                                                : 3;
    if (m_pages->currentIndex() != page) {
        // Asked before the page turns, because hiding a page takes the focus from the widget
        // inside it. If the focus was there, as in the key field after a save, the sheet itself
        // takes it and goes on receiving keys.
        const bool focusInside = m_pages->currentWidget() && m_pages->currentWidget()->isAncestorOf(focusWidget());
        m_pages->setCurrentIndex(page);
        if (focusInside)
            setFocus();
    }
    refreshFooter();
    // Sent at each refresh, so a listener can get it without the display having changed.
    emit displayChanged();
}

// Choosing shows Cancel and the main button, downloading only Stop Download, failure Cancel and
// Try Again, and the last page only Done. It is separate from refresh() so that typing a key can
// call it alone.
void WhisperMethodSheet::refreshFooter()
{
    const Display shown = display();
    m_cancel->setVisible(shown == Display::choosing || shown == Display::failed);
    m_primary->setVisible(shown == Display::choosing);
    m_primary->setText(primaryTitle());
    m_primary->setEnabled(canTurnOn());
    m_stop->setVisible(shown == Display::downloading);
    m_tryAgain->setVisible(shown == Display::failed);
    m_done->setVisible(shown == Display::on);
}

// Matches the highlighted button of each state and carries the same enabled condition for turning
// on. During a download it is empty, so the default key cannot start anything.
ModalSheet::KeyAction WhisperMethodSheet::defaultAction()
{
    switch (display()) {
    case Display::choosing:
        return {[this] { turnOn(); }, canTurnOn()};
    case Display::downloading:
        return {};
    case Display::failed:
        return {[this] { startDownload(); }, true};
    case Display::on:
        return {m_dismiss, true};
    }
    return {};
}

// During a download, cancelling stops the download and leaves the sheet open; in the other states
// it closes the sheet.
ModalSheet::KeyAction WhisperMethodSheet::cancelAction()
{
    if (display() == Display::downloading)
        return {[this] { m_runner.cancel(); }, true};
    return {m_dismiss, true};
}

// However the sheet is closed, the download does not go on behind it.
void WhisperMethodSheet::hideEvent(QHideEvent *event)
{
    m_runner.stopDownload();
    ModalSheet::hideEvent(event);
}

// Asks for visibility relative to the footer, so the answer is right even when the sheet is not on
// screen. The order is that of the list, not that on the screen.
QList<QPushButton *> WhisperMethodSheet::footerButtons() const
{
    QList<QPushButton *> shown;
    for (QPushButton *button : {m_cancel, m_stop, m_primary, m_tryAgain, m_done}) {
        if (button->isVisibleTo(footer()))
            shown.append(button);
    }
    return shown;
}

// Relies on the order in which buildChoosing() makes the cards.
QWidget *WhisperMethodSheet::methodCard(WhisperMethod method) const
{
    return m_cards.value(method == WhisperMethod::local ? 0 : 1);
}

// value() returns null for an index outside the list, and modelRowTrailingText() checks for that.
QWidget *WhisperMethodSheet::modelRow(SpeechModel model) const
{
    return m_modelRows.value(int(SpeechModel::Value(model)));
}

QString WhisperMethodSheet::modelRowTrailingText(SpeechModel model) const
{
    auto *row = static_cast<MethodSheetModelRow *>(modelRow(model));
    return row ? row->trailingText() : QString();
}

// Until the runner has a progress text to give, the line reads "Connecting".
QString WhisperMethodSheet::downloadStatusText() const
{
    return m_runner.progressText().value_or(QStringLiteral("Connecting"));
}

QString WhisperMethodSheet::timeLeftText() const
{
    const std::optional<qint64> left = m_runner.secondsLeft();
    return left ? SetupCommandRunner::timeLeftText(*left) : QString();
}

// Empty unless the run has failed, so a message from another state does not end up on the failure
// page.
QString WhisperMethodSheet::failureMessage() const
{
    return m_runner.state().kind == SetupCommandRunner::RunState::Kind::failed ? m_runner.state().message : QString();
}

// Returns the lines as a reader sees them, with the tags around the shortcuts taken out: "Press
// <span ...>F5</span> to" becomes "Press F5 to". Before voice input is on, the three texts are
// empty.
QStringList WhisperMethodSheet::onTexts() const
{
    QStringList texts;
    for (ThemedLabel *line : m_onLines) {
        QString plain = line->text();
        plain.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        texts.append(plain);
    }
    return texts;
}

} // namespace bramblet
