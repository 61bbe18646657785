/*
 * Turns the text fields of an access-group row into editable marks for screens, boxes and reports,
 * and composes them back when the row is saved. CarregaRegistro fills the marks from the current
 * row of the TCadastro, while boxes and reports can also arrive later from jobs. Each change goes
 * through Edita first, and Salva writes the marks to the fields before handing over to the
 * TCadastro. Two hooks installed in that TCadastro supply the checks on saving and deleting. The
 * flags relatoriosOk_ and caixasOk_ keep a list that was not loaded from overwriting its field.
 */
#include "client/cases/logic/untGruposAcessoLogica.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untPrincipal_ClienteLogica.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"
#include "model/dbModelo.h"
#include "model/dbRelatorios.h"
#include "model/untRegrasAdministracao.h"

#include <algorithm>

namespace {

// The dots on both sides make the match exact: ID 1 is not found in ".12.". The search works on
// ".3.12." as well as on ".3..12.", the two layouts written below.
bool ContemIDNaLista(const QString& Lista, qint64 ID) {
    return Lista.contains(QStringLiteral(".%1.").arg(ID));
}

} // namespace

QString MontaAcessaTelas(const QList<TLinhaTela>& Telas) {
    QString texto;
    for (const TLinhaTela& t : Telas) {
        // Without the first right the screen gets no block at all, so its other three marks are
        // not stored and come back cleared on the next load.
        if (!t.Direitos[0])
            continue;
        // The first digit is fixed at 1 because of the test above. Screen 10 with the first,
        // second and fourth rights gives "<10@1101>".
        const auto bit = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
        texto += QStringLiteral("<%1@1%2%3%4>")
                     .arg(QString::number(t.ID), bit(t.Direitos[1]), bit(t.Direitos[2]), bit(t.Direitos[3]));
    }
    return texto;
}

QString MontaListaIDs(const QList<qint64>& IDs) {
    if (IDs.isEmpty())
        return QString();
    // Neighbouring IDs share one dot: 3 and 12 give ".3.12.". An empty list returned earlier, so a
    // lone "." is never produced.
    QString texto = QStringLiteral(".");
    for (qint64 id : IDs)
        texto += QString::number(id) + u'.';
    return texto;
}

QString PastaRelatorio(const QString& Grupo) {
    QString pasta = Grupo;
    pasta.replace(u'@', u'\\');
    // One trailing separator is dropped: "A@B@" becomes "A\B\" and then "A\B".
    if (pasta.endsWith(u'\\'))
        pasta.chop(1);
    return pasta;
}

namespace {

// As caixas ("order by Grupo, Nome", texto Grupo + " - " + Nome) numa leitura, pela conexão do
// trabalho que chama.
TResultadoDe<QList<TItemLista>> LeCaixas(TSessaoCliente& Sessao) {
    orm::Rest& dados = ModuloDados().Dados();
    std::unique_ptr<orm::ResultTable> t =
        dados.select(TSQLCaixas::Def(), {QStringLiteral("Grupo"), QStringLiteral("Nome")},
                     QStringLiteral("ID>0 order by Grupo, Nome"), {});
    if (!t)
        return FalhaDoServidor(QStringLiteral("Não foi possível ler as caixas"), dados.lastErrorText());
    // Grupo and Nome are located by name, but the ID is read from column 0 below without being in
    // the requested list, so this depends on select putting the key first.
    const int cg = t->columnIndex(QStringLiteral("Grupo")), cn = t->columnIndex(QStringLiteral("Nome"));
    QList<TItemLista> caixas;
    for (int r = 0; r < t->rowCount(); ++r)
        caixas.append(
            TItemLista{t->value(r, 0).toLongLong(),
                       t->value(r, cg).toString() + QStringLiteral(" - ") + t->value(r, cn).toString()});
    return caixas;
}

// O que a conferência da escalada leva da tela (por valor).
struct TEscalada {
    qint64 ID = 0;
    QMap<int, QString> NomesTelas;
    // Shared pointers to const objects let the closure that carries this struct be copied without
    // duplicating the two groups.
    std::shared_ptr<const TSQLGruposAcesso> Novo;
    std::shared_ptr<const TSQLGruposAcesso> Meu;
};

std::optional<TRecusaCadastro> Recusa(const QString& Texto) {
    return TRecusaCadastro{Texto, QString()};
}

// Na thread do trabalho da gravação, a regra de quem não é administrador (a mesma que o servidor
// confere) sobre o grupo guardado: o que ele já tinha pode ficar; só o que é novo precisa estar no
// próprio grupo.
std::optional<TRecusaCadastro> ConfereEscaladaNoServidor(const TEscalada& E) {
    TSQLGruposAcesso guardado;
    bool existe = false;
    if (E.ID > 0) {
        orm::Rest& dados = ModuloDados().Dados();
        std::unique_ptr<orm::ResultTable> t =
            dados.select(TSQLGruposAcesso::Def(), {}, QStringLiteral("ID=?"), {E.ID});
        // A failed read refuses the save, because without the stored group there is no telling
        // which rights are new.
        if (!t)
            return Recusa(QStringLiteral("Não foi possível conferir o grupo no servidor. Tente novamente."));
        if (t->rowCount() > 0) {
            existe = true;
            // The ID is set apart from the column loop, as conferenciaGravacao does for the new
            // group. Columns absent from the result keep their default value.
            guardado.ID = E.ID;
            for (const orm::FieldDef* f : guardado.tableDef().columns()) {
                const int c = t->columnIndex(f->name);
                if (c >= 0)
                    guardado.setValue(*f, t->value(0, c));
            }
        }
    }
    // The administrator flag can be fixed at false because conferenciaGravacao creates no check
    // for administrators.
    const TQuemGrava quem{0, false, E.Meu.get()};
    const auto nome = [&E](int Tela) { return E.NomesTelas.value(Tela, QString::number(Tela)); };
    // A null stored group, for a new row or one no longer found, leaves nothing to count as
    // already held.
    if (const auto r = RecusaGravacaoGrupo(quem, existe ? &guardado : nullptr, E.Novo.get(), nome))
        return Recusa(r->Texto);
    return std::nullopt;
}

} // namespace

TGruposAcessoLogica::TGruposAcessoLogica(TSessaoCliente& Sessao, TCadastro& Cadastro, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), cadastro_(Cadastro), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível carregar o grupo de acesso");
    // The rows follow the ascending key order of the QMap and are built only once. CarregaRegistro
    // changes just their rights, so a row index stays tied to the same screen.
    const QMap<int, QString> telas = DescricoesTelas();
    for (auto it = telas.cbegin(); it != telas.cend(); ++it)
        telas_.append(TLinhaTela{it.key(), it.value(), {false, false, false, false}});
    cadastro_.ConfereGravacao = [this] { return conferenciaGravacao(); };
    // Quem não é administrador não apaga o próprio grupo (recusado na hora, antes de perguntar ao
    // servidor).
    cadastro_.ConfereExclusao = [this](qint64 ID) -> TCadastro::TConferencia {
        const TQuemGrava quem{sessao_.IDUsuario(), sessao_.Administrador(), sessao_.GrupoAcessoAtivo.get()};
        const auto r = RecusaGrupoProprio(quem, ID);
        // An empty function tells the TCadastro that there is nothing to check.
        if (!r)
            return {};
        // The refusal is decided here and captured by value, so the returned function needs
        // neither the session nor this object when it runs.
        const TRecusaCadastro recusa{r->Texto, QString()};
        return [recusa] { return std::optional<TRecusaCadastro>(recusa); };
    };
}

// Both hooks capture this, and the TCadastro is only held by reference and may live longer, so
// they have to be removed here.
TGruposAcessoLogica::~TGruposAcessoLogica() {
    cadastro_.ConfereGravacao = nullptr;
    cadastro_.ConfereExclusao = nullptr;
}

void TGruposAcessoLogica::CarregaCaixasAsync() {
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<QList<TItemLista>>(
        QStringLiteral("caixas"), [sessao] { return LeCaixas(*sessao); },
        [this](TResultadoDe<QList<TItemLista>> r) {
            // On failure the previous boxes, marks and caixasOk_ stay as they were; the signal is
            // emitted in both cases.
            if (r.Ok())
                PoeCaixas(std::move(r.Valor()));
            Q_EMIT CaixasCarregadas(r);
        });
}

void TGruposAcessoLogica::PoeCaixas(QList<TItemLista> Caixas) {
    // Before the first list arrives no box can be marked, so that first time the marks are taken
    // from the row even during an edit.
    const bool tinha = caixasOk_;
    caixas_ = std::move(Caixas);
    caixasOk_ = true;
    // Numa edição em curso as marcas feitas ficam; senão vêm da linha.
    if (!tinha || !cadastro_.EmEdicao())
        marcasDaLinha();
}

void TGruposAcessoLogica::marcasDaLinha() {
    acessa_.clear();
    recebe_.clear();
    const QString acessa = cadastro_.Valor(QStringLiteral("AcessaCaixas")).toString();
    const QString recebe = cadastro_.Valor(QStringLiteral("RecebeCaixas")).toString();
    // Only boxes in caixas_ get a mark. An ID in the row without a matching box is therefore left
    // out when ComporCampos rewrites the field.
    for (const TItemLista& c : std::as_const(caixas_)) {
        if (ContemIDNaLista(acessa, c.ID))
            acessa_.insert(c.ID);
        if (ContemIDNaLista(recebe, c.ID))
            recebe_.insert(c.ID);
    }
}

void TGruposAcessoLogica::PedeRelatorios(TTrabalhos& Trabalhos, std::function<void()> Pronto) {
    Trabalhos.Roda<std::optional<QList<TDadosRelatorio>>>(
        QStringLiteral("relatorios"),
        [le = Leitor()]() -> TResultadoDe<std::optional<QList<TDadosRelatorio>>> { return le(); },
        [this, Pronto = std::move(Pronto)](TResultadoDe<std::optional<QList<TDadosRelatorio>>> r) {
            // A failed job and a reader that returned no list end the same way, as nullopt. Pronto
            // is called in either case.
            PoeRelatorios(r ? r.Valor() : std::nullopt);
            if (Pronto)
                Pronto();
        });
}

TGruposAcessoLogica::TFonteRelatorios TGruposAcessoLogica::Leitor() const {
    // A source that has been set replaces the server reading entirely.
    if (FonteRelatorios)
        return FonteRelatorios;
    // A lista viva do serviço de relatórios, com a conta e o modelo do módulo de relatórios.
    TdmRel* dm = sessao_.dmRel;
    const TContaRelatorios conta = dm ? dm->Conta : ContaRelatoriosDaSessao(sessao_);
    std::shared_ptr<const orm::Model> modelo =
        dm ? dm->Modelo() : std::shared_ptr<const orm::Model>(CriaModeloDB());
    // The account is copied and the model is held by shared_ptr, so both stay valid for as long as
    // the reader exists, whatever thread runs it.
    return [conta, modelo]() -> std::optional<QList<TDadosRelatorio>> {
        TResultadoDe<TListaRelatorios> r = TdmRel::LeLista(*modelo, conta);
        if (!r) {
            Loga(QStringLiteral("Lista de relatórios: %1").arg(r.Erro()));
            return std::nullopt;
        }
        return r.Valor().Relatorios;
    };
}

void TGruposAcessoLogica::CarregaRegistro(bool ComRelatorios) {
    marcasDaLinha();
    // Os direitos pela linha na tela (uma linha nova não tem nenhum).
    const qint64 id = cadastro_.Valor(QStringLiteral("ID")).toLongLong();
    const QString blocos = id > 0 ? cadastro_.Valor(QStringLiteral("AcessaTelas")).toString() : QString();
    for (TLinhaTela& t : telas_) {
        const TAcessos a = AcessosATelaDoTexto(blocos, t.ID);
        t.Direitos = {a.contains(acAcessa), a.contains(acInclui), a.contains(acAltera), a.contains(acApaga)};
    }
    // Os relatórios: pedidos de novo a cada linha.
    if (ComRelatorios)
        lista_ = LeRelatorios();
    PoeRelatorios(lista_);
}

void TGruposAcessoLogica::PoeRelatorios(const std::optional<QList<TDadosRelatorio>>& lista) {
    // CarregaRegistro passes lista_ itself, so this can be a self-assignment, which leaves the
    // value unchanged. Keeping the list allows the marks to be rebuilt for another row without a
    // new request.
    lista_ = lista;
    aguardando_ = false;
    relatorios_.clear();
    // An empty list from the server still counts as loaded; only nullopt keeps ComporCampos away
    // from the Relatorios field.
    relatoriosOk_ = lista.has_value();
    if (!lista)
        return;
    const QString liberados = cadastro_.Valor(QStringLiteral("Relatorios")).toString();
    QList<TDadosRelatorio> ordenada = *lista;
    std::stable_sort(ordenada.begin(), ordenada.end(),
                     [](const TDadosRelatorio& a, const TDadosRelatorio& b) { return a.ID < b.ID; });
    for (const TDadosRelatorio& r : std::as_const(ordenada))
        relatorios_.append(
            TLinhaRelatorio{r.ID, r.Nome, PastaRelatorio(r.Grupo), ContemIDNaLista(liberados, r.ID)});
}

QString TGruposAcessoLogica::AvisoRelatorios() const {
    if (relatoriosOk_)
        return QString();
    // PoeRelatorios clears aguardando_ whatever the outcome, so getting past this test means the
    // reading ended without a list.
    if (aguardando_)
        return QStringLiteral("Lendo a lista de relatórios do servidor...");
    return QStringLiteral("Não foi possível obter a lista de relatórios do servidor. Os relatórios liberados "
                          "para este grupo continuam como estão.");
}

bool TGruposAcessoLogica::Edita() {
    // TemLinha is tested first so that no edit is started without a current row.
    return cadastro_.TemLinha() && cadastro_.Edita();
}

bool TGruposAcessoLogica::MarcaAcessa(qint64 ID, bool Marcada) {
    if (!Edita())
        return false;
    if (Marcada)
        acessa_.insert(ID);
    else
        acessa_.remove(ID);
    return true;
}

bool TGruposAcessoLogica::MarcaRecebe(qint64 ID, bool Marcada) {
    if (!Edita())
        return false;
    if (Marcada)
        recebe_.insert(ID);
    else
        recebe_.remove(ID);
    return true;
}

bool TGruposAcessoLogica::AlternaDireito(int Linha, int Coluna) {
    // Edita comes last in the condition, so an invalid row or column does not put the record into
    // edit mode.
    if (Linha < 0 || Linha >= telas_.size() || Coluna < 0 || Coluna > 3 || !Edita())
        return false;
    telas_[Linha].Direitos[size_t(Coluna)] = !telas_[Linha].Direitos[size_t(Coluna)];
    return true;
}

bool TGruposAcessoLogica::AplicaSelecao(int Tag) {
    // The units digit is the action (1 sets, 2 clears, 3 inverts) and the tens are the column,
    // with 0 meaning all four. Tag 21 sets the second right on every screen; tag 3 inverts
    // everything. A negative tag fails the range test, since its remainder is not positive.
    const int acao = Tag % 10, coluna = Tag / 10;
    if (acao < 1 || acao > 3 || coluna < 0 || coluna > 4 || !Edita())
        return false;
    for (TLinhaTela& t : telas_)
        for (int c = 0; c < 4; ++c) {
            // Columns in the tag count from 1 and the rights from 0, hence the minus one.
            if (coluna != 0 && c != coluna - 1)
                continue;
            bool& d = t.Direitos[size_t(c)];
            d = acao == 1 ? true : acao == 2 ? false : !d;
        }
    return true;
}

bool TGruposAcessoLogica::MarcaRelatorio(int Linha, bool Acessa) {
    if (Linha < 0 || Linha >= relatorios_.size() || !Edita())
        return false;
    relatorios_[Linha].Acessa = Acessa;
    return true;
}

bool TGruposAcessoLogica::MarcaTodosRelatorios(bool Acessa) {
    if (!Edita())
        return false;
    for (TLinhaRelatorio& r : relatorios_)
        r.Acessa = Acessa;
    return true;
}

void TGruposAcessoLogica::ComporCampos() {
    // Sem a lista de relatórios, o campo fica como está.
    if (relatoriosOk_) {
        QList<qint64> liberados;
        for (const TLinhaRelatorio& r : std::as_const(relatorios_))
            if (r.Acessa)
                liberados << r.ID;
        QString texto;
        for (qint64 id : std::as_const(liberados))
            texto += QStringLiteral(".%1.").arg(id);
        cadastro_.SetaValor(QStringLiteral("Relatorios"), texto);
    }
    cadastro_.SetaValor(QStringLiteral("AcessaTelas"), MontaAcessaTelas(telas_));
    // Sem a lista de caixas, os dois campos ficam como estão.
    if (!caixasOk_)
        return;
    QList<qint64> acessa, recebe;
    // Walking caixas_ instead of the mark sets gives the IDs in the order of the box list.
    for (const TItemLista& c : std::as_const(caixas_)) {
        if (acessa_.contains(c.ID))
            acessa << c.ID;
        if (recebe_.contains(c.ID))
            recebe << c.ID;
    }
    cadastro_.SetaValor(QStringLiteral("AcessaCaixas"), MontaListaIDs(acessa));
    cadastro_.SetaValor(QStringLiteral("RecebeCaixas"), MontaListaIDs(recebe));
}

bool TGruposAcessoLogica::ConfereEscalada() {
    // This covers only the rule about the user's own group, with the data at hand. The comparison
    // with the stored group needs a request and is left to the function from conferenciaGravacao.
    const TQuemGrava quem{sessao_.IDUsuario(), sessao_.Administrador(), sessao_.GrupoAcessoAtivo.get()};
    const auto r = RecusaGrupoProprio(quem, cadastro_.Valor(QStringLiteral("ID")).toLongLong());
    if (!r)
        return true;
    Mensagem(r->Texto, QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
    return false;
}

TCadastro::TConferencia TGruposAcessoLogica::conferenciaGravacao() {
    // Beyond this test GrupoAcessoAtivo is known to be set, which the copy below relies on when it
    // dereferences it.
    if (sessao_.Administrador() || !sessao_.GrupoAcessoAtivo)
        return {};
    TEscalada e;
    e.ID = cadastro_.Valor(QStringLiteral("ID")).toLongLong();
    for (const TLinhaTela& t : std::as_const(telas_))
        e.NomesTelas.insert(t.ID, t.Descricao);
    auto novo = std::make_shared<TSQLGruposAcesso>();
    // The values come from the TCadastro and not from the marks, so ComporCampos must have run
    // before; Salva keeps that order.
    for (const orm::FieldDef* f : novo->tableDef().columns())
        novo->setValue(*f, cadastro_.Valor(f->name));
    novo->ID = e.ID;
    e.Novo = std::move(novo);
    auto meu = std::make_shared<TSQLGruposAcesso>();
    // The session's group is copied so that the check works on its own object while running in the
    // job's thread.
    meu->copyFieldsFrom(*sessao_.GrupoAcessoAtivo);
    e.Meu = std::move(meu);
    return [e] { return ConfereEscaladaNoServidor(e); };
}

bool TGruposAcessoLogica::Salva() {
    if (!cadastro_.EmEdicao())
        return false;
    // The fields are composed before both checks and the save. If ConfereEscalada refuses, the
    // TCadastro's Salva is not called and the composed values remain in the row being edited.
    ComporCampos();
    if (!ConfereEscalada())
        return false;
    return cadastro_.Salva();
}

bool TGruposAcessoLogica::EditaAssinaturas() {
    return cadastro_.EditaAssinaturas(EscolheAssinaturas);
}
