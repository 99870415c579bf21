/*
 * Builds the title, font and icon on request; setUpApplication applies the title and icon, while
 * the font is left to the caller.
 */
#include "window/WindowLook.h"

#include <QApplication>

namespace kalvix {

QString applicationTitle()
{
    return QStringLiteral("Kalvix (Morvane)");
}

QFont windowFont()
{
    const QString family = QStringLiteral("MS Sans Serif");
    // Substitutes are kept for the whole application and inserting appends to them, so they are
    // added only while the family has none.
    if (QFont::substitutes(family).isEmpty())
        QFont::insertSubstitutions(
            family, {QStringLiteral("Carlito"), QStringLiteral("Liberation Sans Narrow")});
    QFont font(family);
    // Pixels rather than points, so screen resolution does not alter the size.
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    return font;
}

QIcon mainIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/window/mainicon16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/window/mainicon32.png"), QSize(32, 32));
    return icon;
}

void setUpApplication(QApplication& application)
{
    application.setApplicationName(QStringLiteral("kalvix"));
    application.setApplicationDisplayName(applicationTitle());
    application.setWindowIcon(mainIcon());
}

} // namespace kalvix
