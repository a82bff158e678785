#pragma once
// The application object: its start-up runs the main dialog, and when the
// dialog ends the program ends.

#include <QApplication>

class CTorvaneApp : public QApplication {
    Q_OBJECT
public:
    CTorvaneApp(int& argc, char** argv);
    // Runs the dialog to its end; the dialog's result is not used.
    int InitInstance();
};
