/*
 * Draws radio and check indicators itself and passes every other primitive to Fusion.
 * drawPrimitive picks the painter function; both functions take their square from indicatorRect
 * and their colour from edgeColour, so the two indicators agree in size and in how they show on,
 * hover and disabled. The painter belongs to the caller, so each function saves its state first
 * and restores it at the end.
 */
#include "app/DarkStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// The ring or box: the accent when on, a light shade when off, greyed when
// disabled.
QColor edgeColour(const QStyleOption& option) {
    const QPalette& p = option.palette;
    // Tested first, so a disabled indicator is grey even when it is on.
    if (!(option.state & QStyle::State_Enabled)) return p.color(QPalette::Disabled, QPalette::Text);
    if (option.state & (QStyle::State_On | QStyle::State_NoChange))
        return p.color(QPalette::Highlight);
    // Only an indicator that is off reacts to the mouse: hovering lifts the shade from 125% to
    // 150%.
    return p.color(QPalette::Light).lighter(option.state & QStyle::State_MouseOver ? 150 : 125);
}

// The largest centred square, less one pixel. The centre is taken from a QRectF because
// QRect::center() rounds to whole pixels and would shift the square by half a pixel.
QRectF indicatorRect(const QStyleOption& option) {
    const qreal side = qMin(option.rect.width(), option.rect.height()) - 1;
    QRectF r(0, 0, side, side);
    r.moveCenter(QRectF(option.rect).center());
    return r;
}

}  // namespace

// The proxy takes ownership of the Fusion style created here.
DarkStyle::DarkStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// Qt's placeholder is the light palette's dark grey, or the text at half
// strength: too faint on the dark fields. This grey keeps a contrast above
// 4.5:1 on them (the fields' base is #1e1e21) while it still reads as a hint.
void DarkStyle::polish(QPalette& palette) {
    // The base style goes first so that it can't undo the placeholder colour set next, which
    // applies to all colour groups.
    QProxyStyle::polish(palette);
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0));
}

void DarkStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
    if (element == PE_IndicatorRadioButton) return drawRadio(*option, *painter);
    if (element == PE_IndicatorCheckBox) return drawCheck(*option, *painter);
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void DarkStyle::drawRadio(const QStyleOption& option, QPainter& painter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel more on each side makes room for the 1.5 wide pen, which straddles the outline.
    // A 13 px rectangle gives a 12 px square, then an 11 px ring whose stroke reaches 12.5 px.
    const QRectF r = indicatorRect(option).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(edgeColour(option), 1.5));
    painter.setBrush(option.palette.color(QPalette::Base));
    painter.drawEllipse(r);
    if (option.state & QStyle::State_On) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(edgeColour(option));
        // The dot keeps 46% of the ring's width: 11 px gives an inset of 2.97 and a dot of about 5
        // px.
        const qreal inset = r.width() * 0.27;
        painter.drawEllipse(r.adjusted(inset, inset, -inset, -inset));
    }
    painter.restore();
}

void DarkStyle::drawCheck(const QStyleOption& option, QPainter& painter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = indicatorRect(option).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool on = option.state & QStyle::State_On;
    const bool partly = option.state & QStyle::State_NoChange;
    painter.setPen(QPen(edgeColour(option), 1.5));
    // On and partly checked fill the box with the edge colour, so the mark over it is drawn in the
    // field's base colour to stand out.
    painter.setBrush(on || partly ? edgeColour(option) : option.palette.color(QPalette::Base));
    painter.drawRoundedRect(r, 2, 2);
    painter.setPen(
        QPen(option.palette.color(QPalette::Base), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (on) {
        QPainterPath tick;
        // The tick's points are fractions of the box, so it scales with the indicator: down to the
        // low point at 42%, 72%, then up to the right.
        tick.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.52);
        tick.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.72);
        tick.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.30);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    } else if (partly) {
        painter.drawLine(QPointF(r.left() + r.width() * 0.25, r.center().y()),
                         QPointF(r.right() - r.width() * 0.25, r.center().y()));
    }
    painter.restore();
}
