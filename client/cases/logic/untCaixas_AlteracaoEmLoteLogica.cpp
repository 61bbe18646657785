/*
 * Loads the caixas for a tick list and writes the switched-on groups of values to the ticked ones
 * in a single batch. LeListaLote and GravaLote make the server trips as jobs run through
 * trabalhos_; they hand back a result, and the second function given to Roda then updates the
 * members and emits the signal. A save goes through AplicaAsync, confereDireito, pedido, GravaLote
 * and aplicado, and gravando_ stays true until the result arrives, which keeps a second save from
 * starting.
 */
#include "client/cases/logic/untCaixas_AlteracaoEmLoteLogica.h"

#include "client/cases/logic/untCaixasLogica.h"
#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untAvisoCaixa.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"

namespace {

struct TListaLote {
    QList<TCaixaLote> Caixas;
    QStringList Grupos;
};

// As caixas e os grupos numa leitura, pela conexão do trabalho que chama.
TResultadoDe<TListaLote> LeListaLote() {
    orm::Rest& dados = ModuloDados().Dados();
    std::unique_ptr<orm::ResultTable> t =
        dados.select(TSQLCaixas::Def(), {QStringLiteral("Nome"), QStringLiteral("Grupo")},
                     QStringLiteral("id>? order by grupo"), {0});
    if (!t)
        return FalhaDoServidor(QStringLiteral("Não foi possível ler as caixas"), dados.lastErrorText());
    TListaLote lista;
    TSQLCaixas caixa;
    caixa.setFillTable(std::move(t));
    while (caixa.fillOne()) {
        lista.Caixas.append(TCaixaLote{caixa.ID, caixa.NomeComGrupo(), false});
        // The trim serves the blank test alone; the group is kept as stored, so "Vendas" and
        // "Vendas " would be two entries. Because the rows come ordered by grupo, the groups
        // follow that order.
        if (!caixa.Grupo.trimmed().isEmpty() && !lista.Grupos.contains(caixa.Grupo))
            lista.Grupos << caixa.Grupo;
    }
    return lista;
}

// Grava o pedido (pela conexão do trabalho que chama): uma leitura das marcadas (as que não existem mais
// ficam de fora; o que mudou é comparado com o que está guardado) e um lote com só os campos dos grupos
// ligados. Devolve as caixas que mudaram.
TResultadoDe<QList<qint64>> GravaLote(TSessaoCliente& Sessao, const TAlteracaoEmLoteCaixas::TPedidoLote& P) {
    // This one list sets the columns read, the columns written by the batch and the columns
    // compared below, so a new group of values must be added here as well as in the loop that
    // fills c.
    QStringList campos;
    if (P.LigaPesquisa)
        campos << QStringLiteral("EnviaAuditoria") << QStringLiteral("Auditoria_DiasEnvio")
               << QStringLiteral("Auditoria_Intervalo");
    if (P.LigaEmail)
        campos << QStringLiteral("POP3_Ativo") << QStringLiteral("SMTP_Ativo");
    if (P.LigaGrupo)
        campos << QStringLiteral("Grupo");
    // Distribuicao is -1 while nothing is chosen, and the switch alone then adds no field. The
    // range 0 to 2 also guards the index into tipos, so it must follow the size of that array.
    const bool distribuicao = P.LigaDistribuicao && P.Distribuicao >= 0 && P.Distribuicao < 3;
    if (distribuicao)
        campos << QStringLiteral("TipoDistribuicao");
    // Ends with success and no request: without ticked caixas the condition would read "id in ()",
    // and without fields there is nothing to write.
    if (P.Marcadas.isEmpty() || campos.isEmpty())
        return QList<qint64>();

    orm::Rest& dados = ModuloDados().Dados();
    QStringList marcas;
    QVariantList params;
    for (qint64 id : P.Marcadas) {
        marcas << QStringLiteral("?");
        params << id;
    }
    std::unique_ptr<orm::ResultTable> t =
        dados.select(TSQLCaixas::Def(), campos, QStringLiteral("id in (%1)").arg(marcas.join(u',')), params);
    if (!t)
        return TResultado::Falha(QStringLiteral("Não foi possível ler as caixas!\n\n") +
                                     MotivoDoErro(dados.lastErrorText()),
                                 dados.lastErrorText().contains(QLatin1String(orm::kCannotConnectText)));

    static const TTipoDistribuicao tipos[] = {tdNenhuma, tdBalanceada, tdFila};
    orm::Batch lote;
    QList<qint64> mudaram;
    TSQLCaixas c;
    c.setFillTable(std::move(t));
    while (c.fillOne()) {
        // Keeps the values as read before c is overwritten; without this copy the comparison below
        // would find no difference.
        TSQLCaixas antes;
        antes.copyFieldsFrom(c);
        if (P.LigaPesquisa) {
            c.EnviaAuditoria = P.EnviaPesquisa;
            c.Auditoria_DiasEnvio = P.Dias;
            c.Auditoria_Intervalo = P.Intervalo;
        }
        if (P.LigaEmail) {
            c.POP3_Ativo = P.POP3Ativo;
            c.SMTP_Ativo = P.SMTPAtivo;
        }
        if (P.LigaGrupo)
            c.Grupo = P.Grupo;
        if (distribuicao)
            c.TipoDistribuicao = tipos[P.Distribuicao];
        // A row goes into the batch even when its values already match; mudaram separates the real
        // changes. One differing field is enough, and the break keeps an ID from entering twice.
        lote.update(c, campos);
        for (const QString& campo : std::as_const(campos)) {
            const orm::FieldDef* f = c.tableDef().field(campo);
            if (f && c.value(*f) != antes.value(*f)) {
                mudaram << c.ID;
                break;
            }
        }
    }
    if (lote.empty())
        return mudaram;
    QString erro;
    bool ok = false;
    // sendBatch can fail by returning false or by throwing; both leave ok false with the reason in
    // erro, so the caller gets a result and not an exception.
    try {
        ok = dados.sendBatch(lote, nullptr);
        if (!ok)
            erro = dados.lastErrorText();
    } catch (const std::exception& e) {
        erro = QString::fromUtf8(e.what());
    }
    if (!ok) {
        Loga(QStringLiteral("Alteração em lote das caixas: %1").arg(erro));
        return TResultado::Falha(
            QStringLiteral("Não foi possível salvar as alterações! Nenhuma caixa foi alterada.") +
                (erro.isEmpty() ? QString() : QStringLiteral("\n\n") + erro),
            erro.contains(QLatin1String(orm::kCannotConnectText)));
    }
    return mudaram;
}

} // namespace

TAlteracaoEmLoteCaixas::TAlteracaoEmLoteCaixas(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível salvar as alterações");
}

void TAlteracaoEmLoteCaixas::poeLista(const QList<TCaixaLote>& Caixas, const QStringList& Grupos) {
    caixas_ = Caixas;
    grupos_ = Grupos;
}

void TAlteracaoEmLoteCaixas::CarregaAsync() {
    trabalhos_.Roda<TListaLote>(
        QStringLiteral("caixas"), [] { return LeListaLote(); },
        [this](TResultadoDe<TListaLote> r) {
            if (r.Ok())
                poeLista(r.Valor().Caixas, r.Valor().Grupos);
            Q_EMIT Carregou(r);
        });
}

void TAlteracaoEmLoteCaixas::MarcaTodas(bool Marcada) {
    for (TCaixaLote& c : caixas_)
        c.Marcada = Marcada;
}

bool TAlteracaoEmLoteCaixas::confereDireito() {
    if (TemDireito(sessao_, IDTelaCaixas, acAltera))
        return true;
    Mensagem(QStringLiteral("Seu usuário não tem permissão para editar os registros!"),
             QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
    return false;
}

TAlteracaoEmLoteCaixas::TPedidoLote TAlteracaoEmLoteCaixas::pedido() const {
    TPedidoLote p;
    for (const TCaixaLote& c : caixas_)
        if (c.Marcada)
            p.Marcadas << c.ID;
    p.LigaPesquisa = LigaPesquisa;
    p.LigaEmail = LigaEmail;
    p.LigaGrupo = LigaGrupo;
    p.LigaDistribuicao = LigaDistribuicao;
    p.EnviaPesquisa = EnviaPesquisa;
    p.Dias = DiasParaTexto(Dias);
    p.Intervalo = Intervalo;
    p.POP3Ativo = POP3Ativo;
    p.SMTPAtivo = SMTPAtivo;
    p.Grupo = Grupo;
    p.Distribuicao = Distribuicao;
    return p;
}

void TAlteracaoEmLoteCaixas::aplicado(const QList<qint64>& Mudaram) {
    alteradas_ = Mudaram;
    for (qint64 id : std::as_const(alteradas_))
        EnviaAtualizaCaixa(sessao_, QStringLiteral("UPD"), id);
    Mensagem(QStringLiteral("Alterações salvas com sucesso !!"), QStringLiteral("Aviso"),
             MB_OK | MB_ICONINFORMATION);
}

bool TAlteracaoEmLoteCaixas::AplicaAsync() {
    // Cleared before the tests, so a refused call also leaves Alteradas() empty. gravando_ is
    // tested before the right, so asking again during a save returns false without a message.
    alteradas_.clear();
    if (gravando_ || !confereDireito())
        return false;
    // The job receives this pointer and the copy made by pedido() at the moment of the call, so
    // edits on the screen during the save don't reach it.
    TSessaoCliente* sessao = &sessao_;
    gravando_ = true;
    Q_EMIT GravandoMudou(true);
    // Sem assunto: a gravação pedida nunca é passada por outra.
    trabalhos_.Roda<QList<qint64>>(
        QString(), [sessao, p = pedido()] { return GravaLote(*sessao, p); },
        [this](TResultadoDe<QList<qint64>> r) {
            // Turned off before the message and Aplicou, so a slot of either signal can already
            // start another save. Aplicou comes last, when Alteradas() is set.
            gravando_ = false;
            Q_EMIT GravandoMudou(false);
            if (r.Ok())
                aplicado(r.Valor());
            else
                MostraResultado(r); // a pessoa pede de novo, se quiser
            Q_EMIT Aplicou(r);
        });
    return true;
}
