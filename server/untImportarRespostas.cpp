/*
 * Imports ready-made answers from a Firebird database into the server's own database. The
 * connection data comes from the ini file, the answers are read in one query and shown in a grid
 * with check boxes, and the checked ones are written in one batch. The dialog loads the grid in
 * its constructor and, on confirmation, rebuilds the list from the grid itself, which is the only
 * place the choices are kept. The reading and writing functions do not depend on the dialog and
 * report failures through an optional or bool result and an error text.
 */
#include "server/untImportarRespostas.h"

#include "common/untFuncoesGerais.h"
#include "model/dbRespostasProntas.h"
#include "platform/crypto/SecretBox.h"
#include "platform/firebird/FirebirdConnection.h"
#include "server/dmDados_Servidor.h"
#include "server/untPrincipal_Servidor.h"

#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kSecao = QStringLiteral("Configuracoes");

QString ArquivoCfg() {
    return PathAppData() + QStringLiteral("cfg_servidor.ini");
}

} // namespace

// Collects all the missing keys before giving up, so that one message names them together. The
// server may be empty; database, user and password may not.
std::optional<TConexaoImportacao> LeConexaoImportacao(QString* Erro) {
    TConexaoImportacao c;
    c.Servidor = GetCfgIni(QStringLiteral("ImportacaoServidor"), QString());
    c.Banco = GetCfgIni(QStringLiteral("ImportacaoBanco"), QString());
    c.Usuario = GetCfgIni(QStringLiteral("ImportacaoUsuario"), QString());
    const QString guardada = GetCfgIni(QStringLiteral("ImportacaoSenha"), QString());
    QStringList faltam;
    if (c.Banco.isEmpty())
        faltam << QStringLiteral("ImportacaoBanco");
    if (c.Usuario.isEmpty())
        faltam << QStringLiteral("ImportacaoUsuario");
    if (guardada.isEmpty())
        faltam << QStringLiteral("ImportacaoSenha");
    if (!faltam.isEmpty()) {
        if (Erro)
            *Erro = QStringLiteral("Configuração ausente em cfg_servidor.ini: ") +
                    faltam.join(QStringLiteral(", "));
        return std::nullopt;
    }
    const crypto::SecretBox caixa(crypto::KeyScope::Machine);
    QString erro;
    // Accepts the password both sealed and in plain text, so a value typed by hand works on the
    // first run.
    const std::optional<QString> senha = caixa.openOrPlain(guardada, &erro);
    if (!senha) {
        if (Erro)
            *Erro = QStringLiteral("A senha ImportacaoSenha não pôde ser lida: ") + erro;
        return std::nullopt;
    }
    c.Senha = *senha;
    // A failure to seal is only logged: the password was already read, and the import goes on with
    // it.
    if (!crypto::isSealed(guardada)) {
        // Escrita às claras por quem configurou: passa a ficar selada.
        if (const auto selada = caixa.seal(c.Senha, &erro))
            GravaValorIni(ArquivoCfg(), kSecao, QStringLiteral("ImportacaoSenha"), *selada);
        else
            Loga(QStringLiteral("A senha ImportacaoSenha não pôde ser selada: ") + erro);
    }
    return c;
}

// An empty optional means failure, while an empty list means that the source has no answers to
// offer.
std::optional<QList<TRespostaLegada>> LeRespostasLegadas(const TConexaoImportacao& Conexao, QString* Erro) {
    firebird::Params p;
    p.server = Conexao.Servidor;
    p.database = Conexao.Banco;
    p.user = Conexao.Usuario;
    p.password = Conexao.Senha;
    p.charset = QStringLiteral("WIN1252");
    // The two functions convert text in each direction and must match the WIN1252 charset
    // requested above.
    p.codec = firebird::TextCodec{DeWindows1252, ParaWindows1252};
    firebird::Connection banco;
    try {
        banco.connect(p);
        // The inner join leaves out answers whose group does not exist. The alias is needed
        // because both tables have a column named descricao.
        const QList<firebird::Row> linhas = banco.query(
            QStringLiteral("select a.descricao, a.texto, b.descricao as grupo from respostas_prontas a "
                           "inner join respostas_prontas_grupos b on (a.id_grupo = b.id)"));
        QList<TRespostaLegada> respostas;
        // Importar starts as false, so nothing is imported unless the user checks it.
        for (const firebird::Row& l : linhas)
            respostas << TRespostaLegada{l[QStringLiteral("descricao")].text(),
                                         l[QStringLiteral("grupo")].text(), l[QStringLiteral("texto")].text(),
                                         false};
        banco.disconnect();
        return respostas;
    } catch (const firebird::Error& e) {
        if (Erro)
            *Erro = e.message();
        return std::nullopt;
    }
}

// Sends only the marked answers, all in one batch. The count is zeroed first and set only after
// the batch succeeds, so after a failure it reads 0.
bool GravaRespostasImportadas(const QList<TRespostaLegada>& Respostas, int* Gravadas, QString* Erro) {
    if (Gravadas)
        *Gravadas = 0;
    orm::Batch lote;
    int n = 0;
    for (const TRespostaLegada& r : Respostas) {
        if (!r.Importar)
            continue;
        TSQLRespostasProntas resposta;
        resposta.Descricao = r.Nome;
        resposta.Grupo = r.Grupo;
        resposta.Texto = r.Texto;
        lote.add(resposta);
        ++n;
    }
    // Nothing marked counts as success, with 0 written and no call to the database.
    if (lote.empty())
        return true;
    std::vector<qint64> ids;
    if (!ModuloDados().Dados().sendBatch(lote, &ids)) {
        if (Erro)
            *Erro = ModuloDados().UltimoErro(rueString);
        return false;
    }
    if (Gravadas)
        *Gravadas = n;
    return true;
}

// ---------------------------------------------------------------------------------------------
// TfrmImportarRespostas

TfrmImportarRespostas::TfrmImportarRespostas(QWidget* Dono) : QDialog(Dono) {
    setWindowTitle(QStringLiteral("Importar Respostas Prontas"));
    resize(760, 520);
    Grid = new QTreeWidget(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setColumnCount(3);
    Grid->setHeaderLabels(
        {QStringLiteral("Importar"), QStringLiteral("Nome da Resposta"), QStringLiteral("Grupo")});
    Grid->setRootIsDecorated(false);
    Grid->setAlternatingRowColors(true);
    // The user cannot collapse a row, so the text below each answer stays visible after Preenche
    // expands them all.
    Grid->setItemsExpandable(false);
    Grid->setWordWrap(true);
    Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Grid->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    btnImportar = new QPushButton(QStringLiteral("Importar"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Grid);
    layout->addWidget(btnImportar, 0, Qt::AlignRight);
    connect(btnImportar, &QPushButton::clicked, this, [this] { btnImportarClick(); });

    QString erro;
    std::optional<QList<TRespostaLegada>> linhas;
    // Both steps write to the same error text, and the second runs only if the first succeeded, so
    // the message below describes the step that failed.
    if (const auto conexao = LeConexaoImportacao(&erro))
        linhas = LeRespostasLegadas(*conexao, &erro);
    if (!linhas) {
        Loga(QStringLiteral("Importação de respostas prontas: ") + erro);
        Mensagem(QStringLiteral("Erro ao abrir o banco de respostas prontas:\r\n") + erro,
                 QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
        // The dialog still opens, with an empty grid.
        return;
    }
    Preenche(*linhas);
}

// Each answer becomes a top-level item with its name and group, plus one child with the text.
// Respostas() relies on this layout to read the list back.
void TfrmImportarRespostas::Preenche(const QList<TRespostaLegada>& Linhas) {
    Grid->clear();
    for (const TRespostaLegada& r : Linhas) {
        auto* item = new QTreeWidgetItem(Grid);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, r.Importar ? Qt::Checked : Qt::Unchecked);
        item->setText(1, r.Nome);
        item->setText(2, r.Grupo);
        // O texto na segunda linha da resposta, de lado a lado.
        auto* texto = new QTreeWidgetItem(item);
        texto->setText(0, r.Texto);
        // Enabled only: the text line gets no check box and cannot be selected or edited.
        texto->setFlags(Qt::ItemIsEnabled);
        // Has effect only on an item that already belongs to a tree, which the parent given to its
        // constructor ensures here.
        texto->setFirstColumnSpanned(true);
        texto->setToolTip(0, r.Texto);
    }
    Grid->expandAll();
}

// A row number outside the grid finds no item and is ignored.
void TfrmImportarRespostas::MarcaLinha(int Linha, bool Importar) {
    if (QTreeWidgetItem* item = Grid->topLevelItem(Linha))
        item->setCheckState(0, Importar ? Qt::Checked : Qt::Unchecked);
}

// Returns all the rows in grid order, checked or not; GravaRespostasImportadas skips the unchecked
// ones.
QList<TRespostaLegada> TfrmImportarRespostas::Respostas() const {
    QList<TRespostaLegada> lista;
    for (int i = 0; i < Grid->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = Grid->topLevelItem(i);
        lista << TRespostaLegada{item->text(1), item->text(2),
                                 item->childCount() ? item->child(0)->text(0) : QString(),
                                 item->checkState(0) == Qt::Checked};
    }
    return lista;
}

// The second button, No, is the default, so pressing Enter does not start the import.
void TfrmImportarRespostas::btnImportarClick() {
    if (Mensagem(QStringLiteral("Confirma a importação das respostas selecionadas?"),
                 QStringLiteral("Confirme"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    QString erro;
    int gravadas = 0;
    if (!GravaRespostasImportadas(Respostas(), &gravadas, &erro)) {
        Loga(QStringLiteral("Importação de respostas prontas: ") + erro);
        Mensagem(QStringLiteral("A importação falhou e nenhuma resposta foi gravada:\r\n") + erro,
                 QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
        return;
    }
    Mensagem(QStringLiteral("Finalizado"), QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
}

// The callback keeps a pointer to the window, which must exist whenever it runs.
void InstalaImportacaoRespostas(TfrmPrincipal_Servidor& Janela) {
    TfrmPrincipal_Servidor* janela = &Janela;
    Janela.ImportaRespostasProntas = [janela] {
        // A new dialog for each call, so the source database is read again every time; exec()
        // blocks until it closes, which lets it live on the stack.
        TfrmImportarRespostas importar(janela);
        importar.exec();
    };
}
