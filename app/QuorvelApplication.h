// The application object: the dark skin and the application's default error
// handling, which shows an error's own text and lets the program go on.
#pragma once

#include <QApplication>
#include <exception>

class QuorvelApplication : public QApplication {
public:
    QuorvelApplication(int& argc, char** argv);

    // An error that reached the event loop: shown, and the loop goes on.
    bool notify(QObject* receiver, QEvent* event) override;

    // Fusion with a dark palette and indicators drawn for it.
    static void applyDarkTheme();
};

// Shows an error's text in a box titled with the application's title.
void showError(const std::exception& error);

// The application's title: the executable's name up to its first dot, with
// every character after the first in lower case.
QString applicationTitle();
