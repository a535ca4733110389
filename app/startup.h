// The program's start-up, callable by tests with the application they made.
#pragma once

class QApplication;

// One instance per user session and per program folder: a second start shows
// its message and ends without a window and without touching a file.
// Otherwise creates the main window (which fills itself from the program's
// files), runs the event loop, and ends what still runs beside it. Returns
// the exit code.
int startProgram(QApplication& app);
