#pragma once

// The click-to-record field of the Shortcuts page. A click starts recording and takes the focus;
// the next key with characters becomes a KeyBinding (through the one key-code table), Escape or a
// key without characters cancels, and so does losing the focus. While any recorder records, the
// process-wide flag isAnyRecording() is set: the keyboard shortcut monitor then passes every key
// on, and the settings window leaves Escape to the recorder. GUI thread only.

#include "model/KeyBinding.h"

#include <QWidget>

namespace bramblet {

class Theme;

class KeyRecorder : public QWidget {
    Q_OBJECT

public:
    KeyRecorder(Theme &theme, const KeyBinding &currentBinding, QWidget *parent = nullptr);
    ~KeyRecorder() override;

    static bool isAnyRecording();

    bool isRecording() const { return m_recording; }
    // The binding shown while not recording; a recording in progress is left alone.
    void setCurrentBinding(const KeyBinding &binding);
    QString shownText() const;
    void startRecording();
    void cancelRecording();

    QSize sizeHint() const override { return {fieldWidth, fieldHeight}; }
    static constexpr int fieldWidth = 140;
    static constexpr int fieldHeight = 26;
    // Room kept between the text and each side of the field.
    static constexpr int textInset = 6;

signals:
    // Emitted after the key event has been handled.
    void recorded(const KeyBinding &binding);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    void endRecording();

    Theme &m_theme;
    QString m_currentText;
    bool m_recording = false;
    Qt::KeyboardModifiers m_liveModifiers;
};

} // namespace bramblet
