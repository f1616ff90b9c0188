#pragma once

// The masked field the two key-taking sheets share: the key in the fixed-pitch face, the vendor's
// prefix and an ellipsis as placeholder, on a rounded fill (the caller's colour, else `control`)
// whose border turns `accent` while the field has the focus. Submitting is the caller's.
// Beside it, OpenAIKeyLink: "Get an API key from OpenAI" with an up-right arrow in `accent`,
// which opens the vendor's key page.

#include "ui/SettingsTextField.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

namespace bramblet {

class Theme;
struct VoiceViewContext;

class APIKeyField : public SettingsTextField {
    Q_OBJECT

public:
    using Fill = std::function<QColor(const Theme &)>;
    explicit APIKeyField(Theme &theme, Fill fill = nullptr, QWidget *parent = nullptr);

    QColor fillColor() const;
    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    Fill m_fill;
};

class OpenAIKeyLink : public QAbstractButton {
    Q_OBJECT

public:
    OpenAIKeyLink(Theme &theme, const VoiceViewContext &context, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
};

} // namespace bramblet
