/*
 * Draws a search bar and reports what the user asks of it, without searching itself. Typing, the
 * keys and the buttons leave as signals; the owner searches and answers with `setResult()`, which
 * sets the counter and the arrows. The last answer is kept, so the counter can be worked out again
 * whenever the text changes. `FindHost::around()` is separate from the bar and looks up the
 * nearest host among a widget's parents.
 */
#include "ui/FindBar.h"

#include "ui/ChromeIconButton.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemedLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace bramblet {

namespace {

constexpr int kButtonSide = 22;
constexpr qreal kRadius = 7;

// The 14-pixel rule between the counter and the arrows, and before close.
class FindBarDivider : public QWidget {
public:
    FindBarDivider(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        setFixedSize(1, 14);
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintHairline(p, QRectF(0, 0, 1, height()), m_theme.separator());
    }

private:
    Theme &m_theme;
};

} // namespace

FindBar::FindBar(Theme &theme, const QString &placeholder, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("findBar"));
    // `paintEvent` fills only a rounded frame; the corners outside it have to show what lies
    // beneath.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 8, 5);
    row->setSpacing(6);

    auto *glass = new QLabel(this);
    glass->setFixedSize(14, 14);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("findField"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(placeholder);
    m_field->setFixedWidth(fieldWidth);
    // The field has the focus while typing, so the bar has to see Enter and Escape before the
    // field does.
    m_field->installEventFilter(this);
    QFont fieldFont = m_field->font();
    fieldFont.setPixelSize(12);
    m_field->setFont(fieldFont);
    QFont counterFont = font();
    counterFont.setPixelSize(11);
    m_counter = new ThemedLabel(
        theme, QString(), counterFont, [](const Theme &t) { return t.textSecondary(); }, this);
    m_counter->setObjectName(QStringLiteral("findCounter"));
    m_previous = new ChromeIconButton(theme, QStringLiteral("chevron.up"),
                                      QStringLiteral("Previous match (Shift+Enter)"), std::nullopt, this);
    m_next = new ChromeIconButton(theme, QStringLiteral("chevron.down"), QStringLiteral("Next match (Enter)"),
                                  std::nullopt, this);
    m_close = new ChromeIconButton(theme, QStringLiteral("xmark"), QStringLiteral("Close (Esc)"), std::nullopt, this);
    for (ChromeIconButton *button : {m_previous, m_next, m_close}) {
        button->setFixedSize(kButtonSide, kButtonSide);
    }

    row->addWidget(glass);
    row->addWidget(m_field);
    row->addWidget(m_counter);
    row->addWidget(new FindBarDivider(theme, this));
    row->addWidget(m_previous);
    row->addWidget(m_next);
    row->addWidget(new FindBarDivider(theme, this));
    row->addWidget(m_close);

    // The palette and the drawn magnifying glass hold plain colours taken from one theme, so both
    // are made anew here. The field's own ground is transparent to let the bar's show through.
    theme.follow(this, [this, glass] {
        QPalette palette = m_field->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, m_theme.text());
        palette.setColor(QPalette::PlaceholderText, m_theme.textFaint());
        palette.setColor(QPalette::Highlight, m_theme.selection());
        palette.setColor(QPalette::HighlightedText, m_theme.textStrong());
        m_field->setPalette(palette);
        glass->setPixmap(
            SymbolIcon::pixmap(QStringLiteral("magnifyingglass"), 13, m_theme.textSecondary(), devicePixelRatioF()));
        updateButtons();
        update();
    });

    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Set before the signal goes out: a listener that calls `setResult()` from it writes the
        // counter last, and its fresh result isn't overwritten by the old one.
        m_counter->setText(counterText(text, m_current, m_total));
        Q_EMIT textChanged(text);
    });
    connect(m_previous, &QAbstractButton::clicked, this, &FindBar::previousRequested);
    connect(m_next, &QAbstractButton::clicked, this, &FindBar::nextRequested);
    connect(m_close, &QAbstractButton::clicked, this, &FindBar::closeRequested);
    updateButtons();
}

QString FindBar::text() const
{
    return m_field->text();
}

void FindBar::activate()
{
    // Shown first, because a hidden field can't take the focus. The old text is selected so that
    // typing replaces it.
    show();
    raise();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

// `current` counts from 0 and isn't checked against `total`. Without matches the pair is stored as
// -1 and 0, whatever was passed.
void FindBar::setResult(int current, int total)
{
    m_current = total > 0 ? current : -1;
    m_total = std::max(0, total);
    m_counter->setText(counterText(m_field->text(), m_current, m_total));
    updateButtons();
}

QString FindBar::counterText() const
{
    return counterText(m_field->text(), m_current, m_total);
}

// Index 2 of 9 reads "3 of 9". The total is tested first, so "No matches" needs both a text and a
// total of 0; an empty field shows nothing.
QString FindBar::counterText(const QString &text, int current, int total)
{
    if (total >= 1)
        return QStringLiteral("%1 of %2").arg(current + 1).arg(total);
    if (!text.isEmpty())
        return QStringLiteral("No matches");
    return {};
}

void FindBar::updateButtons()
{
    const bool any = m_total > 0;
    for (ChromeIconButton *button : {m_previous, m_next}) {
        button->setEnabled(any);
        // The tint is a colour copied from the theme, so this has to run on a change of theme as
        // well as on a new result.
        button->setTint(any ? std::optional<QColor>(m_theme.accent()) : std::nullopt);
    }
}

// Keeps 8 pixels free on either side and only computes the place. A bar that wants 300 sits at x
// 92 in a host 400 wide; in one 200 wide it shrinks to 184 at x 8. A host narrower than 16 gives
// width 0, not a negative one.
QRect FindBar::placement(QSize host) const
{
    const QSize wanted = sizeHint();
    const int width = std::max(0, std::min(wanted.width(), host.width() - 16));
    return QRect(host.width() - 8 - width, 6, width, wanted.height());
}

void FindBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedFrame(p, QRectF(rect()), kRadius, m_theme.popover(), withOpacity(m_theme.accent(), 0.25));
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                Q_EMIT previousRequested();
            else
                Q_EMIT nextRequested();
            // Returning true consumes the key, so neither the field nor a parent of the bar acts
            // on it as well.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            Q_EMIT closeRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

FindHost *FindHost::around(QWidget *widget)
{
    for (QWidget *w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto *host = dynamic_cast<FindHost *>(w))
            return host;
        // The window itself is still tried before the walk stops, but not the window that owns it,
        // so a dialog doesn't find the host behind it.
        if (w->isWindow())
            break;
    }
    return nullptr;
}

} // namespace bramblet
