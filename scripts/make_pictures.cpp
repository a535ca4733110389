// Draws the program's pictures into app/pictures, and the desktop icon's sizes
// into packaging/icons (run by hand when they change):
//   g++ -std=c++20 -fPIC scripts/make_pictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/mp
//   QT_QPA_PLATFORM=offscreen /tmp/mp app/pictures packaging/icons
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kAccent(0x2e, 0x9b, 0xd6);
const QColor kAccentDark(0x1b, 0x5e, 0x84);

// A QImage made from a size starts with uninitialised pixels, so the fill is needed even for a
// transparent picture.
QImage canvas(int w, int h, QColor fill = Qt::transparent) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

// A rounded box with a down arrow into it: a backup going into its archive.
void drawBox(QPainter& p, QRectF r, QColor body, QColor arrow) {
    // The painter is left without a pen and with the arrow's brush, so a caller that draws on
    // afterwards must set its own.
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    // The box takes the lower 55% of the rectangle: for one of 20 by 20 at (2, 2) it runs from y
    // 11 to 22.
    const QRectF box(r.left(), r.top() + r.height() * 0.45, r.width(), r.height() * 0.55);
    p.drawRoundedRect(box, r.width() * 0.12, r.width() * 0.12);
    QPainterPath a;
    const qreal cx = r.center().x(), w = r.width();
    // The outline goes clockwise from the shaft's top left. In the same 20 by 20 rectangle the
    // head starts at y 9.6 and its tip reaches 16.4, inside the box, which is why the arrow is
    // painted after it.
    a.moveTo(cx - w * 0.12, r.top());
    a.lineTo(cx + w * 0.12, r.top());
    a.lineTo(cx + w * 0.12, r.top() + r.height() * 0.38);
    a.lineTo(cx + w * 0.28, r.top() + r.height() * 0.38);
    a.lineTo(cx, r.top() + r.height() * 0.72);
    a.lineTo(cx - w * 0.28, r.top() + r.height() * 0.38);
    a.lineTo(cx - w * 0.12, r.top() + r.height() * 0.38);
    a.closeSubpath();
    p.setBrush(arrow);
    p.drawPath(a);
}

// Every measure is a share of the size, so each size is drawn afresh instead of scaled from
// another.
QImage programIcon(int size) {
    QImage img = canvas(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawBox(p, QRectF(size * 0.08, size * 0.06, size * 0.84, size * 0.88), kAccentDark,
            kAccent.lighter(130));
    return img;
}

// The number is the position in main()'s list of tab names; one without a case gives an empty
// transparent picture.
QImage tabIcon(int which) {
    QImage img = canvas(24, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kAccent, 2));
    p.setBrush(Qt::NoBrush);
    switch (which) {
        case 0:  // basic information: a document
            p.drawRect(QRectF(5, 3, 14, 18));
            p.drawLine(8, 9, 16, 9);
            p.drawLine(8, 13, 16, 13);
            p.drawLine(8, 17, 13, 17);
            break;
        case 1:  // schedule: a clock
            p.drawEllipse(QRectF(3, 3, 18, 18));
            p.drawLine(12, 12, 12, 6);
            p.drawLine(12, 12, 16, 14);
            break;
        case 2:  // FTP: a globe
            p.drawEllipse(QRectF(3, 3, 18, 18));
            p.drawEllipse(QRectF(8, 3, 8, 18));
            p.drawLine(3, 12, 21, 12);
            break;
        case 3:  // general: folders
            drawBox(p, QRectF(3, 3, 18, 18), kAccentDark, kAccent.lighter(130));
            break;
        case 4:  // about: an "i"
            p.drawEllipse(QRectF(3, 3, 18, 18));
            // Set only after the ring, which must stay hollow. The 2-wide pen also outlines the
            // dot, so its 2.5 units show as about 4.5.
            p.setBrush(kAccent);
            p.drawEllipse(QRectF(11, 6, 2.5, 2.5));
            p.drawLine(12, 11, 12, 18);
            break;
    }
    return img;
}

QImage buttonPicture(bool enabled) {
    QImage img = canvas(24, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body = enabled ? kAccentDark : QColor(0x70, 0x70, 0x70);
    const QColor arrow = enabled ? kAccent.lighter(130) : QColor(0xa0, 0xa0, 0xa0);
    drawBox(p, QRectF(2, 2, 20, 20), body, arrow);
    return img;
}

QImage aboutPicture() {
    QImage img = canvas(566, 227, QColor(0x20, 0x20, 0x22));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Runs corner to corner with opaque colours at both ends, so it covers the canvas fill and
    // leaves no transparency, which JPEG could not store.
    QLinearGradient g(0, 0, 566, 227);
    g.setColorAt(0, QColor(0x1c, 0x1c, 0x20));
    g.setColorAt(1, QColor(0x10, 0x2a, 0x3a));
    p.fillRect(img.rect(), g);
    // The icon is drawn at exactly the size of its place, so it is not rescaled.
    p.drawImage(QRect(40, 58, 112, 112), programIcon(112));
    p.setPen(Qt::white);
    QFont title("DejaVu Sans", 30, QFont::Bold);
    p.setFont(title);
    p.drawText(QRect(180, 60, 370, 50), Qt::AlignLeft | Qt::AlignVCenter, "Quorvel Backup");
    p.setFont(QFont("DejaVu Sans", 12));
    p.setPen(QColor(0xc8, 0xd8, 0xe4));
    p.drawText(QRect(182, 112, 370, 60), Qt::AlignLeft | Qt::TextWordWrap,
               "Cópias de segurança compactadas,\nagendadas e enviadas por FTP.");
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    // Must exist before any text is drawn, since Qt's fonts need the application object.
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? argv[1] : ".";
    programIcon(64).save(dir + "/quorvel.png");
    const char* tabs[] = {"tab_basico.png", "tab_agenda.png", "tab_ftp.png", "tab_geral.png",
                          "tab_sobre.png"};
    // Names and cases pair by index: a tab added or moved must change in both places, and the
    // count here with them.
    for (int i = 0; i < 5; ++i) tabIcon(i).save(dir + "/" + tabs[i]);
    buttonPicture(true).save(dir + "/backup.png");
    buttonPicture(false).save(dir + "/backup_disabled.png");
    aboutPicture().save(dir + "/sobre.jpg", "JPG", 90);
    // With one argument the desktop icons go beside the pictures; with none, everything lands in
    // the current folder.
    const QString icons = argc > 2 ? argv[2] : dir;
    for (int size : {48, 128, 256})
        programIcon(size).save(icons + QString("/quorvel-%1.png").arg(size));
    return 0;
}
