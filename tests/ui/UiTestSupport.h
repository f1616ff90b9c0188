#pragma once

// Shared pieces of the widget tests: the two contrasting themes every control is drawn with, and
// pixel checks that say which colour was expected where.

#include "model/BuiltInTheme.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>

#include <gtest/gtest.h>

namespace bramblet::test {

struct NamedTheme {
    const char *name;
    BuiltInTheme theme;
};

// A dark and a light theme whose colours differ in every slot the controls use.
inline const NamedTheme contrastingThemes[] = {{"graphite", BuiltInTheme::graphite}, {"paper", BuiltInTheme::paper}};

// A test drawn once in each contrasting theme; `snap` names a snapshot after the control and theme.
class ThemedTest : public ::testing::TestWithParam<NamedTheme> {
protected:
    Theme theme{builtInThemeColors(GetParam().theme)};
    QString snap(const QString &control) const { return control + u'-' + QLatin1String(GetParam().name); }
};

// Colours compared as opaque RGB, within a small tolerance for antialiasing.
inline ::testing::AssertionResult pixelIs(const QImage &image, QPoint at, const QColor &expected, int tolerance = 2)
{
    if (!image.rect().contains(at))
        return ::testing::AssertionFailure()
            << "point (" << at.x() << "," << at.y() << ") outside " << image.width() << "x" << image.height();
    const QColor found = image.pixelColor(at);
    const bool close = std::abs(found.red() - expected.red()) <= tolerance &&
        std::abs(found.green() - expected.green()) <= tolerance &&
        std::abs(found.blue() - expected.blue()) <= tolerance;
    if (close)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at (" << at.x() << "," << at.y() << ") expected "
                                         << expected.name().toStdString() << ", found " << found.name().toStdString();
}

// Whether any pixel of the rectangle has (nearly) the colour: for glyphs and text, whose exact
// pixels depend on the font.
inline bool anyPixelIs(const QImage &image, const QRect &area, const QColor &expected, int tolerance = 24)
{
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - expected.red()) <= tolerance &&
                std::abs(c.green() - expected.green()) <= tolerance &&
                std::abs(c.blue() - expected.blue()) <= tolerance)
                return true;
        }
    }
    return false;
}

} // namespace bramblet::test

#include <QCoreApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QWidget>

namespace bramblet::test {

// A plain surface in one colour that holds a control, as a pane or sheet would; grabbing it shows
// the control over a known background.
class Stage : public QWidget {
public:
    explicit Stage(const QColor &background, int margin = 0)
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, background);
        setPalette(p);
        setAutoFillBackground(true);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(margin, margin, margin, margin);
        layout->setSpacing(0);
        layout->setSizeConstraint(QLayout::SetFixedSize); // exactly as big as what it holds
    }
    template<class W>
    W *hold(W *control)
    {
        layout()->addWidget(control);
        layout()->activate();
        return control;
    }
};

// Sends the pointer into or out of a widget, as hovering does.
inline void hover(QWidget *widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
}

} // namespace bramblet::test
