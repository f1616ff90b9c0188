#include "terminal/view/BoxDrawing.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace Gossamvex {

namespace {

constexpr BlockAlpha F = BlockAlpha::full;

const std::array<std::vector<BlockElementRect>, 32> &blockTable()
{
    static const std::array<std::vector<BlockElementRect>, 32> table = {{
        {{0, 8, 0, 4, F}},
        {{0, 8, 7, 8, F}},
        {{0, 8, 6, 8, F}},
        {{0, 8, 5, 8, F}},
        {{0, 8, 4, 8, F}},
        {{0, 8, 3, 8, F}},
        {{0, 8, 2, 8, F}},
        {{0, 8, 1, 8, F}},
        {{0, 8, 0, 8, F}},
        {{0, 7, 0, 8, F}},
        {{0, 6, 0, 8, F}},
        {{0, 5, 0, 8, F}},
        {{0, 4, 0, 8, F}},
        {{0, 3, 0, 8, F}},
        {{0, 2, 0, 8, F}},
        {{0, 1, 0, 8, F}},
        {{4, 8, 0, 8, F}},
        {{0, 8, 0, 8, BlockAlpha::light}},
        {{0, 8, 0, 8, BlockAlpha::medium}},
        {{0, 8, 0, 8, BlockAlpha::dark}},
        {{0, 8, 0, 1, F}},
        {{7, 8, 0, 8, F}},
        {{0, 4, 4, 8, F}},
        {{4, 8, 4, 8, F}},
        {{0, 4, 0, 4, F}},
        {{0, 4, 0, 4, F}, {0, 4, 4, 8, F}, {4, 8, 4, 8, F}},
        {{0, 4, 0, 4, F}, {4, 8, 4, 8, F}},
        {{0, 4, 0, 4, F}, {4, 8, 0, 4, F}, {0, 4, 4, 8, F}},
        {{0, 4, 0, 4, F}, {4, 8, 0, 4, F}, {4, 8, 4, 8, F}},
        {{4, 8, 0, 4, F}},
        {{4, 8, 0, 4, F}, {0, 4, 4, 8, F}},
        {{4, 8, 0, 4, F}, {0, 4, 4, 8, F}, {4, 8, 4, 8, F}},
    }};
    return table;
}

// Arm weights of the plain line characters, taken from their Unicode names.
const std::unordered_map<uint32_t, BoxLineCode> &lineCodes()
{
    static const std::unordered_map<uint32_t, BoxLineCode> codes = {
        {0x2500, 0x01000100}, // light horizontal
        {0x2501, 0x02000200}, // heavy horizontal
        {0x2502, 0x00010001}, // light vertical
        {0x2503, 0x00020002}, // heavy vertical
        {0x250C, 0x00010100}, // light down and right
        {0x250D, 0x00010200}, // down light and right heavy
        {0x250E, 0x00020100}, // down heavy and right light
        {0x250F, 0x00020200}, // heavy down and right
        {0x2510, 0x01010000}, // light down and left
        {0x2511, 0x02010000}, // down light and left heavy
        {0x2512, 0x01020000}, // down heavy and left light
        {0x2513, 0x02020000}, // heavy down and left
        {0x2514, 0x00000101}, // light up and right
        {0x2515, 0x00000201}, // up light and right heavy
        {0x2516, 0x00000102}, // up heavy and right light
        {0x2517, 0x00000202}, // heavy up and right
        {0x2518, 0x01000001}, // light up and left
        {0x2519, 0x02000001}, // up light and left heavy
        {0x251A, 0x01000002}, // up heavy and left light
        {0x251B, 0x02000002}, // heavy up and left
        {0x251C, 0x00010101}, // light vertical and right
        {0x251D, 0x00010201}, // vertical light and right heavy
        {0x251E, 0x00010102}, // up heavy and right down light
        {0x251F, 0x00020101}, // down heavy and right up light
        {0x2520, 0x00020102}, // vertical heavy and right light
        {0x2521, 0x00010202}, // down light and right up heavy
        {0x2522, 0x00020201}, // up light and right down heavy
        {0x2523, 0x00020202}, // heavy vertical and right
        {0x2524, 0x01010001}, // light vertical and left
        {0x2525, 0x02010001}, // vertical light and left heavy
        {0x2526, 0x01010002}, // up heavy and left down light
        {0x2527, 0x01020001}, // down heavy and left up light
        {0x2528, 0x01020002}, // vertical heavy and left light
        {0x2529, 0x02010002}, // down light and left up heavy
        {0x252A, 0x02020001}, // up light and left down heavy
        {0x252B, 0x02020002}, // heavy vertical and left
        {0x252C, 0x01010100}, // light down and horizontal
        {0x252D, 0x02010100}, // left heavy and right down light
        {0x252E, 0x01010200}, // right heavy and left down light
        {0x252F, 0x02010200}, // down light and horizontal heavy
        {0x2530, 0x01020100}, // down heavy and horizontal light
        {0x2531, 0x02020100}, // right light and left down heavy
        {0x2532, 0x01020200}, // left light and right down heavy
        {0x2533, 0x02020200}, // heavy down and horizontal
        {0x2534, 0x01000101}, // light up and horizontal
        {0x2535, 0x02000101}, // left heavy and right up light
        {0x2536, 0x01000201}, // right heavy and left up light
        {0x2537, 0x02000201}, // up light and horizontal heavy
        {0x2538, 0x01000102}, // up heavy and horizontal light
        {0x2539, 0x02000102}, // right light and left up heavy
        {0x253A, 0x01000202}, // left light and right up heavy
        {0x253B, 0x02000202}, // heavy up and horizontal
        {0x253C, 0x01010101}, // light vertical and horizontal
        {0x253D, 0x02010101}, // left heavy and right vertical light
        {0x253E, 0x01010201}, // right heavy and left vertical light
        {0x253F, 0x02010201}, // vertical light and horizontal heavy
        {0x2540, 0x01010102}, // up heavy and down horizontal light
        {0x2541, 0x01020101}, // down heavy and up horizontal light
        {0x2542, 0x01020102}, // vertical heavy and horizontal light
        {0x2543, 0x02010102}, // left up heavy and right down light
        {0x2544, 0x01010202}, // right up heavy and left down light
        {0x2545, 0x02020101}, // left down heavy and right up light
        {0x2546, 0x01020201}, // right down heavy and left up light
        {0x2547, 0x02010202}, // down light and up horizontal heavy
        {0x2548, 0x02020201}, // up light and down horizontal heavy
        {0x2549, 0x02020102}, // right light and left vertical heavy
        {0x254A, 0x01020202}, // left light and right vertical heavy
        {0x254B, 0x02020202}, // heavy vertical and horizontal
        {0x2550, 0x03000300}, // double horizontal
        {0x2551, 0x00030003}, // double vertical
        {0x2552, 0x00010300}, // down single and right double
        {0x2553, 0x00030100}, // down double and right single
        {0x2554, 0x00030300}, // double down and right
        {0x2555, 0x03010000}, // down single and left double
        {0x2556, 0x01030000}, // down double and left single
        {0x2557, 0x03030000}, // double down and left
        {0x2558, 0x00000301}, // up single and right double
        {0x2559, 0x00000103}, // up double and right single
        {0x255A, 0x00000303}, // double up and right
        {0x255B, 0x03000001}, // up single and left double
        {0x255C, 0x01000003}, // up double and left single
        {0x255D, 0x03000003}, // double up and left
        {0x255E, 0x00010301}, // vertical single and right double
        {0x255F, 0x00030103}, // vertical double and right single
        {0x2560, 0x00030303}, // double vertical and right
        {0x2561, 0x03010001}, // vertical single and left double
        {0x2562, 0x01030003}, // vertical double and left single
        {0x2563, 0x03030003}, // double vertical and left
        {0x2564, 0x03010300}, // down single and horizontal double
        {0x2565, 0x01030100}, // down double and horizontal single
        {0x2566, 0x03030300}, // double down and horizontal
        {0x2567, 0x03000301}, // up single and horizontal double
        {0x2568, 0x01000103}, // up double and horizontal single
        {0x2569, 0x03000303}, // double up and horizontal
        {0x256A, 0x03010301}, // vertical single and horizontal double
        {0x256B, 0x01030103}, // vertical double and horizontal single
        {0x256C, 0x03030303}, // double vertical and horizontal
        {0x2574, 0x01000000}, // light left
        {0x2575, 0x00000001}, // light up
        {0x2576, 0x00000100}, // light right
        {0x2577, 0x00010000}, // light down
        {0x2578, 0x02000000}, // heavy left
        {0x2579, 0x00000002}, // heavy up
        {0x257A, 0x00000200}, // heavy right
        {0x257B, 0x00020000}, // heavy down
        {0x257C, 0x01000200}, // light left and heavy right
        {0x257D, 0x00020001}, // light up and heavy down
        {0x257E, 0x02000100}, // heavy left and light right
        {0x257F, 0x00010002}, // heavy up and light down
    };
    return codes;
}

int roundHalfAway(double v)
{
    return int(std::lround(v));
}

struct Cell {
    QPainter &painter;
    QRect rect; // device pixels
    double scale;
    QColor color;

    void fill(PixelRect r) const
    {
        r.x0 = std::clamp(r.x0, 0, rect.width());
        r.x1 = std::clamp(r.x1, 0, rect.width());
        r.y0 = std::clamp(r.y0, 0, rect.height());
        r.y1 = std::clamp(r.y1, 0, rect.height());
        if (r.x1 <= r.x0 || r.y1 <= r.y0)
            return;
        painter.fillRect(
            QRectF((rect.x() + r.x0) / scale, (rect.y() + r.y0) / scale, (r.x1 - r.x0) / scale, (r.y1 - r.y0) / scale),
            color);
    }
};

// Dash layout along one axis: n dashes with gaps of g between them, the length left over spread over
// the first dashes; the first starts at `start`.
std::vector<std::pair<int, int>> dashSpans(int length, int n, int largestGap, bool centred)
{
    const int g = std::min(length / (2 * n), largestGap);
    const int r = length - n * g;
    const int d = r / n;
    const int k = r % n;
    std::vector<std::pair<int, int>> spans;
    int pos = centred ? g / 2 : 0;
    for (int i = 0; i < n; i++) {
        const int len = d + (i < k ? 1 : 0);
        spans.emplace_back(pos, pos + len);
        pos += len + g;
    }
    return spans;
}

struct DashSpec {
    uint32_t codePoint;
    bool horizontal;
    int dashes;
    bool heavy;
    int gapKind;  // 0: max(L, 4); 1: L; 2: 2L
    int fallback; // below this length (or at most, for U+254C) a solid line is drawn
};

const DashSpec *dashSpec(uint32_t codePoint)
{
    static const DashSpec specs[] = {
        {0x2504, true, 3, false, 0, 6},  {0x2505, true, 3, true, 0, 6},   {0x2506, false, 3, false, 0, 6},
        {0x2507, false, 3, true, 0, 6},  {0x2508, true, 4, false, 0, 8},  {0x2509, true, 4, true, 0, 8},
        {0x250A, false, 4, false, 0, 8}, {0x250B, false, 4, true, 0, 8},  {0x254C, true, 2, false, 1, 4},
        {0x254D, true, 2, true, 2, 4},   {0x254E, false, 2, false, 2, 4}, {0x254F, false, 2, true, 2, 4},
    };
    for (const DashSpec &s : specs)
        if (s.codePoint == codePoint)
            return &s;
    return nullptr;
}

void drawRoundedCorner(const Cell &cell, uint32_t codePoint, int L)
{
    const int w = cell.rect.width();
    const int h = cell.rect.height();
    L = std::max(L, 1);
    const double xc = std::max(w - L, 0) / 2 + L / 2.0;
    const double yc = std::max(h - L, 0) / 2 + L / 2.0;
    const double R = std::min(0.3 * std::min(w, h), std::max(0.5 * std::min(w, h) - L / 2.0, 0.0));
    const int xL0 = std::max(w - L, 0) / 2;
    const int yL0 = std::max(h - L, 0) / 2;
    const int down0 = int(std::floor(yc + R));
    const int up1 = int(std::ceil(yc - R));
    const int right0 = int(std::floor(xc + R));
    const int left1 = int(std::ceil(xc - R));
    QPointF centre;
    QRectF clip;
    switch (codePoint) {
    case 0x256D: // down and right
        cell.fill({xL0, down0, xL0 + L, h});
        cell.fill({right0, yL0, w, yL0 + L});
        centre = {xc + R, yc + R};
        clip = QRectF(QPointF(0, 0), centre);
        break;
    case 0x256E: // down and left
        cell.fill({xL0, down0, xL0 + L, h});
        cell.fill({0, yL0, left1, yL0 + L});
        centre = {xc - R, yc + R};
        clip = QRectF(QPointF(centre.x(), 0), QPointF(w, centre.y()));
        break;
    case 0x256F: // up and left
        cell.fill({xL0, 0, xL0 + L, up1});
        cell.fill({0, yL0, left1, yL0 + L});
        centre = {xc - R, yc - R};
        clip = QRectF(centre, QPointF(w, h));
        break;
    default: // 0x2570, up and right
        cell.fill({xL0, 0, xL0 + L, up1});
        cell.fill({right0, yL0, w, yL0 + L});
        centre = {xc + R, yc - R};
        clip = QRectF(QPointF(0, centre.y()), QPointF(centre.x(), h));
        break;
    }
    if (R + L / 2.0 <= 0)
        return;
    QPainter &p = cell.painter;
    p.save();
    p.translate(cell.rect.x() / cell.scale, cell.rect.y() / cell.scale);
    p.scale(1 / cell.scale, 1 / cell.scale);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setClipRect(clip.normalized(), Qt::IntersectClip);
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    const double outer = R + L / 2.0;
    const double inner = R - L / 2.0;
    path.addEllipse(centre, outer, outer);
    if (inner > 0)
        path.addEllipse(centre, inner, inner);
    p.fillPath(path, cell.color);
    p.restore();
}

void drawDiagonals(const Cell &cell, uint32_t codePoint, int L, int wholeScale)
{
    const double w = cell.rect.width();
    const double h = cell.rect.height();
    int thickness = std::max(L, wholeScale);
    if (thickness > 1)
        thickness += 1;
    const double e = w >= h ? 1.0 : w / h;
    const double f = w >= h ? h / w : 1.0;
    QPainter &p = cell.painter;
    p.save();
    p.translate(cell.rect.x() / cell.scale, cell.rect.y() / cell.scale);
    p.scale(1 / cell.scale, 1 / cell.scale);
    p.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(cell.color, thickness);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    if (codePoint == 0x2571 || codePoint == 0x2573)
        p.drawLine(QPointF(w + e / 2, -f / 2), QPointF(-e / 2, h + f / 2));
    if (codePoint == 0x2572 || codePoint == 0x2573)
        p.drawLine(QPointF(-e / 2, -f / 2), QPointF(w + e / 2, h + f / 2));
    p.restore();
}

} // namespace

double blockAlphaValue(BlockAlpha alpha)
{
    switch (alpha) {
    case BlockAlpha::full:
        return 1.0;
    case BlockAlpha::dark:
        return 0.75;
    case BlockAlpha::medium:
        return 0.5;
    case BlockAlpha::light:
        return 0.25;
    }
    return 1.0;
}

std::span<const BlockElementRect> blockElementRects(uint32_t codePoint)
{
    if (!isBlockElement(codePoint))
        return {};
    const auto &entry = blockTable()[codePoint - 0x2580];
    return {entry.data(), entry.size()};
}

BoxLineCode boxLineCode(uint32_t codePoint)
{
    const auto &codes = lineCodes();
    const auto it = codes.find(codePoint);
    return it == codes.end() ? 0 : it->second;
}

int boxLightThickness(double underlineThickness, double devicePixelRatio)
{
    return std::max({roundHalfAway(underlineThickness * devicePixelRatio * 1.35), roundHalfAway(devicePixelRatio), 1});
}

std::vector<PixelRect> boxLineRects(BoxLineCode code, int w, int h, int L, int wholePixelScale)
{
    L = std::max({L, wholePixelScale, 1});
    const int up = int(code & 0xFF);
    const int right = int((code >> 8) & 0xFF);
    const int down = int((code >> 16) & 0xFF);
    const int left = int((code >> 24) & 0xFF);

    const int yL0 = std::max(h - L, 0) / 2, yL1 = std::min(yL0 + L, h);
    const int yH0 = std::max(h - 2 * L, 0) / 2, yH1 = std::min(yH0 + 2 * L, h);
    const int yD0 = std::max(yL0 - L, 0), yD1 = std::min(yL1 + L, h);
    const int xL0 = std::max(w - L, 0) / 2, xL1 = std::min(xL0 + L, w);
    const int xH0 = std::max(w - 2 * L, 0) / 2, xH1 = std::min(xH0 + 2 * L, w);
    const int xD0 = std::max(xL0 - L, 0), xD1 = std::min(xL1 + L, w);

    // Where the vertical arms end: at the far edge of a heavy crossing line, before a crossing line
    // when only the vertical weights differ, across a double line, else through the light band.
    int yUpEnd, yDownStart;
    if (left == 2 || right == 2) {
        yUpEnd = yH1, yDownStart = yH0;
    } else if (left == right && up != down) {
        if (left == 0)
            yUpEnd = yL1, yDownStart = yL0;
        else
            yUpEnd = yL0, yDownStart = yL1;
    } else if (left == 3 || right == 3) {
        yUpEnd = yD1, yDownStart = yD0;
    } else {
        yUpEnd = yL1, yDownStart = yL0;
    }
    int xLeftEnd, xRightStart;
    if (up == 2 || down == 2) {
        xLeftEnd = xH1, xRightStart = xH0;
    } else if (up == down && left != right) {
        if (up == 0)
            xLeftEnd = xL1, xRightStart = xL0;
        else
            xLeftEnd = xL0, xRightStart = xL1;
    } else if (up == 3 || down == 3) {
        xLeftEnd = xD1, xRightStart = xD0;
    } else {
        xLeftEnd = xL1, xRightStart = xL0;
    }

    std::vector<PixelRect> out;
    auto add = [&](int x0, int y0, int x1, int y1) {
        x0 = std::clamp(x0, 0, w), x1 = std::clamp(x1, 0, w);
        y0 = std::clamp(y0, 0, h), y1 = std::clamp(y1, 0, h);
        if (x1 > x0 && y1 > y0)
            out.push_back({x0, y0, x1, y1});
    };
    switch (up) {
    case 1:
        add(xL0, 0, xL1, yUpEnd);
        break;
    case 2:
        add(xH0, 0, xH1, yUpEnd);
        break;
    case 3:
        add(xD0, 0, xL0, left == 3 ? yL0 : yUpEnd);
        add(xL1, 0, xD1, right == 3 ? yL0 : yUpEnd);
        break;
    }
    switch (right) {
    case 1:
        add(xRightStart, yL0, w, yL1);
        break;
    case 2:
        add(xRightStart, yH0, w, yH1);
        break;
    case 3:
        add(up == 3 ? xL1 : xRightStart, yD0, w, yL0);
        add(down == 3 ? xL1 : xRightStart, yL1, w, yD1);
        break;
    }
    switch (down) {
    case 1:
        add(xL0, yDownStart, xL1, h);
        break;
    case 2:
        add(xH0, yDownStart, xH1, h);
        break;
    case 3:
        add(xD0, left == 3 ? yL1 : yDownStart, xL0, h);
        add(xL1, right == 3 ? yL1 : yDownStart, xD1, h);
        break;
    }
    switch (left) {
    case 1:
        add(0, yL0, xLeftEnd, yL1);
        break;
    case 2:
        add(0, yH0, xLeftEnd, yH1);
        break;
    case 3:
        add(0, yD0, up == 3 ? xL0 : xLeftEnd, yL0);
        add(0, yL1, down == 3 ? xL0 : xLeftEnd, yD1);
        break;
    }
    return out;
}

std::vector<PixelRect> boxDashRects(uint32_t codePoint, int w, int h, int L)
{
    const DashSpec *spec = dashSpec(codePoint);
    if (!spec)
        return {};
    L = std::max(L, 1);
    const int length = spec->horizontal ? w : h;
    const bool solid = codePoint == 0x254C ? length <= 3 : length < spec->fallback;
    const int t = solid ? L : (spec->heavy ? 2 * L : L);
    const int across = spec->horizontal ? h : w;
    const int a0 = std::max(across - t, 0) / 2;
    const int a1 = std::min(a0 + t, across);
    std::vector<std::pair<int, int>> spans;
    if (solid) {
        spans.emplace_back(0, length);
    } else {
        const int largestGap = spec->gapKind == 0 ? std::max(L, 4) : spec->gapKind == 1 ? L : 2 * L;
        spans = dashSpans(length, spec->dashes, largestGap, spec->horizontal);
    }
    std::vector<PixelRect> out;
    for (auto [s0, s1] : spans) {
        s1 = std::min(s1, length);
        if (s1 <= s0 || a1 <= a0)
            continue;
        out.push_back(spec->horizontal ? PixelRect{s0, a0, s1, a1} : PixelRect{a0, s0, a1, s1});
    }
    return out;
}

void drawBoxDrawingGlyph(QPainter &painter, uint32_t codePoint, QColor color, const QRect &cellRect,
                         double devicePixelRatio, int lightThickness)
{
    if (!isBoxDrawing(codePoint) || cellRect.width() < 1 || cellRect.height() < 1)
        return;
    const int wholeScale = std::max(1, roundHalfAway(devicePixelRatio));
    color.setAlphaF(std::clamp(color.alphaF(), 0.0f, 1.0f));
    const Cell cell{painter, cellRect, devicePixelRatio, color};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (BoxLineCode code = boxLineCode(codePoint)) {
        for (const PixelRect &r : boxLineRects(code, cellRect.width(), cellRect.height(), lightThickness, wholeScale))
            cell.fill(r);
    } else if (dashSpec(codePoint)) {
        for (const PixelRect &r : boxDashRects(codePoint, cellRect.width(), cellRect.height(), lightThickness))
            cell.fill(r);
    } else if (codePoint >= 0x256D && codePoint <= 0x2570) {
        drawRoundedCorner(cell, codePoint, std::max(lightThickness, wholeScale));
    } else if (codePoint >= 0x2571 && codePoint <= 0x2573) {
        drawDiagonals(cell, codePoint, lightThickness, wholeScale);
    }
    painter.restore();
}

void drawBlockElement(QPainter &painter, uint32_t codePoint, QColor color, const QRect &cell, double devicePixelRatio,
                      bool antialias)
{
    const auto rects = blockElementRects(codePoint);
    if (rects.empty())
        return;
    const double a = std::max(0.0, double(color.alphaF()));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, antialias);
    const double ux = cell.width() / 8.0;
    const double uy = cell.height() / 8.0;
    for (const BlockElementRect &r : rects) {
        double x0 = cell.x() + r.x0 * ux, x1 = cell.x() + r.x1 * ux;
        double y0 = cell.y() + r.y0 * uy, y1 = cell.y() + r.y1 * uy;
        if (!antialias) {
            x0 = std::floor(x0), y0 = std::floor(y0);
            x1 = std::ceil(x1), y1 = std::ceil(y1);
        }
        if (x1 <= x0 || y1 <= y0)
            continue;
        QColor c = color;
        c.setAlphaF(float(std::min(a * blockAlphaValue(r.alpha), 1.0)));
        painter.fillRect(QRectF(x0 / devicePixelRatio, y0 / devicePixelRatio, (x1 - x0) / devicePixelRatio,
                                (y1 - y0) / devicePixelRatio),
                         c);
    }
    painter.restore();
}

} // namespace Gossamvex
