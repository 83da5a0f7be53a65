// The program from start to end, as the executable runs it: one copy per user (a later copy asks
// the first to restore itself and ends before anything else), the splash while the window is
// built, the session over the data folder, the main window, the event loop.
#pragma once

#include <QFont>
#include <QString>

class QApplication;

namespace pomwix::app {

// The application title shown by the desktop (task bar, window list).
QString applicationTitle();

// The interface font: the desktop's face for Simplified Chinese, 12 pixels high at scale 1.
QFont interfaceFont();

// Sets the names, title, icon and font of a freshly created application object.
void setUpApplication(QApplication& app);

// Runs the program; returns the exit status.
int runApplication(int argc, char** argv);

}  // namespace pomwix::app
