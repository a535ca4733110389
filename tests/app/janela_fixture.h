// A program folder of the test's own (with a link to the real libzip32.so),
// the scripted dialogs emptied, and the window created on demand.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "app/uFrmBackup.h"
#include "support/qt_print.h"
#include "support/scripted_dialogs.h"

class JanelaTeste : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TForm1& criaJanela();

    QString programa(const QString& nome) const { return pastaPrograma.filePath(nome); }
    // The program folder's files, the library link aside.
    QStringList arquivosDoPrograma() const;
    QByteArray le(const QString& caminho) const;
    void escreve(const QString& caminho, const QByteArray& bytes) const;

    ScriptedDialogs& dialogos() { return ScriptedDialogs::instance(); }

    // Processes events until `condicao` holds; false when `limiteMs` passed.
    static bool espera(const std::function<bool()>& condicao, int limiteMs = 60000);

    QTemporaryDir pastaPrograma;
    QTemporaryDir pastaDeExecucao;  // the user's runtime folder, where the guard's lock lives
    std::unique_ptr<TForm1> janela;
};
