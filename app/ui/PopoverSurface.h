#pragma once

class QWidget;

namespace bramblet {

class Theme;

// Gives a popover's content the `popover` background (following theme changes) and, when its
// window first opens, takes the initial focus off buttons.
void applyPopoverSurface(QWidget *content, Theme &theme);

} // namespace bramblet
