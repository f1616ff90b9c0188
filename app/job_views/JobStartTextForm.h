#pragma once

// The small form that hands a run a piece of text before it starts: a title, one sentence, an
// editor, a byte counter against a limit and "Cancel" with a start button. It keeps no text of its
// own beyond the editor; the caller reads text() when run() is emitted and closes the popover. Going
// over the limit never cuts the text: the counter turns red and the start button is disabled.

#include <QString>
#include <QWidget>

class QPushButton;

namespace bramblet {

class SettingsTextEditor;
class Theme;
class ThemedLabel;

// "8 KB", "1.5 MB": byte counts in units of 1,024, as a memory size reads.
QString jobMemoryByteCountText(qint64 bytes);
// "12 bytes of 8 KB"
QString jobStartTextCounter(qint64 bytes, qint64 maxBytes);
bool jobStartTextCanRun(const QString &text, qint64 maxBytes);

class JobStartTextForm : public QWidget {
    Q_OBJECT

public:
    JobStartTextForm(Theme &theme, const QString &title, const QString &detail, const QString &buttonTitle,
                     qint64 maxBytes, const QString &text = {}, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QPushButton *runButton() const { return m_run; }
    QPushButton *cancelButton() const { return m_cancel; }
    ThemedLabel *counter() const { return m_counter; }
    SettingsTextEditor *editor() const { return m_editor; }

    // The note of an item's action run (8 KB) and the input of a job's run (32 KB).
    static JobStartTextForm *forActionNote(Theme &theme, const QString &actionName, QWidget *parent = nullptr);
    static JobStartTextForm *forJobInput(Theme &theme, const QString &jobName, QWidget *parent = nullptr);

signals:
    void cancelled();
    void run();

private:
    void update();

    qint64 m_maxBytes;
    SettingsTextEditor *m_editor = nullptr;
    ThemedLabel *m_counter = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_run = nullptr;
};

} // namespace bramblet
