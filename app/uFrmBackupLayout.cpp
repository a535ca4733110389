// The window's controls with the layout's geometry, captions, items and
// defaults. Sizes are pixels at 96 dpi, positions relative to the parent.
#include <QCheckBox>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <memory>

#include "app/background_work.h"
#include "app/uFrmBackup.h"
#include "app/widgets/ButtonEdit.h"
#include "app/widgets/PageControl.h"
#include "app/widgets/RadioGroup.h"
#include "app/widgets/TimeField.h"
#include "platform/app_paths.h"

namespace {

// The window has no layouts: controls sit at fixed pixel positions worked out for this width, so
// changing it means moving them too. The bottom panel's last button, for instance, ends at 425 +
// 142 = 567.
constexpr int kWindowWidth = 578;
constexpr int kPagesMinimumHeight = 298;  // the page control, when two tab rows do
constexpr int kPanelHeight = 41;
// The room a tab's controls have. The lowest boxes end at 222 (57 + 165 on the FTP tab, 134 + 88
// on the options tab), so only 5 pixels are left below them.
constexpr QSize kPageSize(571, 227);
// In window coordinates, not page coordinates. Its left edge also sets the strip kept free beside
// the tab rows: 578 - 537 + 2 = 43 pixels.
constexpr QRect kCloseButton(537, 8, 28, 20);

// Names and positions a widget that already has its parent, and hands back the same pointer with
// its own type, so a control can be built, placed and assigned in one expression.
template <typename W>
W* place(W* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// Only a position is needed: adjustSize() takes the size from the text once, here. Whoever changes
// the text or font later has to resize the label as well.
QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(left, top);
    l->adjustSize();
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

// Gives every item of a list the same height.
class FixedRowHeight : public QStyledItemDelegate {
public:
    FixedRowHeight(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Only the height is replaced. The base class works out the width through
        // initStyleOption(), so it measures the shortened text and not the whole one.
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }

protected:
    // Shows at most a path's length of an item's text: laying out a line of
    // megabytes took the list box seconds at every change. The item keeps its
    // whole text.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base call has to come first: it fills option->text from the model and would
        // overwrite a text shortened before it. A text of 4096 characters stays as it is; one of
        // 5000 becomes its first 4096 and an ellipsis.
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->text.size() > kMaxShownLength)
            option->text = option->text.left(kMaxShownLength) + u'\u2026';
    }

private:
    static constexpr qsizetype kMaxShownLength = 4096;  // PATH_MAX
    int height_;
};

// The size is in points, not pixels. Where the family is not installed, Qt substitutes another
// one, so text widths can differ between machines.
QFont layoutFont(const QString& family, int points, bool bold) {
    QFont f(family);
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

QTimeEdit* timeField(QWidget* parent, const char* name, int left, int top) {
    return place(new TimeField(parent), name, left, top, 121, 26);
}

// A group box holding one field with an ellipsis button.
ButtonEdit* fieldGroup(QWidget* parent, const char* groupName, const QString& caption, int top,
                       const char* fieldName) {
    // The caller gets the inner field only; the group box belongs to the parent and can be found
    // by its object name. Boxes are 62 high and the basic tab sets them 61 apart (7, 68, 129), so
    // neighbours share one row of pixels.
    auto* box = place(new QGroupBox(caption, parent), groupName, 32, top, 449, 62);
    return place(new ButtonEdit(box), fieldName, 24, 24, 393, 28);
}

// A "Sim"/"Não" group with "Não" selected.
RadioGroup* yesNo(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    // Each item pairs its caption with a value, here "S" or "N". The index counts from 0, so 1
    // selects the second item.
    auto* group = new RadioGroup(caption,
                                 {{QStringLiteral("Sim"), QStringLiteral("S")},
                                  {QStringLiteral("Não"), QStringLiteral("N")}},
                                 2, parent);
    place(group, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    group->setItemIndex(1);
    return group;
}

// True for the home itself too. The slash added to the folder makes whole names match: for the
// home /home/ana, "/home" gives the prefix "/home/" and matches, while "/home/an" gives
// "/home/an/" and does not. The root already ends in a slash, and a second one would match
// nothing.
bool isAncestorOfHome(const QString& folder) {
    const QString home = QDir::homePath();
    return home == folder || home.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

}  // namespace

// The user's home, where most sources are: the folders down to it and the
// home itself open, and scrolled to the top of the tree.
void TForm1::showHomeFolder() {
    // A home that does not exist gives an invalid index; the loop then does nothing and scrollTo()
    // ignores it.
    const QModelIndex home = pastasModel->index(QDir::homePath());
    // Climbs from the home to the top of the model, whose parent index is invalid and ends the
    // loop. Expanding an open folder again changes nothing, so this can be repeated after each
    // load.
    for (QModelIndex folder = home; folder.isValid(); folder = folder.parent())
        pastas->expand(folder);
    pastas->scrollTo(home, QAbstractItemView::PositionAtTop);
}

// Needs paginas to exist. Pages are added in the order createControls() calls the tab functions,
// so reordering those calls reorders the tabs.
QWidget* TForm1::newTab(const char* name, const char* picture, const QString& title) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    paginas->addTab(page, QIcon(QStringLiteral(":/pictures/") + QLatin1String(picture)), title);
    return page;
}

// Builds everything once, and the order matters: the icon before the tray that copies it, the tabs
// before the height they need is measured, that height before the panel placed under it, and every
// control before the focus order that links them.
void TForm1::createControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quorvel Backup (https://quorvel.example)"));
    // Changing the flags hides a window that is already visible, so this belongs before the first
    // show. Without a frame there is no system title bar, which is why the window draws its own
    // close button.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFont(layoutFont(QStringLiteral("MS Sans Serif"), 8, false));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/quorvel.png")));

    // The tab rows end where the close button begins.
    paginas = new PageControl(kPageSize, kWindowWidth - kCloseButton.left() + 2, this);
    paginas->setObjectName(QStringLiteral("paginas"));
    paginas->setFont(layoutFont(QStringLiteral("Trebuchet MS"), 12, true));
    paginas->setIconSize(QSize(24, 24));
    // The digits in the page names do not follow the order on screen: cxTabSheet4 is added first,
    // cxTabSheet7 last.
    createGeneralTab();
    createBasicTab();
    createScheduleTab();
    createFtpTab();
    createAboutTab();
    createHistoryTab();
    createOptionsTab();
    // Chosen by page and not by index, so the start page stays the same if the tabs are reordered.
    paginas->setCurrentWidget(cxTabSheet4);
    // The pages keep their size: the window grows by what more tab rows need.
    const int pagesHeight = qMax(kPagesMinimumHeight, paginas->heightForWidth(kWindowWidth));
    // The height can only be asked for once all tabs are in, as they decide the number of rows. If
    // the pages need no more than 298 the window is 298 + 41 = 339 high; if they need 330, it is
    // 371.
    paginas->setGeometry(0, 0, kWindowWidth, pagesHeight);
    setFixedSize(kWindowWidth, pagesHeight + kPanelHeight);

    BtnFechar = place(new QPushButton(QStringLiteral("X"), this), "BtnFechar", kCloseButton.x(),
                      kCloseButton.y(), kCloseButton.width(), kCloseButton.height());
    BtnFechar->setFont(layoutFont(QStringLiteral("Palatino Linotype"), 8, true));
    // Without a notification area a close asks whether to end the program.
    BtnFechar->setToolTip(trayAvailable() ? QStringLiteral("Ocultar na bandeja")
                                          : QStringLiteral("Fechar"));
    // The page control spans the full width and lies under the button's rectangle. Both are
    // children of the window, so the button must be on top to be seen and clicked.
    BtnFechar->raise();

    createPanel(pagesHeight);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Only the period is set, one second; the timer does not run until it is started.
    Timer1->setInterval(1000);
    createTray();
    defineFocusOrder();
}

void TForm1::createGeneralTab() {
    cxTabSheet4 = newTab("cxTabSheet4", "tab_geral.png", QStringLiteral("Geral"));

    pastas = place(new QTreeView(cxTabSheet4), "pastas", 8, 0, 241, 162);
    // The view does not take ownership of its model, so the model is made a child of the view and
    // goes with it.
    pastasModel = new QFileSystemModel(pastas);
    // The model keeps a plain pointer and does not own the provider: pastasIcons_ must be filled
    // before this call and outlive the model.
    pastasModel->setIconProvider(pastasIcons_.get());
    // AllEntries lists files as well as folders, and System adds FIFOs, sockets and device files.
    // Hidden entries stay out because QDir::Hidden is not among the flags.
    pastasModel->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    // Makes the model start reading the file system. The view's root index is left unset, so the
    // tree begins at the top of the model and showHomeFolder() can open the whole path down.
    pastasModel->setRootPath(QStringLiteral("/"));
    pastas->setModel(pastasModel);
    pastas->setIndentation(19);
    pastas->setHeaderHidden(true);
    // Column 0, the name, stays; the model's other columns (size, type, date) are hidden.
    for (int column = 1; column < pastasModel->columnCount(); ++column) pastas->hideColumn(column);
    pastas->setContextMenuPolicy(Qt::CustomContextMenu);
    // Needs the model set on the view, as it expands and scrolls by that model's indexes. The
    // folders may not be loaded yet, hence the repeats below.
    showHomeFolder();
    // The model reads each folder in the background and sorts it later; the
    // rows that brings above the home move it down. Until the user moves in
    // the tree (see eventFilter), the home is shown again after each.
    connect(pastasModel, &QFileSystemModel::directoryLoaded, this, [this](const QString& folder) {
        if (followsHome_ && isAncestorOfHome(folder)) showHomeFolder();
    });
    // This signal names no folder, so there is no path to test as above; the flag alone decides.
    connect(pastasModel, &QFileSystemModel::layoutChanged, this, [this] {
        if (followsHome_) showHomeFolder();
    });
    // actionTriggered comes from the user's handling of the scroll bar and not from scrollTo(), so
    // showHomeFolder() does not switch off its own following. valueChanged would fire for both.
    connect(pastas->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { followsHome_ = false; });

    cxButton1 =
        place(new QPushButton(QStringLiteral(">>"), cxTabSheet4), "cxButton1", 255, 16, 33, 25);
    cxButton1->setToolTip(QStringLiteral("Adicionar à lista do backup"));
    cxButton2 =
        place(new QPushButton(QStringLiteral("X"), cxTabSheet4), "cxButton2", 255, 45, 33, 25);
    cxButton2->setToolTip(QStringLiteral("Remover da lista do backup"));
    caminho = place(new QListWidget(cxTabSheet4), "caminho", 292, 0, 241, 162);
    caminho->setSelectionMode(QAbstractItemView::SingleSelection);
    // setItemDelegate() does not take ownership; the list is given as parent so that the delegate
    // is deleted with it.
    caminho->setItemDelegate(new FixedRowHeight(22, caminho));

    RGNomeArquivo = place(new RadioGroup(QStringLiteral("Salvar Arquivo Como"),
                                         {{QStringLiteral("BackupData"), QStringLiteral("0")},
                                          {QStringLiteral("Backupdatahora"), QStringLiteral("1")},
                                          {QStringLiteral("BackupDiaSemana"), QStringLiteral("2")}},
                                         3, cxTabSheet4),
                          "RGNomeArquivo", 8, 170, 553, 53);
    // Preselects "Backupdatahora", value "1". In this group the values equal the positions, so
    // inserting an item in the middle would break that match.
    RGNomeArquivo->setItemIndex(1);
}

void TForm1::createBasicTab() {
    cxTabSheet1 = newTab("cxTabSheet1", "tab_basico.png", QStringLiteral("Informações Básicas"));
    EXECUTAR_APLICACAO =
        fieldGroup(cxTabSheet1, "cxGroupBox2", QStringLiteral("Executar Aplicação Antes do Backup"),
                   7, "EXECUTAR_APLICACAO");
    DESTINO_PRINCIPAL = fieldGroup(cxTabSheet1, "cxGroupBox3", QStringLiteral("Destino Principal"),
                                   68, "DESTINO_PRINCIPAL");
    DESTINO_SECUNDARIO =
        fieldGroup(cxTabSheet1, "cxGroupBox4", QStringLiteral("Destino Secundario"), 129,
                   "DESTINO_SECUNDARIO");
}

// The archive's own options, grouped, with room below for the kind of backup.
void TForm1::createOptionsTab() {
    // The boxes share the same outer edges: the two upper ones run from 8 to 278 and from 286 to
    // 556, the two lower ones from 8 to 556.
    cxTabSheet7 = newTab("cxTabSheet7", "tab_basico.png", QStringLiteral("Opções"));
    auto* check = place(new QGroupBox(QStringLiteral("Verificação"), cxTabSheet7),
                        "cxGroupBoxVerificar", 8, 4, 270, 56);
    VERIFICAR = place(new QCheckBox(QStringLiteral("Verificar o Arquivo Após o Backup"), check),
                      "VERIFICAR", 12, 24, 250, 22);
    VERIFICAR->setChecked(true);
    auto* keeping = place(new QGroupBox(QStringLiteral("Retenção"), cxTabSheet7),
                          "cxGroupBoxManter", 286, 4, 270, 56);
    label(keeping, "cxLabelManter", QStringLiteral("Manter os últimos"), 12, 26);
    MANTER = place(new QSpinBox(keeping), "MANTER", 160, 24, 100, 22);
    MANTER->setRange(0, 9999);
    MANTER->setSpecialValueText(QStringLiteral("Todos"));
    auto* secret = place(new QGroupBox(QStringLiteral("Criptografia do Arquivo"), cxTabSheet7),
                         "cxGroupBoxSenhaArquivo", 8, 66, 548, 62);
    label(secret, "cxLabelSenhaArquivo", QStringLiteral("Senha do Arquivo"), 12, 28);
    SENHA_ARQUIVO = place(new QLineEdit(secret), "SENHA_ARQUIVO", 140, 26, 190, 24);
    SENHA_ARQUIVO->setEchoMode(QLineEdit::Password);
    // The second entry of the password. ExecutaBackup() refuses a manual start when
    // archivePasswordsMatch() says the two differ; scheduled starts skip that check.
    confirmacaoSenhaArquivo =
        place(new QLineEdit(secret), "confirmacaoSenhaArquivo", 340, 26, 196, 24);
    confirmacaoSenhaArquivo->setEchoMode(QLineEdit::Password);
    confirmacaoSenhaArquivo->setPlaceholderText(QStringLiteral("Confirmar"));
    createBackupKindGroup();
}

// Full runs, or runs that archive what changed since the last full run
// (differential) or the last run (incremental), with a full run every N.
void TForm1::createBackupKindGroup() {
    auto* kind = place(new QGroupBox(QStringLiteral("Tipo de Backup"), cxTabSheet7),
                       "cxGroupBoxTipoBackup", 8, 134, 548, 88);
    // The caption is empty because the surrounding group box already carries the title.
    TIPO_BACKUP = place(new RadioGroup(QString(),
                                       {{QStringLiteral("Completo"), QStringLiteral("0")},
                                        {QStringLiteral("Diferencial"), QStringLiteral("1")},
                                        {QStringLiteral("Incremental"), QStringLiteral("2")}},
                                       3, kind),
                        "TIPO_BACKUP", 8, 16, 532, 36);
    TIPO_BACKUP->setItemIndex(0);
    label(kind, "cxLabelCompletoACada", QStringLiteral("Backup completo a cada"), 12, 60);
    COMPLETO_A_CADA = place(new QSpinBox(kind), "COMPLETO_A_CADA", 190, 58, 70, 22);
    // The minimum of 1 keeps an interval of zero from being entered; the default below is a full
    // backup every 7 runs.
    COMPLETO_A_CADA->setRange(1, 999);
    COMPLETO_A_CADA->setValue(7);
    label(kind, "cxLabelExecucoes", QStringLiteral("execuções"), 268, 60);
}

void TForm1::createScheduleTab() {
    cxTabSheet2 = newTab("cxTabSheet2", "tab_agenda.png", QStringLiteral("Agendamento"));
    // "Não" is preselected by yesNo(), so automatic starts have to be chosen.
    cxRadioGroup1 =
        yesNo(cxTabSheet2, "cxRadioGroup1",
              QStringLiteral("Iniciar Automaticamente nos Horarios Agendados"), {32, 16, 425, 60});
    auto* box = place(new QGroupBox(QStringLiteral("Horarios Agendados"), cxTabSheet2),
                      "cxGroupBox6", 32, 75, 425, 121);
    // The numbers run down the columns: 1 above 2 on the left, 3 above 4 on the right. Each
    // caption below starts 72 pixels left of its field (9 and 81, 209 and 281).
    HORA_AGENDADA1 = timeField(box, "HORA_AGENDADA1", 81, 28);
    HORA_AGENDADA2 = timeField(box, "HORA_AGENDADA2", 81, 62);
    HORA_AGENDADA3 = timeField(box, "HORA_AGENDADA3", 281, 28);
    HORA_AGENDADA4 = timeField(box, "HORA_AGENDADA4", 281, 62);
    label(box, "cxLabel5", QStringLiteral("Executar"), 9, 28);
    label(box, "cxLabel6", QStringLiteral("Executar"), 9, 62);
    label(box, "cxLabel7", QStringLiteral("Executar"), 209, 28);
    label(box, "cxLabel8", QStringLiteral("Executar"), 209, 62);
    // After a click INICIAR_COM_SISTEMAClick() sets the mark again from Autostart::isEnabled(), so
    // the box shows the state reached, even if switching it on or off had no effect.
    INICIAR_COM_SISTEMA = place(new QCheckBox(QStringLiteral("Iniciar com o sistema"), cxTabSheet2),
                                "INICIAR_COM_SISTEMA", 32, 200, 200, 20);
    RECUPERAR =
        place(new QCheckBox(QStringLiteral("Executar backup perdido ao iniciar"), cxTabSheet2),
              "RECUPERAR", 232, 200, 260, 20);
}

void TForm1::createFtpTab() {
    cxTabSheet3 = newTab("cxTabSheet3", "tab_ftp.png", QStringLiteral("Configuração FTP"));
    cxRadioGroup2 = yesNo(cxTabSheet3, "cxRadioGroup2",
                          QStringLiteral("Enviar Para o Servidor FTP?"), {32, -2, 433, 60});
    auto* box =
        place(new QGroupBox(QStringLiteral("Dados de Conexão com o Servidor FTP"), cxTabSheet3),
              "cxGroupBox5", 32, 57, 433, 165);
    HOST = place(new QLineEdit(box), "HOST", 88, 32, 289, 26);
    // The only place in the window that lists the address forms besides the plain FTP example, so
    // it has to be kept in step with the schemes the upload accepts.
    HOST->setToolTip(QStringLiteral(
        "Exemplos (uma pasta no fim é opcional, e é criada se faltar):\n"
        "FTP: ftp.exemplo.com.br/backup/maquina1\n"
        "FTP com TLS: ftps://ftp.exemplo.com.br/backup\n"
        "SFTP: sftp://servidor.exemplo.com.br/backup\n"
        "WebDAV: dav://servidor/backup ou davs://nuvem.exemplo.com.br/remote.php/dav/files/"
        "usuario/backup\n"
        "S3: s3://s3.us-east-1.amazonaws.com/balde/maquina1 (USUÁRIO: chave de acesso; SENHA: "
        "chave secreta; região em [FTP] REGIAO)\n"
        "SMB: smb://servidor/compartilhamento/backup"));
    label(box, "cxLabel1", QStringLiteral("HOST"), 40, 32);
    label(box, "cxLabel4", QStringLiteral("EX: (ftp.exemplo.com.br)"), 126, 61);
    USUARIO = place(new QLineEdit(box), "USUARIO", 88, 90, 289, 26);
    label(box, "cxLabel2", QStringLiteral("USUÁRIO"), 14, 90);
    SENHA = place(new QLineEdit(box), "SENHA", 88, 124, 289, 26);
    SENHA->setEchoMode(QLineEdit::Password);
    label(box, "cxLabel3", QStringLiteral("SENHA"), 30, 124);
    // How far the server is trusted: a plain FTP host sends the password and
    // the archive in the clear; an encrypted one shows the key it is held to.
    semCriptografia = place(new QLabel(box), "semCriptografia", 300, 61, 120, 14);
    // This label, the key's line and its button get their fonts here but no state; the warning and
    // the key are left empty at this point.
    semCriptografia->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 7, true));
    semCriptografia->setStyleSheet(QStringLiteral("color: #e05a5a"));
    // Inside the box the line runs from 151 to 163, which is 208 to 220 on the page, level with
    // the button at 201 to 223. The button uses page coordinates because its parent is the page
    // and not the box.
    chaveServidor = place(new QLabel(box), "chaveServidor", 14, 151, 410, 12);
    chaveServidor->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 7, false));
    // By default a label guesses whether its text is rich text. With plain text, markup characters
    // in the line are shown as they are.
    chaveServidor->setTextFormat(Qt::PlainText);
    // Beside the key's line, to the right of the box: inside it there is no room left.
    aceitarChave = place(new QPushButton(QStringLiteral("Aceitar nova chave"), cxTabSheet3),
                         "aceitarChave", 469, 201, 99, 22);
    aceitarChave->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 7, false));
}

void TForm1::createAboutTab() {
    cxTabSheet5 = newTab("cxTabSheet5", "tab_sobre.png", QStringLiteral("Sobre"));
    // The picture fills the page, which is a few pixels wider than the picture.
    cxImage1 =
        place(new QLabel(cxTabSheet5), "cxImage1", 0, 0, kPageSize.width(), kPageSize.height());
    // Stretches the picture to the label's size, without keeping its proportions.
    cxImage1->setScaledContents(true);
    cxImage1->setPixmap(QPixmap(QStringLiteral(":/pictures/sobre.jpg")));
    // Which folder holds the settings: the program's own (portable) or the
    // user's configuration folder (installed), written on the picture. A long
    // path is cut in its middle; the tooltip has it whole.
    pastaConfiguracoes = place(new QLabel(cxImage1), "pastaConfiguracoes", 12, 200, 542, 18);
    // The font has to be set before the text is cut below, because fontMetrics() measures with the
    // font in force at that moment.
    pastaConfiguracoes->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 8, false));
    pastaConfiguracoes->setAttribute(Qt::WA_TranslucentBackground);
    const QString folder = AppPaths::settingsDir();
    pastaConfiguracoes->setText(
        pastaConfiguracoes->fontMetrics().elidedText(QStringLiteral("Configurações em: ") + folder,
                                                     Qt::ElideMiddle, pastaConfiguracoes->width()));
    pastaConfiguracoes->setToolTip(folder);
    // Starts empty, just above the settings folder's line (180 to 198, then 200 to 218). Both are
    // children of the picture, so they are drawn over it.
    avisoChaveiro = place(new QLabel(cxImage1), "avisoChaveiro", 12, 180, 542, 18);
    avisoChaveiro->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 8, false));
    avisoChaveiro->setAttribute(Qt::WA_TranslucentBackground);
}

// The run history, newest first: the outcome coloured, the reasons of the
// selected run below on the left, the way back to its files beside them.
void TForm1::createHistoryTab() {
    cxTabSheet6 = newTab("cxTabSheet6", "tab_sobre.png", QStringLiteral("Histórico"));
    const QFont small = layoutFont(QStringLiteral("MS Sans Serif"), 8, false);
    historico = place(new QTreeWidget(cxTabSheet6), "historico", 4, 2, 558, 96);
    // fillHistory() works by these positions: it colours column 2, puts the path's tooltip on
    // column 5, and stores the run's reasons in column 0 and its archive path in column 5 as user
    // data. Moving a column means changing it there as well.
    historico->setHeaderLabels({QStringLiteral("Início"), QStringLiteral("Gatilho"),
                                QStringLiteral("Resultado"), QStringLiteral("Tamanho"),
                                QStringLiteral("Duração"), QStringLiteral("Arquivo")});
    // The runs form a flat list with nothing to unfold, so the space for the expand arrows is
    // dropped.
    historico->setRootIsDecorated(false);
    historico->setFont(small);
    historico->setContextMenuPolicy(Qt::CustomContextMenu);
    motivos = place(new QPlainTextEdit(cxTabSheet6), "motivos", 4, 132, 178, 92);
    motivos->setReadOnly(true);
    motivos->setFont(small);
    // Must come before connectHistoryActions(), since it creates the buttons, the search field and
    // the version list.
    createHistoryActions();
    connectHistoryActions();
}

// The selected run's archive: its folder, its contents, a restore; and the
// search for a file's versions across the archives, listed beside the reasons.
void TForm1::createHistoryActions() {
    const QFont small = layoutFont(QStringLiteral("MS Sans Serif"), 8, false);
    // The row of actions fills the gap between the two areas: the run list ends at 98, the row
    // covers 102 to 127, and the reasons and versions begin at 132.
    abrirPasta = place(new QPushButton(QStringLiteral("Abrir pasta"), cxTabSheet6), "abrirPasta", 4,
                       102, 86, 25);
    verConteudo = place(new QPushButton(QStringLiteral("Ver conteúdo"), cxTabSheet6), "verConteudo",
                        94, 102, 94, 25);
    restaurar = place(new QPushButton(QStringLiteral("Restaurar…"), cxTabSheet6), "restaurar", 192,
                      102, 86, 25);
    procurarArquivo = place(new QLineEdit(cxTabSheet6), "procurarArquivo", 290, 102, 196, 25);
    procurarArquivo->setPlaceholderText(QStringLiteral("Procurar arquivo"));
    procurar = place(new QPushButton(QStringLiteral("Procurar"), cxTabSheet6), "procurar", 490, 102,
                     72, 25);
    versoes = place(new QTreeWidget(cxTabSheet6), "versoes", 186, 132, 376, 92);
    versoes->setHeaderLabels({QStringLiteral("Nome"), QStringLiteral("Backup"),
                              QStringLiteral("Tamanho"), QStringLiteral("Data")});
    versoes->setRootIsDecorated(false);
    // The widths add up to 76 + 150 + 60 + 84 = 370 in a list 376 wide, so the columns fit without
    // scrolling sideways. The first element spells out std::pair so that the type of the list can
    // be deduced.
    for (const auto& [column, width] : {std::pair{0, 76}, {1, 150}, {2, 60}, {3, 84}})
        versoes->setColumnWidth(column, width);
    versoes->setContextMenuPolicy(Qt::CustomContextMenu);
    // The widgets have different classes, so the list names their common base; without it no
    // element type could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{abrirPasta, verConteudo, restaurar,
                                                      procurarArquivo, procurar, versoes})
        w->setFont(small);
    menuArquivo = new QMenu(this);
    menuArquivo->setObjectName(QStringLiteral("menuArquivo"));
    // Not for the history actions alone: showHistory() and notifyUnattended() start their work on
    // it too, so neither may be called before the controls are created.
    background_ = std::make_unique<BackgroundWork>(this);
}

// Takes the pages' final height as its top edge, which keeps the panel directly below them however
// many tab rows there are.
void TForm1::createPanel(int top) {
    Panel1 = place(new QFrame(this), "Panel1", 0, top, kWindowWidth, kPanelHeight);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);

    mensagem = new QLabel(Panel1);
    mensagem->setObjectName(QStringLiteral("mensagem"));
    mensagem->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 14, true));
    mensagem->setAlignment(Qt::AlignCenter);
    mensagem->setAttribute(Qt::WA_TranslucentBackground);
    mensagem->move(0, 8);
    // With no width the label shows nothing, so its width has to be set together with its text.
    mensagem->resize(0, 24);

    // Progress of the archive and of the upload, shown only while one runs.
    progresso = place(new QProgressBar(Panel1), "progresso", 300, 12, 117, 18);
    // Steps of a tenth of a percent: a value of 250 fills a quarter of the bar and is shown as
    // 25%.
    progresso->setRange(0, 1000);
    progresso->setFormat(QStringLiteral("%p%"));
    // startJob() shows the bar once the job is running, and finishBackup() hides it again.
    progresso->hide();
    // Ends at 296, right-aligned, so the phase reads up against the progress bar that starts at
    // 300.
    fase = place(new QLabel(Panel1), "fase", 6, 22, 290, 14);
    fase->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 7, false));
    fase->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Holds the newest run's line from fillHistory(), or the reason from showHistoryProblem() when
    // the history is unavailable; it lies above the phase label.
    ultimoBackup = place(new QLabel(Panel1), "ultimoBackup", 6, 1, 290, 12);
    ultimoBackup->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 7, false));

    BtnConfirmar = place(new QPushButton(QStringLiteral("Efetuar Backup"), Panel1), "BtnConfirmar",
                         425, 2, 142, 35);
    BtnConfirmar->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 10, true));
    QIcon picture(QStringLiteral(":/pictures/backup.png"));
    // startRun() disables the button until the run ends or is refused. This picture is shown
    // meanwhile; without it Qt would grey out the normal one.
    picture.addFile(QStringLiteral(":/pictures/backup_disabled.png"), QSize(24, 24),
                    QIcon::Disabled);
    BtnConfirmar->setIcon(picture);
    BtnConfirmar->setIconSize(QSize(24, 24));
}

void TForm1::createTray() {
    // The tray icon does not take ownership of its menu, so the window is made the parent.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    ShowWindow1 = PopupMenu1->addAction(QStringLiteral("Mostrar Janela"));
    ShowWindow1->setObjectName(QStringLiteral("ShowWindow1"));
    // font() gives a value and not a reference into the action, so the changed copy has to be set
    // back.
    QFont bold = ShowWindow1->font();
    bold.setBold(true);
    ShowWindow1->setFont(bold);
    PopupMenu1->setDefaultAction(ShowWindow1);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N2"));
    Exit1 = PopupMenu1->addAction(QStringLiteral("Fechar"));
    Exit1->setObjectName(QStringLiteral("Exit1"));

    // Takes the window's icon as it is now, so setWindowIcon() must have run. showTrayState()
    // later starts from the same icon and adds the state's dot.
    TrayIcon1 = new QSystemTrayIcon(windowIcon(), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setContextMenu(PopupMenu1);
    // If the desktop has no notification area yet, Qt adds the icon when one appears, provided it
    // has been shown.
    TrayIcon1->show();
}

void TForm1::defineFocusOrder() {
    // Follows the tab key's path and not the order of creation: cxRadioGroup2, for example, comes
    // after SENHA though it stands above it. Each pointer must be set by now, and a new control
    // gets its place in the path by being entered here.
    const QList<QWidget*> order = {BtnFechar,
                                   paginas,
                                   pastas,
                                   cxButton1,
                                   cxButton2,
                                   caminho,
                                   RGNomeArquivo,
                                   EXECUTAR_APLICACAO,
                                   DESTINO_PRINCIPAL,
                                   DESTINO_SECUNDARIO,
                                   cxRadioGroup1,
                                   HORA_AGENDADA1,
                                   HORA_AGENDADA2,
                                   HORA_AGENDADA3,
                                   HORA_AGENDADA4,
                                   HOST,
                                   USUARIO,
                                   SENHA,
                                   cxRadioGroup2,
                                   VERIFICAR,
                                   MANTER,
                                   SENHA_ARQUIVO,
                                   confirmacaoSenhaArquivo,
                                   TIPO_BACKUP,
                                   COMPLETO_A_CADA,
                                   historico,
                                   abrirPasta,
                                   verConteudo,
                                   restaurar,
                                   procurarArquivo,
                                   procurar,
                                   versoes,
                                   BtnConfirmar};
    // Each call puts the second widget right after the first, so the pairs must be linked from
    // front to back. The 33 entries give 32 calls; testing i + 1 keeps the last one from reading
    // past the end.
    for (int i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
}
