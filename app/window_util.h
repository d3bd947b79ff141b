#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

class QWidget;

namespace kwillo {

// Top-left corner of a width × height window centred on a screen of the given
// size: floor((screen − size) / 2), at least 0 on each axis.
QPoint centered_position(QSize screen, int width, int height);

// Gives the window the size width × height and centres it on its screen; a
// window larger than the screen sits at the screen's top-left corner.
void center_window(QWidget* window, int width, int height);

// The program icon (icon.ico in the resource folder) in the title bar. A
// missing or unreadable file leaves the toolkit's default icon.
void set_window_icon(QWidget* window);

// The steps every secondary window takes before it builds its content: child
// of parent, title, centred at a fixed size, transient for the parent and
// application-modal (it alone receives input while it is shown), program icon.
// Destroying it when closed is the caller's choice: Qt::WA_DeleteOnClose for a
// window that is shown, a stack object for one that is exec()-ed.
void setup_secondary_window(QWidget* window, QWidget* parent, const QString& title, int width, int height);

}  // namespace kwillo
