#pragma once

// Small pieces the job and action sheets share: a box whose rows are built again from the current
// state (only where nothing inside holds typing, so no field loses its text or focus), the sheets'
// secondary and error lines, and a plain check box labelled in the theme's text colour. Every label
// here is plain text: names and values come from agents and files.

#include "ui/Theme.h"

#include <QCheckBox>
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QTextEdit;
class QVBoxLayout;

namespace bramblet {

class SettingsTextEditor;
class ThemedLabel;

class JobFormBox : public QWidget {
    Q_OBJECT
public:
    explicit JobFormBox(int spacing = 6, QWidget *parent = nullptr);
    // Drops the rows (after the current event, so a row's own signal may rebuild it) and builds new ones.
    void rebuild(const std::function<void(QVBoxLayout *)> &build);
    QVBoxLayout *rows() const { return m_rows; }

private:
    QVBoxLayout *m_rows;
};

// 12-pixel text in a secondary colour, wrapping; `error` draws it in the error colour.
ThemedLabel *jobNoteLabel(Theme &theme, const QString &text, bool tertiary = true);
ThemedLabel *jobErrorLabel(Theme &theme, const QString &text);
QCheckBox *jobCheckBox(Theme &theme, const QString &title, bool checked);
// A text editor of a fixed height in a form: long texts scroll inside it instead of pushing the
// rows below apart.
SettingsTextEditor *jobTextEditor(Theme &theme, const QString &text, int height);

// A shell line or other code in 12-pixel monospaced type on a rounded background, 8 pixels in:
// selectable and copyable, wrapping at spaces and, where a word is wider than the box, anywhere in
// it, so no part of a long path is ever cut off. Its height follows its width.
class JobCodeText : public QWidget {
    Q_OBJECT
public:
    // The plain look is the same text without the box: no background, no inset, at its own size
    // and colour, for a value that stands in a list of facts.
    struct Look {
        int pointSize = 12;
        bool boxed = true;
        QColor (Theme::*color)() const = &Theme::text;
    };

    JobCodeText(Theme &theme, const QString &text, QWidget *parent = nullptr);
    JobCodeText(Theme &theme, const QString &text, Look look, QWidget *parent = nullptr);
    QString text() const;
    QTextEdit *editor() const { return m_edit; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int inset() const;

    Theme &m_theme;
    Look m_look;
    QTextEdit *m_edit;
};

// A text of at most `maxLines` lines that wraps at spaces or, in a long word, anywhere; a text
// that needs more is cut in the middle ("…"), so its start and its end both stay in view.
class JobMiddleCutText : public QWidget {
    Q_OBJECT
public:
    JobMiddleCutText(Theme &theme, const QString &text, const QFont &font, int maxLines = 2, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    // What is drawn at the current width.
    QString shownText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int lineCount(const QString &text, int width) const;
    QString fitted(int width) const;

    Theme &m_theme;
    QString m_text;
    int m_maxLines;
};

} // namespace bramblet
