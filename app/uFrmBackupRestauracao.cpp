// The history tab's way back: the selected run's archive (or the archive of
// a version the search found) opened in its folder, shown, or restored, and
// the search for a file's versions across the local archives. Archives are
// found and read away from the UI thread (BackgroundWork); the dialogs open
// without waiting.
#include <QDesktopServices>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

#include "app/QuorvelApplication.h"
#include "app/archive_contents_dialog.h"
#include "app/archive_tree.h"
#include "app/background_work.h"
#include "app/restore_dialog.h"
#include "app/size_text.h"
#include "app/uFrmBackup.h"
#include "platform/app_paths.h"
#include "platform/dialogs.h"
#include "settings/settings_snapshot.h"

namespace {

const QString kEntryDate = QStringLiteral("dd/MM/yyyy HH:mm");

// Reads the settings file anew at each call, so an action works with what is saved at that moment,
// not with values from when the window opened.
SettingsSnapshot currentSettings() {
    return readSettingsSnapshot(AppPaths::settingsFile(QStringLiteral("Quorvel.ini")));
}

void showProblem(const QString& text, const QStringList& details = {}) {
    dialogs().message(applicationTitle(), text, DialogIcon::Warning,
                      details.join(QLatin1Char('\n')));
}

}  // namespace

void TForm1::connectHistoryActions() {
    // One selection at a time: the buttons act on the run or on the version.
    connect(historico, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Clearing the other list raises its own selection signal. That handler finds nothing
        // selected there and so does not clear back, which ends the exchange after one round.
        if (!historico->selectedItems().isEmpty()) versoes->clearSelection();
        showRunReasons();
        showArchiveActions();
    });
    connect(versoes, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!versoes->selectedItems().isEmpty()) historico->clearSelection();
        showArchiveActions();
    });
    connectHandler(abrirPasta, &QPushButton::clicked, &TForm1::openArchiveFolder);
    connectHandler(verConteudo, &QPushButton::clicked, &TForm1::showArchiveContents);
    connectHandler(restaurar, &QPushButton::clicked, &TForm1::openRestore);
    connectHandler(historico, &QTreeWidget::itemDoubleClicked, &TForm1::showArchiveContents);
    connectHandler(versoes, &QTreeWidget::itemDoubleClicked, &TForm1::openRestore);
    connectHandler(procurar, &QPushButton::clicked, &TForm1::searchVersions);
    connectHandler(procurarArquivo, &QLineEdit::returnPressed, &TForm1::searchVersions);
    // The menu takes its captions from the buttons at this moment, so the buttons must have their
    // texts before this method runs; a later change of text does not reach the menu.
    menuArquivo->addAction(abrirPasta->text(), this,
                           [this] { guarded([this] { openArchiveFolder(); }); });
    menuArquivo->addAction(verConteudo->text(), this,
                           [this] { guarded([this] { showArchiveContents(); }); });
    menuArquivo->addAction(restaurar->text(), this, [this] { guarded([this] { openRestore(); }); });
    for (QTreeWidget* list : {historico, versoes})
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](QPoint at) {
            QTreeWidgetItem* row = list->itemAt(at);
            if (!row) return;
            // The row under the pointer is made current first, because selectedArchive() and the
            // menu's actions go by the selection. A row without an archive path gets no menu.
            list->setCurrentItem(row);
            if (!selectedArchive().isEmpty()) menuArquivo->popup(list->viewport()->mapToGlobal(at));
        });
    // No selection signal has come yet, so the buttons are given their first state by hand.
    showArchiveActions();
}

void TForm1::showRunReasons() {
    // The run's reasons are kept as text in the user data of the row's first column; with no run
    // selected the box is emptied.
    const QList<QTreeWidgetItem*> rows = historico->selectedItems();
    motivos->setPlainText(rows.isEmpty() ? QString()
                                         : rows.first()->data(0, Qt::UserRole).toString());
}

void TForm1::showArchiveActions() {
    const bool archive = !selectedArchive().isEmpty();
    for (QPushButton* action : {abrirPasta, verConteudo, restaurar}) action->setEnabled(archive);
}

QString TForm1::selectedArchive() const {
    // A version row carries no path of its own: its position in the list is its index in
    // versions_, so the rows must stay in the order showVersions() added them. A run's row holds
    // the path in the user data of column 5. An empty result means there is no archive to act on.
    if (const QList<QTreeWidgetItem*> rows = versoes->selectedItems(); !rows.isEmpty())
        return versions_.value(versoes->indexOfTopLevelItem(rows.first())).archive.path;
    if (const QList<QTreeWidgetItem*> rows = historico->selectedItems(); !rows.isEmpty())
        return rows.first()->data(5, Qt::UserRole).toString();
    return {};
}

// Empty when a run is selected rather than a version, which openRestore() takes to mean the whole
// archive.
QString TForm1::selectedEntry() const {
    const QList<QTreeWidgetItem*> rows = versoes->selectedItems();
    return rows.isEmpty() ? QString()
                          : versions_.value(versoes->indexOfTopLevelItem(rows.first())).entry.name;
}

// A copy elsewhere (the secondary folder, the server) stands in for a run's
// archive that has left its place; asking the server takes a while, so the
// search runs on a thread of its own.
void TForm1::withSelectedArchive(bool readEntries, std::function<void(const FoundArchive&)> then) {
    // The selection and the settings are read before the work starts, and the worker gets copies:
    // widgets may be touched on the UI thread only, and the user may select something else
    // meanwhile.
    const QString archive = selectedArchive();
    if (archive.isEmpty()) return;
    const SettingsSnapshot settings = currentSettings();
    background_->start(
        [archive, settings, readEntries, then = std::move(then)]() -> std::function<void()> {
            // The slow part ends here. What shows a dialog is put in the returned function instead
            // of being done in this one, which runs off the UI thread.
            FoundArchive found = findRunArchive(archive, settings, readEntries);
            return [archive, found = std::move(found), then] {
                // Since a missing copy is reported here and goes no further, the functions passed
                // as `then` may use found.copy without testing it.
                if (!found.copy)
                    return showProblem(
                        QStringLiteral("Arquivo não encontrado: ") + QFileInfo(archive).fileName(),
                        found.problems);
                then(found);
            };
        },
        [](const QString& reason) { showProblem(reason); });
}

void TForm1::openArchiveFolder() {
    // The folder is all that is needed, so the archive's entries are not read.
    withSelectedArchive(false, [](const FoundArchive& found) {
        // A copy on the server has no local folder to open.
        if (found.copy->place == ArchivePlace::Remote)
            return showProblem(QStringLiteral("O arquivo está somente no servidor: ") +
                               found.copy->name);
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(found.copy->path).absolutePath()));
    });
}

void TForm1::showArchiveContents() {
    withSelectedArchive(true, [this](const FoundArchive& found) {
        if (found.copy->place == ArchivePlace::Remote)
            return showProblem(
                QStringLiteral("O arquivo está somente no servidor; restaure-o para ver o "
                               "conteúdo: ") +
                found.copy->name);
        (new ArchiveContentsDialog(*found.copy, found.entries, this))->open();
    });
}

// The whole archive checked, or only the version's entry.
void TForm1::openRestore() {
    // Taken now and carried along, because the selection may have changed by the time the archive
    // is found.
    const QString entry = selectedEntry();
    withSelectedArchive(true, [this, entry](const FoundArchive& found) {
        auto* dialog = new RestoreDialog(*found.copy, found.entries, this);
        // The dialog may have no tree, in which case there is nothing to tick and it opens as it
        // is.
        if (!entry.isEmpty() && dialog->tree) dialog->tree->checkOnly(entry);
        dialog->open();
    });
}

void TForm1::searchVersions() {
    const QString text = procurarArquivo->text().trimmed();
    if (text.isEmpty()) return;
    const SettingsSnapshot settings = currentSettings();
    // Both ways out must enable the button again: showVersions() when the search succeeds, the
    // second function when it fails. A new way out that forgets this would leave the button grey.
    procurar->setEnabled(false);
    background_->start(
        [this, text, settings]() -> std::function<void()> {
            VersionSearch search = findVersions(text, settings);
            return [this, text, search = std::move(search)] { showVersions(text, search); };
        },
        [this](const QString& reason) {
            procurar->setEnabled(true);
            showProblem(reason);
        });
}

void TForm1::showVersions(const QString& text, const VersionSearch& search) {
    procurar->setEnabled(true);
    // The old rows go before versions_ is replaced. Clearing can raise the selection signal, whose
    // handler looks rows up in versions_ by position, so the two should not be out of step then.
    versoes->clear();
    versions_ = search.versions;
    for (const FileVersion& version : versions_) {
        // Giving versoes as parent appends the row, which keeps row and versions_ index equal. The
        // first column shows the part after the last slash, "a.txt" for "docs/a.txt"; the tooltip
        // has the full name.
        auto* row = new QTreeWidgetItem(
            versoes, {version.entry.name.section(u'/', -1), version.archive.name,
                      sizeText(version.entry.bytes), version.entry.modified.toString(kEntryDate)});
        row->setToolTip(0, version.entry.name);
        row->setToolTip(1, version.archive.path);
    }
    for (int column = 0; column < versoes->columnCount(); ++column)
        versoes->resizeColumnToContents(column);
    const QString found = versions_.size() == 1
                              ? QStringLiteral("1 versão")
                              : QStringLiteral("%1 versões").arg(versions_.size());
    QStringList lines{QStringLiteral("%1 de \"%2\"").arg(found, text)};
    if (search.cut) lines << QStringLiteral("Mostrando só as primeiras %1.").arg(kMaxVersions);
    lines << search.problems;
    // This must come before the text is set: if a run was selected, clearing it calls
    // showRunReasons(), which empties motivos and would wipe the summary.
    historico->clearSelection();
    motivos->setPlainText(lines.join(QLatin1Char('\n')));
    // When no run was selected, clearing raised no signal, so the buttons are brought up to date
    // here.
    showArchiveActions();
}
