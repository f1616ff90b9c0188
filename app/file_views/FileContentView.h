#pragma once

// What a file tab shows: the file's notices above its content. The notices say that the file
// is gone, that the lines being edited also changed on disk (Reload or Keep Mine), what changed on
// disk since the user last looked (Show Changes, Dismiss) and why the last save failed. The content
// is the editor, the lines that changed, an image scaled to fit, or why the file cannot be shown.

#include "drawer/OpenFile.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;
class QStackedLayout;

namespace bramblet {

class FileEditor;
class OpenFile;
class Theme;
class ThemedLabel;

class FileContentView : public QWidget {
    Q_OBJECT

public:
    // `editorFor` hands out the file's editor, which outlives this view.
    FileContentView(Theme &theme, OpenFile *file, std::function<FileEditor *(OpenFile *)> editorFor,
                    QWidget *parent = nullptr);
    ~FileContentView() override;

    OpenFile *file() const { return m_file; }
    // The notice shown now (empty when none) and its buttons, for tests and the window reader.
    QString noticeText() const;
    QList<QPushButton *> noticeButtons() const;
    QString placeholderText() const;

private:
    void refresh();
    void setNotice(const QString &text, const QList<std::pair<QString, std::function<void()>>> &buttons);

    Theme &m_theme;
    QPointer<OpenFile> m_file;
    std::function<FileEditor *(OpenFile *)> m_editorFor;
    QWidget *m_notice = nullptr;
    ThemedLabel *m_noticeText = nullptr;
    QList<QPushButton *> m_buttons;
    QWidget *m_buttonRow = nullptr;
    QStackedLayout *m_stack = nullptr;
    ThemedLabel *m_placeholder = nullptr;
    QWidget *m_image = nullptr;
    QWidget *m_diff = nullptr;
    QString m_noticeKey;
};

} // namespace bramblet
