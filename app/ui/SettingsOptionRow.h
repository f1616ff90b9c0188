#pragma once

#include <QAbstractButton>

#include <optional>

namespace bramblet {

class SymbolView;
class Theme;
class ThemedLabel;

// A selectable option of a settings card: leading view, title and detail, and a check mark that
// is visible only on the selected row (it keeps its width either way). Unselected rows take
// `hover` at 60% under the pointer; the whole row is clickable.
class SettingsOptionRow : public QAbstractButton {
    Q_OBJECT

public:
    SettingsOptionRow(Theme &theme, const QString &title, std::optional<QString> detail, bool isSelected,
                      QWidget *leading = nullptr, QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_hovered; }
    QColor backgroundColor() const;
    QRect checkmarkRect() const;

    QSize sizeHint() const override;
    // The detail wraps: the row is as narrow as its layout can be, and as high as its width needs.
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applySelection();

    Theme &m_theme;
    bool m_selected;
    bool m_hovered = false;
    ThemedLabel *m_title;
    SymbolView *m_check;
};

} // namespace bramblet
