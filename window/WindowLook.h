// What the program looks like to the operator beyond the layout: its title, the
// window font and the icon MAINICON.
#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

class QApplication;

namespace kalvix {

// The application title: the task-bar text and the caption of every error box.
QString applicationTitle();

// "MS Sans Serif", 11 pixels. Where that font is missing it is drawn with
// Carlito, else Liberation Sans Narrow: at 11 pixels both keep every caption
// inside its designed box. Liberation Sans and DejaVu Sans, the usual
// fallbacks, are wider and clip "Adresa:", "Error:" and the pump captions.
QFont windowFont();

// MAINICON: the 16 x 16 and 32 x 32 images.
QIcon mainIcon();

// Title and icon of the application object.
void setUpApplication(QApplication& application);

} // namespace kalvix
