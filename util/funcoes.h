// Small free routines of the window's handlers and the archive's name:
// message boxes, number and date formatting, the folder picker, character
// removal and starting a program and waiting for it.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

// A warning box titled "Atenção" with an OK button; returns when it is closed.
// UI thread only, as every dialog.
void MensagemAviso(const QString& text);

// The same box with the caller's title.
void MensagemTitulo(const QString& text, const QString& title);

// The number in decimal, filled on the left with "0" up to `width`
// characters (the zeros go in front of a minus sign); a number wider than
// `width` gives `width` asterisks.
QString ZeroEsquerda(int32_t number, uint8_t width);

// Parts of the value's calendar date; the time of day plays no part.
int DiaDaData(const QDateTime& data);
int MesDaData(const QDateTime& data);
int AnoDaData(const QDateTime& data);

// The Portuguese name of the date's weekday, such as "Sábado".
QString DiaSemanaExtenso(const QDateTime& data);

// Asks for a folder. `caminho` is emptied first and stays empty when the user
// cancels. `flags` is accepted for the callers' sake: the picker shows only
// file-system folders anyway. UI thread only.
void SelecionaPasta(const QString& title, uint32_t flags, QString& caminho);

// `result` := `text` without every character that occurs in `charSet`.
void RemoveCaracteres(const QString& text, const QString& charSet, QString& result);

// Starts the program (the whole text is its path) in its own folder, with
// `parameters` as its one argument when not empty, and waits for it to end
// (Process::runAndWait). True when it started. `showWindow` has no meaning on
// this platform. Safe on any thread. The backup run starts its pre-backup
// program through Process::runInGroup instead, which a cancel can end.
bool ExecutaEAguarda(const QString& program, const QString& parameters, uint16_t showWindow);

// The text without every character of code 32 or below at both ends.
QString trimBlanks(const QString& text);
