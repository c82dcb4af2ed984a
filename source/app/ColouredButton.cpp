/*
 * Turns a button's palette into a style sheet with the colours written in as fixed values, so a
 * later palette change shows only after another call.
 */
#include "ColouredButton.h"

#include <QAbstractButton>
#include <QPalette>
#include <QString>

void showPaletteColour(QAbstractButton *button)
{
    const QPalette colours = button->palette();
    const QColor face = colours.color(QPalette::Active, QPalette::Button);
    const QColor text = colours.color(QPalette::Active, QPalette::ButtonText);
    const QColor greyedText = colours.color(QPalette::Disabled, QPalette::ButtonText);
    const QColor focus = colours.color(QPalette::Active, QPalette::Highlight);
    const QString name = QString::fromLatin1(button->metaObject()->className());
    // One shade, %4, serves as border and pressed face: darker(135) divides the brightness by
    // 1.35, so 200 becomes about 148, while lighter(112) makes it about 224 for hover.
    button->setStyleSheet(QStringLiteral("%1 { background-color: %2; color: %3; border: 1px solid %4;"
                                         " border-radius: 3px; padding: 3px 8px; }"
                                         "%1:hover { background-color: %5; }"
                                         "%1:pressed { background-color: %4; }"
                                         "%1:focus { border: 2px solid %6; }"
                                         "%1:disabled { color: %7; }")
                              .arg(name, face.name(), text.name(), face.darker(135).name(), face.lighter(112).name(),
                                   focus.name(), greyedText.name()));
}
