/*
 * Builds the white-on-dark widgets of a device pane: a message card, a progress line and the
 * spinner inside it. Both cards put their content in a column between two equal stretches, which
 * keeps it vertically centred, and take their text from one label helper. Content is fixed at
 * construction; the accessors read it back from the live widgets instead of keeping copies. The
 * spinner is driven by its own show and hide events, so its owners never start or stop it.
 */
#include "device_panes/DevicePaneMessage.h"

#include "ui/HoverCursor.h"
#include "ui/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace bramblet {

namespace {

QColor white(qreal opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

QLabel *stageLabel(const QString &text, qreal pointSize, QFont::Weight weight, qreal opacity, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Markup in a message is shown literally instead of being interpreted as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, white(opacity));
    label->setPalette(palette);
    return label;
}

} // namespace

DevicePaneSpinner::DevicePaneSpinner(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("device.spinner"));
    setFixedSize(16, 16);
    // Clicks on the spinner go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(80);
    // Twelve steps of 80 ms make one turn in 960 ms. The timer is not started here; showEvent does
    // that.
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
}

bool DevicePaneSpinner::isSpinning() const
{
    return m_timer->isActive();
}

void DevicePaneSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void DevicePaneSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The step is kept, so a spinner shown again carries on from the spoke where it stopped.
    m_timer->stop();
}

void DevicePaneSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With the origin in the centre, a spoke reaches 7 out and its round cap 0.8 more, which just
    // fits the 8 available on each side.
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        // The spoke at the current step is brightest; the others fade behind it.
        const int age = (m_step - i + 12) % 12;
        // Adding 12 keeps the age from going negative: at step 2, spoke 11 has age (2 - 11 + 12) %
        // 12 = 3 and opacity 0.67. The oldest spoke, age 11, still has 0.19, so the opacity stays
        // above zero.
        QPen pen(white(0.85 - age * 0.06), 1.6, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Each spoke's angle is absolute, so the rotation is undone before the next one; otherwise
        // the angles would add up.
        painter.save();
        painter.rotate(i * 30.0);
        painter.drawLine(QPointF(0, -3.5), QPointF(0, -7));
        painter.restore();
    }
}

QPushButton *DevicePaneMessage::makeButton(const QString &title, std::function<void()> action, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(QStringLiteral("device.message.button"));
    button->setAutoDefault(false);
    QFont font = button->font();
    font.setPointSizeF(11);
    button->setFont(font);
    setHoverCursor(button, Qt::PointingHandCursor);
    // An empty action is allowed and makes the click do nothing; calling an empty std::function
    // would throw.
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
    return button;
}

DevicePaneMessage::DevicePaneMessage(const QString &icon, const QString &text, const std::optional<QString> &detail,
                                     std::optional<Action> action, std::optional<Action> secondaryAction,
                                     QWidget *actions, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("device.message"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addStretch(1);

    auto *symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("device.message.icon"));
    const int side = SymbolIcon::sideForPointSize(22);
    symbol->setPixmap(SymbolIcon::pixmap(icon, side, white(0.5), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignHCenter);
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    // Across the column's whole width, so that a wrapping line gets the height its width needs.
    m_text = stageLabel(text, 12, QFont::Medium, 0.85, this);
    m_text->setObjectName(QStringLiteral("device.message.text"));
    column->addWidget(m_text);
    if (detail) {
        m_detail = stageLabel(*detail, 11, QFont::Normal, 0.55, this);
        m_detail->setObjectName(QStringLiteral("device.message.detail"));
        column->addWidget(m_detail);
    }
    if (action || secondaryAction) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->setAlignment(Qt::AlignCenter);
        // Pointers let the loop move each callback out of the by-value parameters. The primary
        // action comes first, and an absent one leaves no gap, so a secondary action can stand
        // alone.
        for (std::optional<Action> *one : {&action, &secondaryAction}) {
            if (*one) {
                QPushButton *button = makeButton((*one)->first, std::move((*one)->second), this);
                m_buttons << button;
                row->addWidget(button);
            }
        }
        column->addLayout(row);
    }
    m_actions = actions;
    if (actions != nullptr) {
        // The card becomes the parent of the extra controls and so deletes them with itself.
        actions->setParent(this);
        column->addWidget(actions, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

QString DevicePaneMessage::text() const
{
    return m_text->text();
}

std::optional<QString> DevicePaneMessage::detail() const
{
    // The label exists only if a detail was given, so an empty detail string comes back as an
    // empty string, not as none.
    return m_detail ? std::optional<QString>(m_detail->text()) : std::nullopt;
}

QStringList DevicePaneMessage::buttonTitles() const
{
    QStringList titles;
    for (const QPushButton *button : m_buttons) {
        titles << button->text();
    }
    // The extra controls may be a single button, which must be tested for itself because
    // findChildren looks only below a widget. Their titles follow those of the card's own buttons.
    if (const auto *own = qobject_cast<const QPushButton *>(m_actions)) {
        titles << own->text();
    } else if (m_actions) {
        for (const QPushButton *button : m_actions->findChildren<QPushButton *>()) {
            titles << button->text();
        }
    }
    return titles;
}

QPushButton *DevicePaneMessage::button(const QString &title) const
{
    // The search is recursive, so it also reaches buttons in the extra controls. The title must
    // match exactly, the first match wins, and null means there is none.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        if (button->text() == title) {
            return button;
        }
    }
    return nullptr;
}

DeviceProgressLine::DeviceProgressLine(const QString &text, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("device.progress"));
    auto *column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(new DevicePaneSpinner(this), 0, Qt::AlignHCenter);
    m_text = stageLabel(text, 12, QFont::Normal, 0.7, this);
    m_text->setObjectName(QStringLiteral("device.progress.text"));
    column->addWidget(m_text);
    column->addStretch(1);
}

QString DeviceProgressLine::text() const
{
    return m_text->text();
}

} // namespace bramblet
