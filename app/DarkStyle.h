// The dark skin's style: Fusion, with radio and check indicators that show
// their state plainly on a dark palette (Fusion's own draw a near-black disc
// with a small grey dot). Everything else is Fusion's, in the palette's shades,
// but for the placeholder text, which the style lightens for the whole
// application so that a hint such as "Confirmar" reads on a dark field.
#pragma once

#include <QProxyStyle>

class DarkStyle : public QProxyStyle {
public:
    DarkStyle();

    using QProxyStyle::polish;
    void polish(QPalette& palette) override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    static void drawRadio(const QStyleOption& option, QPainter& painter);
    static void drawCheck(const QStyleOption& option, QPainter& painter);
};
