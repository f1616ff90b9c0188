#pragma once

// The guided tour's page for the window's central area until the first project folder exists: a
// short instruction pointing at Getting Started beside it, and a step counter that follows the
// tour's tasks as they are done or skipped. It has no controls; the guide does the work.

#include "ui/ThemeFill.h"

namespace bramblet {

class AppState;
class Theme;
class ThemedLabel;

class TourFirstProjectView : public ThemeFill {
    Q_OBJECT

public:
    TourFirstProjectView(AppState &state, Theme &theme, QWidget *parent = nullptr);

    // "Step N of 17": N is one past the tour tasks done or skipped, at most 17.
    static QString counterText(int doneTasks);
    QString counter() const;

private:
    void refresh();

    AppState &m_state;
    ThemedLabel *m_counter;
};

} // namespace bramblet
