/*
 * Shows a banner with an icon, a message and a row of text buttons, hidden until set() fills it.
 * The message widget breaks its text in one method, on which its height, its painting and
 * shownMessage() all rest. Each button holds only an index into the list of callbacks; set()
 * replaces that list on each call but makes new buttons only for a different list of titles. The
 * icon asks for its colour through a function that reads the tint set last.
 */
#include "file_views/FileDrawerNotice.h"

#include "ui/FixedColor.h"
#include "ui/HoverCursor.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace bramblet {

// A message of at most two lines, the second elided when the text needs more.
class NoticeMessageText : public QWidget {
public:
    NoticeMessageText(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        // With height-for-width on, the layout asks heightForWidth(), so the banner grows when the
        // message wraps onto a second line.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        theme.repaintOnChange(this);
    }
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        // The height depends on the text as well as the width, so the layout has to ask again.
        updateGeometry();
        update();
    }
    const QString &text() const { return m_text; }
    // The lines as drawn at a width: two at most, the last one elided.
    QStringList lines(int width) const
    {
        const QFont font = systemFont(12);
        const QFontMetrics metrics(font);
        QTextLayout layout(m_text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList result;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // A widget that has not been laid out may have no width yet; the line still gets one
            // pixel.
            line.setLineWidth(std::max(1, width));
            if (result.size() == 1) {
                // The second line takes the rest of the text, elided.
                result.append(metrics.elidedText(m_text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
                break;
            }
            // The text is cut by the line's own start and length, and trimming drops the space at
            // which it was wrapped.
            result.append(m_text.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        return result;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // An empty message still takes the height of one line, so the banner does not collapse.
        return int(std::max<qsizetype>(1, lines(width).size())) * QFontMetrics(systemFont(12)).lineSpacing();
    }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    QSize minimumSizeHint() const override { return {40, QFontMetrics(systemFont(12)).lineSpacing()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(systemFont(12));
        p.setPen(m_theme.text());
        const QStringList shown = lines(width());
        const int spacing = QFontMetrics(p.font()).lineSpacing();
        // Centres the block of lines: in a height of 40 with a spacing of 16, two lines start at 4
        // and a single line at 12.
        const int top = (height() - int(shown.size()) * spacing) / 2;
        for (int i = 0; i < shown.size(); ++i)
            p.drawText(QRect(0, top + i * spacing, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, shown.at(i));
    }

private:
    Theme &m_theme;
    QString m_text;
};

namespace {

// A notice's action: its title in the accent colour, no frame.
class NoticeActionButton : public QPushButton {
public:
    NoticeActionButton(Theme &theme, const QString &title, QWidget *parent)
        : QPushButton(title, parent)
        , m_theme(theme)
    {
        setObjectName(QStringLiteral("noticeAction"));
        setFlat(true);
        setFont(systemFont(12, QFont::Medium));
        setHoverCursor(this);
        setFocusPolicy(Qt::TabFocus);
        theme.repaintOnChange(this);
    }
    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(text()) + 2, fontMetrics().height() + 4};
    }
    // The minimum equals the hint, so a narrow banner takes width from the message and not from
    // the button titles.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        QColor colour = m_theme.accent();
        // The fade scales the accent's own alpha, so an accent that is already translucent stays
        // in proportion.
        if (isDown())
            colour.setAlphaF(colour.alphaF() * 0.6);
        p.setPen(colour);
        p.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            QPen pen(m_theme.accent(), 1);
            p.setPen(pen);
            p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

private:
    Theme &m_theme;
};

} // namespace

QColor FileDrawerNotice::amber(bool light)
{
    return fixedColor(FixedColor::warningAmber, light);
}

FileDrawerNotice::FileDrawerNotice(Theme &theme, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.popover(); }, false, parent)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("fileNotice"));
    setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    // The colour function reads m_tint each time it is called, so set() needs only to store
    // another tint and ask the icon to update. An empty tint falls back to amber().
    m_icon = new SymbolView(theme, {}, 11,
                            [this](const Theme &t) { return m_tint ? m_tint(t.isLight()) : amber(t.isLight()); });
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_message = new NoticeMessageText(theme, this);
    row->addWidget(m_message, 1, Qt::AlignVCenter);
    // 6 - 8 makes a spacer of -2 px, set against the row's own spacing of 8.
    row->addSpacing(6 - row->spacing());
    m_buttonRow = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    row->addWidget(m_buttonRow, 0, Qt::AlignVCenter);
    // There is nothing to show before the first set(), which also makes the banner visible.
    hide();
}

void FileDrawerNotice::set(const QString &symbol, const QString &message, Tint tint, const QList<Action> &actions)
{
    m_icon->setName(symbol);
    m_tint = std::move(tint);
    // The tint may have changed while the symbol stayed the same, so the repaint is asked for
    // here.
    m_icon->update();
    m_message->setText(message);
    QStringList titles;
    m_actions.clear();
    for (const Action &action : actions) {
        titles.append(action.first);
        m_actions.append(action.second);
    }
    // The order counts too: the same two titles the other way round are a different list and lead
    // to new buttons, since each button's index must match its callback.
    if (titles != m_titles) {
        m_titles = titles;
        while (QLayoutItem *item = m_buttonRow->layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (int i = 0; i < titles.size(); ++i) {
            auto *button = new NoticeActionButton(m_theme, titles.at(i), m_buttonRow);
            // Looked up when pressed, so a refresh that keeps the titles keeps the buttons working.
            connect(button, &QPushButton::clicked, this, [this, i] {
                if (i < m_actions.size() && m_actions.at(i))
                    m_actions.at(i)();
            });
            m_buttonRow->layout()->addWidget(button);
        }
    }
    // Without actions the empty row is hidden, which leaves its width to the message.
    m_buttonRow->setVisible(!titles.isEmpty());
    show();
}

QString FileDrawerNotice::message() const
{
    return m_message->text();
}

QString FileDrawerNotice::shownMessage() const
{
    // Breaks the message again at the present width, so the result can change when the banner is
    // resized.
    return m_message->lines(m_message->width()).join(u'\n');
}

QString FileDrawerNotice::symbol() const
{
    return m_icon->name();
}

QColor FileDrawerNotice::iconColor() const
{
    return m_icon->color();
}

QList<QPushButton *> FileDrawerNotice::buttons() const
{
    // The buttons come in the order they were made, which is the order of the actions given to
    // set().
    return m_buttonRow->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly);
}

} // namespace bramblet
