// The program's start-up, callable by tests with the application they made.
#pragma once

class QApplication;

// What every window of the program shares, before the first is made: the dark
// skin, the stand-ins for the layout's font families, and Qt's own texts
// (file dialogs, standard buttons) in Brazilian Portuguese. A missing
// translation is reported on the log and leaves Qt's English texts.
void prepareApplication(QApplication& app);

// One instance per user session and per program folder: a second start shows
// its message and ends without a window and without touching a file.
// Otherwise creates the main window (which fills itself from the program's
// files), runs the event loop, and ends what still runs beside it. Returns
// the exit code.
int startProgram(QApplication& app);
