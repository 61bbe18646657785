/*
 * Keeps a backup schedule as a table in memory and lets the user edit it through a modal dialog.
 * The dialog gathers its fields into a NovoItem, hands it to TBackup_Agendar and redraws the list
 * from the table, so a list position is also a table row. Adding, deleting and clearing change
 * just the table in memory; Salvar writes it to the file, and cancelling drops the edits. For FTP,
 * Conectar has to come before ListaPastas, because it stores the connection fields that later
 * folder listings reuse.
 */
#include "server/untBackup_Agendar.h"

#include "common/untFuncoesGerais.h"
#include "common/untFuncoesInterface.h"
#include "platform/ftp/FtpClient.h"
#include "server/untBackup.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const QString CRLF = QStringLiteral("\r\n");
}

// ---------------------------------------------------------------------------------------------
// TBackup_Agendar

TBackup_Agendar::TBackup_Agendar(const QString& Arquivo)
    : arquivo_(Arquivo.isEmpty() ? Backup_CaminhoArquivo() : Arquivo), agenda_(Backup_PegaDados(arquivo_)) {}

// The row number is not checked here, so callers must pass one that exists. An incremental row
// with days ".2.4.", 22:30 and folder "/bkp" reads "Backup Incremental, ", the names of days 2 and
// 4 joined by " e ", then " às 22:30 em /bkp".
QString TBackup_Agendar::Descricao(int Linha) const {
    const orm::ResultTable& a = *agenda_;
    QString texto = a.value(Linha, caCompleto).toBool() ? QStringLiteral("Backup Completo, ")
                                                        : QStringLiteral("Backup Incremental, ");
    const QString dias = a.value(Linha, caDias).toString();
    // This is exactly the string Adicionar builds when all seven days are ticked, so the full week
    // collapses into one phrase. A change in that format has to be made in both places.
    if (dias == QLatin1String(".1.2.3.4.5.6.7.")) {
        texto += QStringLiteral("Todos os dias");
    } else {
        QStringList nomes;
        // Testing the days from 1 to 7 puts the names in week order, whatever the order inside the
        // stored string.
        for (int d = 1; d <= 7; ++d)
            if (dias.contains(u'.' + QString::number(d) + u'.'))
                nomes << NomeDiaSemana(d);
        // The last name is joined with " e " and the earlier ones with commas: A, B and C become
        // "A, B e C". With one name or none the other branch runs, where value(0) gives an empty
        // string for an empty list.
        if (nomes.size() > 1)
            texto += nomes.mid(0, nomes.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" e ") +
                     nomes.last();
        else
            texto += nomes.value(0);
    }
    texto += QStringLiteral(" às ") + a.value(Linha, caHora).toTime().toString(QStringLiteral("hh:mm")) +
             QStringLiteral(" em ") + a.value(Linha, caPasta).toString();
    const QString ftp = a.value(Linha, caFTP_Pasta).toString();
    // An empty FTP folder means the row has no FTP copy; Adicionar stores it that way when the
    // option is off.
    if (!ftp.isEmpty())
        texto += QStringLiteral(" e também em ") + ftp;
    return texto;
}

// Keeps the table order, because the dialog passes the position of a text in this list to Apagar
// as the row number.
QStringList TBackup_Agendar::Descricoes() const {
    QStringList linhas;
    for (int l = 0; l < agenda_->rowCount(); ++l)
        linhas << Descricao(l);
    return linhas;
}

// Checks days, local folder and FTP folder, then seals the password, and appends the row only
// after all of that has passed. A refused item therefore leaves the table as it was. The dialog
// also uses the start of the returned text to choose which field gets the focus.
QString TBackup_Agendar::Adicionar(const NovoItem& Item) {
    QString dias;
    // Indexes 0 to 6 are stored as days 1 to 7, each with a dot before it: indexes 1 and 3 give
    // ".2.4" at this point.
    for (int d = 0; d < 7; ++d)
        if (Item.Dias[d])
            dias += u'.' + QString::number(d + 1);
    auto recusa = [](const QString& Texto) {
        Mensagem(Texto, QStringLiteral("Informação"), MB_ICONINFORMATION);
        return Texto;
    };
    if (dias.isEmpty())
        return recusa(QStringLiteral("Você precisa selecionar ao menos um dia da semana!"));
    // The closing dot waits until after the empty test, which it would otherwise defeat. It turns
    // ".2.4" into ".2.4.", the form in which Descricao searches for each day between two dots.
    dias += u'.';
    if (Item.Pasta.trimmed().isEmpty())
        return recusa(QStringLiteral("Você precisa informar a pasta onde o backup será salvo!"));
    // The dialog sends the last chosen FTP folder even when the FTP option is off, so it is
    // dropped here.
    const QString pastaFTP = Item.ComFTP ? Item.FTP_Pasta : QString();
    if (Item.ComFTP && (pastaFTP.isEmpty() || pastaFTP == QLatin1String("\\")))
        return recusa(QStringLiteral("Você precisa selecionar uma pasta destino no Servidor FTP!"));
    QString senha;
    // Sealing comes before appendRow so that a failure can still return without leaving a
    // half-filled row. The row receives the sealed text, not the typed password; without FTP it
    // stays empty.
    if (Item.ComFTP) {
        QString erro;
        const std::optional<QString> selada = Backup_SelaSenha(Item.FTP_Senha, &erro);
        if (!selada) {
            Mensagem(QStringLiteral("Não foi possível proteger a senha do FTP: ") + erro,
                     QStringLiteral("Erro"), MB_ICONERROR);
            return erro;
        }
        senha = *selada;
    }
    orm::ResultTable::Row& linha = agenda_->appendRow();
    // The new row is given one cell per column first, so the indexed assignments below stay in
    // range.
    linha.resize(agenda_->columns().size());
    // The new row is already counted at this point, so appending to a table of two rows gives the
    // id -3.
    linha[caID] = -agenda_->rowCount();
    linha[caCompleto] = Item.Completo;
    linha[caDias] = dias;
    // Rebuilding the time from hour and minute drops the seconds, which the dialog's field can
    // carry because it starts from the current time: 10:15:42 is stored as 10:15:00.
    linha[caHora] = QTime(Item.Hora.hour(), Item.Hora.minute());
    linha[caPasta] = Item.Pasta.trimmed();
    linha[caFTP_Endereco] = Item.ComFTP ? Item.FTP_Endereco : QString();
    linha[caFTP_Porta] = Item.ComFTP ? Item.FTP_Porta.trimmed().toInt() : 0;
    linha[caFTP_Usuario] = Item.ComFTP ? Item.FTP_Usuario : QString();
    linha[caFTP_Senha] = senha;
    linha[caFTP_Pasta] = pastaFTP;
    linha[caFTP_TLS] = Item.FTP_TLS;
    return QString();
}

// Builds a new table without the given row and keeps the order of the others: deleting row 1 of 0,
// 1 and 2 moves the old row 2 to position 1. A row out of range, such as -1, changes nothing. The
// old table is destroyed, so a reference taken earlier from Agenda() must not be used afterwards.
void TBackup_Agendar::Apagar(int Linha) {
    if (Linha < 0 || Linha >= agenda_->rowCount())
        return;
    auto nova = Backup_TabelaVazia();
    for (int l = 0; l < agenda_->rowCount(); ++l)
        if (l != Linha)
            nova->appendRow() = agenda_->row(l);
    agenda_ = std::move(nova);
}

// Swaps in an empty table, which also ends the life of references taken from Agenda(). The file
// keeps its content until Salvar runs.
void TBackup_Agendar::Limpar() {
    agenda_ = Backup_TabelaVazia();
}

// A failed write leaves the table in memory untouched, so the dialog can stay open and the user
// can try again.
bool TBackup_Agendar::Salvar() {
    QString erro;
    if (Backup_GravaDados(*agenda_, arquivo_, &erro))
        return true;
    Mensagem(QStringLiteral("Não foi possível gravar a agenda de backups: ") + erro, QStringLiteral("Erro"),
             MB_ICONERROR);
    return false;
}

// Checks the required fields and the port before storing the item, so a refused attempt leaves the
// previous connection data in place. Once stored, the new data remains even if the listing of the
// root then fails.
std::optional<QStringList> TBackup_Agendar::Conectar(const NovoItem& Item) {
    if (Item.FTP_Endereco.trimmed().isEmpty() || Item.FTP_Porta.trimmed().isEmpty() ||
        Item.FTP_Usuario.isEmpty() || Item.FTP_Senha.isEmpty()) {
        Mensagem(QStringLiteral("Para conectar em um servidor FTP é necessário preencher os campos: ") +
                     CRLF + CRLF + QStringLiteral("- Endereço do FTP") + CRLF +
                     QStringLiteral("- Porta do FTP") + CRLF + QStringLiteral("- Usuário do FTP") + CRLF +
                     QStringLiteral("- Senha do FTP"),
                 QStringLiteral("Informação"), MB_ICONINFORMATION);
        return std::nullopt;
    }
    bool ok = false;
    // The ok flag tells text that is not a number from a real zero. The upper limit matters
    // because ListaPastas narrows the port to quint16 without checking: 70000 would wrap to 4464.
    const int porta = Item.FTP_Porta.trimmed().toInt(&ok);
    if (!ok || porta <= 0 || porta > 65535) {
        Mensagem(QStringLiteral("Valor inválido para porta!"), QStringLiteral("Erro"), MB_ICONERROR);
        return std::nullopt;
    }
    // Has to be set before ListaPastas, which takes no connection arguments and reads everything
    // from here.
    conexao_ = Item;
    PoeCursor(true);
    auto pastas = ListaPastas(QStringLiteral("/"));
    PoeCursor(false);
    return pastas;
}

// Creates a client for each call from the stored connection fields, so this class keeps no open
// session between two listings. Before Conectar has stored an item, the host is empty and the port
// is 0.
std::optional<QStringList> TBackup_Agendar::ListaPastas(const QString& Caminho) {
    ftp::Options o;
    o.host = conexao_.FTP_Endereco.trimmed();
    o.port = quint16(conexao_.FTP_Porta.trimmed().toInt());
    o.user = conexao_.FTP_Usuario;
    o.password = conexao_.FTP_Senha;
    o.tls = conexao_.FTP_TLS;
    o.caFile = Backup_ArquivoCAFTP();
    QString erro;
    auto pastas = ftp::Client(o).listFolders(Caminho, &erro);
    // Only a missing value is a failure; an empty list is a valid answer for a folder without
    // subfolders.
    if (!pastas)
        Mensagem(erro, QString(), MB_OK);
    return pastas;
}

// ---------------------------------------------------------------------------------------------
// TfrmBackup_Agendar

TfrmBackup_Agendar::TfrmBackup_Agendar(QWidget* parent, const QString& Arquivo)
    : QDialog(parent), agendar_(Arquivo) {
    setWindowTitle(QStringLiteral("Agendamento de Backups"));
    setModal(true);
    lstBackups = new QListWidget;
    lstBackups->setMinimumWidth(320);
    auto* direita = new QVBoxLayout;
    direita->addWidget(montaQuando());
    direita->addWidget(montaComo());
    direita->addWidget(montaOnde());
    auto* nota =
        new QLabel(QStringLiteral("Importante: um backup não é iniciado se outro estiver em curso, então "
                                  "certifique-se que os horários agendados não estejam muito próximos."));
    nota->setWordWrap(true);
    direita->addWidget(nota);
    direita->addWidget(montaBotoes());
    // Giving the dialog as parent installs the layout, and the widgets placed in it become
    // children of the dialog. Qt deletes them with it, which is why nothing here is deleted by
    // hand.
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(lstBackups);
    layout->addLayout(direita);
    AtualizaLista();
}

QWidget* TfrmBackup_Agendar::montaQuando() {
    auto* grupo = new QGroupBox(QStringLiteral("Quando fazer?"));
    auto* g = new QGridLayout(grupo);
    for (int d = 0; d < 7; ++d) {
        chkDias[d] = new QCheckBox(NomeDiaSemana(d + 1));
        // Four boxes per grid row: index 5 goes to row 1, column 1. Row 2 stays free for the
        // controls below.
        g->addWidget(chkDias[d], d / 4, d % 4);
    }
    chkTodos = new QCheckBox(QStringLiteral("Marcar todos os dias"));
    edtHora = new QTimeEdit(QTime::currentTime());
    edtHora->setDisplayFormat(QStringLiteral("HH:mm"));
    g->addWidget(chkTodos, 2, 0, 1, 2);
    g->addWidget(edtHora, 2, 2, 1, 2);
    // Works in one direction: this box sets or clears all seven days, including those ticked by
    // hand, but ticking days one by one does not change it.
    connect(chkTodos, &QCheckBox::toggled, this, [this](bool Marcado) {
        for (QCheckBox* c : chkDias)
            c->setChecked(Marcado);
    });
    return grupo;
}

QWidget* TfrmBackup_Agendar::montaComo() {
    auto* grupo = new QGroupBox(QStringLiteral("Como fazer?"));
    auto* l = new QVBoxLayout(grupo);
    rbCompleto = new QRadioButton(QStringLiteral("Backup Completo"));
    rbIncremental = new QRadioButton(QStringLiteral("Backup Incremental"));
    // Radio buttons with the same parent exclude each other, so one is chosen from the start and
    // ItemDaTela needs to read only this one.
    rbCompleto->setChecked(true);
    auto* nota = new QLabel(
        QStringLiteral("Importante: backups incrementais só poderão ser restaurados manualmente."));
    nota->setWordWrap(true);
    l->addWidget(rbCompleto);
    l->addWidget(rbIncremental);
    l->addWidget(nota);
    return grupo;
}

QWidget* TfrmBackup_Agendar::montaOnde() {
    auto* grupo = new QGroupBox(QStringLiteral("Onde salvar?"));
    auto* g = new QGridLayout(grupo);
    edtPasta = new QLineEdit;
    auto* btnPasta = new QPushButton(QStringLiteral("..."));
    connect(btnPasta, &QPushButton::clicked, this, [this] {
        const QString pasta = AbrePasta();
        // An empty result keeps the folder already typed.
        if (!pasta.isEmpty())
            edtPasta->setText(pasta);
    });
    chkFTP = new QCheckBox(QStringLiteral("Salvar uma cópia do backup em um servidor FTP?"));
    edtFTP_Endereco = new QLineEdit;
    edtFTP_Porta = new QLineEdit(QStringLiteral("21"));
    edtFTP_Usuario = new QLineEdit;
    edtFTP_Senha = new QLineEdit;
    edtFTP_Senha->setEchoMode(QLineEdit::Password);
    chkFTP_TLS = new QCheckBox(QStringLiteral("Conexão segura (TLS)"));
    chkFTP_TLS->setChecked(true);
    btnConectar = new QPushButton(QStringLiteral("Conectar >>"));
    tvPastasFTP = new QTreeWidget;
    tvPastasFTP->setHeaderHidden(true);
    tvPastasFTP->setMinimumHeight(120);
    lbPastaFTP = new QLabel(QStringLiteral("(nenhuma pasta selecionada)"));
    // The counter advances in the last widget of each grid row, so a widget added to a row must go
    // before the one that uses r++.
    int r = 0;
    g->addWidget(edtPasta, r, 0, 1, 3);
    g->addWidget(btnPasta, r++, 3);
    g->addWidget(chkFTP, r++, 0, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("Endereço FTP")), r, 0);
    g->addWidget(edtFTP_Endereco, r, 1);
    g->addWidget(new QLabel(QStringLiteral("Porta")), r, 2);
    g->addWidget(edtFTP_Porta, r++, 3);
    g->addWidget(new QLabel(QStringLiteral("Usuário")), r, 0);
    g->addWidget(edtFTP_Usuario, r, 1);
    g->addWidget(new QLabel(QStringLiteral("Senha")), r, 2);
    g->addWidget(edtFTP_Senha, r++, 3);
    g->addWidget(chkFTP_TLS, r, 0, 1, 3);
    g->addWidget(btnConectar, r++, 3);
    g->addWidget(tvPastasFTP, r++, 0, 1, 4);
    g->addWidget(lbPastaFTP, r++, 0, 1, 4);
    // Disabling the fields does not erase them, so switching FTP off and on again brings back what
    // was typed.
    auto liga = [this](bool Ligado) {
        for (QWidget* w : std::initializer_list<QWidget*>{edtFTP_Endereco, edtFTP_Porta, edtFTP_Usuario,
                                                          edtFTP_Senha, chkFTP_TLS, btnConectar, tvPastasFTP})
            w->setEnabled(Ligado);
    };
    // The box starts unticked and has emitted no signal yet, so the initial state is applied by
    // hand.
    liga(false);
    connect(chkFTP, &QCheckBox::toggled, this, liga);
    connect(btnConectar, &QPushButton::clicked, this, [this] {
        // A failed attempt returns before the tree is cleared, so the folders and the selection
        // already shown remain.
        const auto pastas = agendar_.Conectar(ItemDaTela());
        if (!pastas)
            return;
        tvPastasFTP->clear();
        for (const QString& p : *pastas)
            new QTreeWidgetItem(tvPastasFTP, {p});
        // The root becomes the selection, so an item can be added without clicking in the tree,
        // and a folder chosen on an earlier connection does not carry over.
        pastaFTP_ = QStringLiteral("/");
        lbPastaFTP->setText(pastaFTP_);
    });
    // Climbs from the clicked node to the top, putting each name in front: node "b" under "a"
    // gives "b/" and then "a/b/". The result has no leading slash.
    connect(tvPastasFTP, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* No) {
        QString caminho;
        for (QTreeWidgetItem* n = No; n; n = n->parent())
            caminho = n->text(0) + u'/' + caminho;
        pastaFTP_ = caminho;
        lbPastaFTP->setText(caminho);
    });
    connect(tvPastasFTP, &QTreeWidget::itemDoubleClicked, this, &TfrmBackup_Agendar::ListaNo);
    return grupo;
}

QWidget* TfrmBackup_Agendar::montaBotoes() {
    auto* painel = new QWidget;
    auto* l = new QHBoxLayout(painel);
    auto* btnAdicionar = new QPushButton(QStringLiteral("Adicionar"));
    auto* btnApagar = new QPushButton(QStringLiteral("Apagar Item"));
    auto* btnLimpar = new QPushButton(QStringLiteral("Limpar Lista"));
    auto* btnSalvar = new QPushButton(QStringLiteral("&Salvar"));
    auto* btnCancelar = new QPushButton(QStringLiteral("&Cancelar"));
    for (QPushButton* b : {btnAdicionar, btnApagar, btnLimpar, btnSalvar, btnCancelar})
        l->addWidget(b);
    connect(btnAdicionar, &QPushButton::clicked, this, [this] {
        const QString erro = agendar_.Adicionar(ItemDaTela());
        // The refusal is recognised by how its text begins, so rewording these messages in
        // Adicionar would silently lose the focus change. On success the text is empty and neither
        // test matches.
        if (erro.startsWith(QStringLiteral("Você precisa selecionar ao menos")))
            SetaFocus(chkDias[1]);
        else if (erro.startsWith(QStringLiteral("Você precisa informar a pasta")))
            SetaFocus(edtPasta);
        AtualizaLista();
    });
    connect(btnApagar, &QPushButton::clicked, this, [this] {
        // The row is -1 when nothing is selected; testing it first avoids asking for a
        // confirmation with nothing to delete.
        if (lstBackups->currentRow() < 0 ||
            Mensagem(QStringLiteral("Confirma a exclusão do item selecionado?"), QStringLiteral("Confirme"),
                     MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        agendar_.Apagar(lstBackups->currentRow());
        AtualizaLista();
    });
    connect(btnLimpar, &QPushButton::clicked, this, [this] {
        if (Mensagem(QStringLiteral("Confirma a exclusão de TODOS os agendamentos de backup?"),
                     QStringLiteral("Confirme"), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        agendar_.Limpar();
        AtualizaLista();
    });
    connect(btnSalvar, &QPushButton::clicked, this, [this] {
        // The dialog closes only after the file has been written.
        if (agendar_.Salvar())
            accept();
    });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    return painel;
}

// Copies the fields as they stand, without trimming or validating; Adicionar and Conectar each
// apply their own checks. The FTP fields are filled in even when the FTP option is off.
TBackup_Agendar::NovoItem TfrmBackup_Agendar::ItemDaTela() const {
    TBackup_Agendar::NovoItem item;
    for (int d = 0; d < 7; ++d)
        item.Dias[d] = chkDias[d]->isChecked();
    item.Hora = edtHora->time();
    item.Completo = rbCompleto->isChecked();
    item.Pasta = edtPasta->text();
    item.ComFTP = chkFTP->isChecked();
    item.FTP_Endereco = edtFTP_Endereco->text();
    item.FTP_Porta = edtFTP_Porta->text();
    item.FTP_Usuario = edtFTP_Usuario->text();
    item.FTP_Senha = edtFTP_Senha->text();
    // Taken from the member and not from the label, which shows a placeholder text until a folder
    // is chosen.
    item.FTP_Pasta = pastaFTP_;
    item.FTP_TLS = chkFTP_TLS->isChecked();
    return item;
}

// Loads the subfolders of a node on demand, when it is double-clicked; the tree starts with just
// the top level. The path is built from the leaf upwards, as for a single click.
void TfrmBackup_Agendar::ListaNo(QTreeWidgetItem* No) {
    QString caminho;
    for (QTreeWidgetItem* n = No; n; n = n->parent())
        caminho = n->text(0) + u'/' + caminho;
    const auto pastas = agendar_.ListaPastas(caminho);
    if (!pastas)
        return;
    // takeChildren detaches the nodes and passes their ownership to the caller, so they must be
    // deleted here. Without this step, a second double click would list each subfolder twice. It
    // runs after the listing succeeds, so a failure keeps the old children.
    qDeleteAll(No->takeChildren());
    for (const QString& p : *pastas)
        new QTreeWidgetItem(No, {p});
    No->setExpanded(true);
}

// Rebuilds the whole list, because a deletion shifts the numbers of the rows after it.
void TfrmBackup_Agendar::AtualizaLista() {
    lstBackups->clear();
    lstBackups->addItems(agendar_.Descricoes());
}
