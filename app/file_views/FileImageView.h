#pragma once

// One image file or one SVG text, fitted into the view with a 12-pixel margin over a transparency
// checkerboard, magnified up to sixteen times by the header's zoom buttons or Ctrl and the wheel,
// and scrolled while magnified. A raster image is never enlarged to fit; an SVG is, and is never
// magnified past 4096 device pixels along its longer side. An image file can be clicked (when the
// owner gives an action) and dragged out of the program as a file. An animated image plays while
// the view is shown.
//
// A source is read only when it differs from the one shown: a new revision of the same path (the
// file changed on disk) reads it again, a redraw does not.

#include "file_views/MediaZoomTarget.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMovie;
class QSvgRenderer;

namespace bramblet {

class FileImageView : public QAbstractScrollArea, public MediaZoomTarget {
    Q_OBJECT

public:
    struct Source {
        enum class Kind { file, svg };
        Kind kind = Kind::file;
        QString path;     // file
        int revision = 0; // file
        QString svg;      // svg
        bool operator==(const Source &) const = default;
        static Source file(const QString &path, int revision) { return {Kind::file, path, revision, {}}; }
        static Source svgText(const QString &text) { return {Kind::svg, {}, 0, text}; }
    };
    static constexpr int inset = 12;

    explicit FileImageView(QWidget *parent = nullptr);
    ~FileImageView() override;

    void setSource(const Source &source);
    const std::optional<Source> &shown() const { return m_shown; }
    void setOnClick(std::function<void()> onClick);
    bool hasImage() const;
    QSize imageSize() const;
    bool isVector() const { return m_isVector; }
    // Where the fitted image lies at magnification 1, in viewport pixels.
    QRectF fittedRect() const;
    static QRectF fittedRect(const QSizeF &image, const QRectF &bounds, bool mayEnlarge);
    // The path a drag carries (image files only).
    std::optional<QString> dragPath() const;

    double magnification() const override { return m_magnification; }
    void setZoom(double value) override;
    double maximumMagnification() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollBars();
    void updateCursor();
    QRectF contentRect() const;

    std::optional<Source> m_shown;
    QImage m_image;
    std::unique_ptr<QSvgRenderer> m_svg;
    std::unique_ptr<QMovie> m_movie; // an animated image's frames, while one is shown
    bool m_isVector = false;
    double m_magnification = 1.0;
    std::function<void()> m_onClick;
    std::optional<QPoint> m_pressAt;
};

} // namespace bramblet
