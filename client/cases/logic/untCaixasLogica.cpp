/*
 * Holds the rules of the mailbox form on top of TCadastro, which keeps the row being edited and
 * does the saving and deleting. The methods here fill in values, then ask the core to save or
 * delete. What follows a success (the group list, the notice to the monitor, the folders) is done
 * by gravou and apagou. Without jobs they are called directly; with jobs the request is remembered
 * in pedido_ and they run when the core emits Gravou.
 */
#include "client/cases/logic/untCaixasLogica.h"

#include "client/logic/untAvisoCaixa.h"
#include "common/untFuncoesGerais.h"

#include <QLocale>

// The list is built on the first call and lives until the program ends, so the reference can be
// kept. AplicaPadrao searches it by the exact name.
const QList<TPadraoCaixa>& PadroesCaixa() {
    static const QList<TPadraoCaixa> padroes{
        {QStringLiteral("Padrão"), 0, QStringLiteral("110"), 0, QStringLiteral("587"), {}, {}},
        {QStringLiteral("GMAIL"), 1, QStringLiteral("995"), 1, QStringLiteral("465"),
         QStringLiteral("pop.gmail.com"), QStringLiteral("smtp.gmail.com")},
        {QStringLiteral("YAHOO"), 1, QStringLiteral("995"), 1, QStringLiteral("465"),
         QStringLiteral("pop.mail.yahoo.com"), QStringLiteral("smtp.mail.yahoo.com")},
        {QStringLiteral("OUTLOOK"), 1, QStringLiteral("995"), 1, QStringLiteral("465"),
         QStringLiteral("outlook.office365.com"), QStringLiteral("smtp.office365.com")},
        {QStringLiteral("LIVE, HOTMAIL, MSN"), 1, QStringLiteral("995"), 1, QStringLiteral("465"),
         QStringLiteral("pop-mail.outlook.com"), QStringLiteral("smtp-mail.outlook.com")},
        {QStringLiteral("LOCAWEB"), 0, QStringLiteral("110"), 0, QStringLiteral("587"), {}, {}},
    };
    return padroes;
}

const QStringList& DiasDaSemana() {
    static const QStringList dias{QStringLiteral("Domingo"), QStringLiteral("Segunda"),
                                  QStringLiteral("Terça"),   QStringLiteral("Quarta"),
                                  QStringLiteral("Quinta"),  QStringLiteral("Sexta"),
                                  QStringLiteral("Sábado")};
    return dias;
}

// Gives seven characters for any input: {false, true} becomes "0100000", an empty list "0000000",
// and entries after the seventh are ignored.
QString DiasParaTexto(const QList<bool>& Dias) {
    QString texto;
    for (int i = 0; i < 7; ++i)
        texto += (i < Dias.size() && Dias[i]) ? u'1' : u'0';
    return texto;
}

// The reverse of DiasParaTexto, with seven entries for any text: "01" marks only Monday.
QList<bool> TextoParaDias(const QString& Texto) {
    QList<bool> dias;
    for (int i = 0; i < 7; ++i)
        dias << (i < Texto.size() && Texto[i] == u'1');
    return dias;
}

QString ExemploChat(TChatPadraoEmail Padrao, const QDate& Hoje) {
    if (Padrao != cheLiveZilla)
        return QString();
    // The fixed locale keeps the month name in English whatever the language of the machine.
    const QLocale c(QLocale::English, QLocale::UnitedStates);
    const QString linha(61, u'-');
    const QStringList linhas{
        QString(),
        QStringLiteral("Atendimento da Sua Empresa Chat Transcript"),
        QString(),
        QStringLiteral("Date: Fri, ") + c.toString(Hoje, QStringLiteral("dd MMM yyyy")) +
            QStringLiteral(" 12:35:50 +0000"),
        linha,
        QStringLiteral("Name: Nome do Usuário"),
        QStringLiteral("Email: usuario@empresa.com.br"),
        QStringLiteral("Company: Companhia do Usuário"),
        QStringLiteral("Question: Questão do Usuário"),
        QString(),
        QStringLiteral("Chat Reference Number: 00001"),
        linha,
    };
    return linhas.join(u'\n');
}

TCaixasLogica::TCaixasLogica(TSessaoCliente& Sessao, TCadastro& Cadastro, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), cadastro_(Cadastro), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível carregar a caixa");
    connect(&cadastro_, &TCadastro::Gravou, this, [this](const TResultado& r) {
        // The request is cleared before the result is examined, so a failed one cannot be
        // completed by a later success. With Nenhum nothing runs, which keeps Salva and Apaga
        // without jobs from having their follow-up done twice.
        const TPedido pedido = pedido_;
        pedido_ = TPedido::Nenhum;
        if (!r.Ok())
            return;
        if (pedido == TPedido::Grava)
            gravou(grupoPedido_);
        else if (pedido == TPedido::Apaga)
            apagou(idPedido_);
    });
}

// The query returns one row per box, with groups repeated or blank; poeGrupos passes them through
// AdicionaGrupo, which filters both out.
void TCaixasLogica::CarregaGruposAsync() {
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<QList<TItemLista>>(
        QStringLiteral("grupos"),
        [sessao] {
            return LeListaDoServidor(*sessao, TSQLCaixas::Def(), QStringLiteral("Grupo"),
                                     QStringLiteral("ID>0 order by Grupo"), {},
                                     QStringLiteral("Não foi possível ler os grupos das caixas"));
        },
        [this](TResultadoDe<QList<TItemLista>> r) {
            if (r.Ok())
                poeGrupos(r.Valor());
            Q_EMIT GruposCarregados(r);
        });
}

// Starting from an empty list removes the groups that no box uses any more.
void TCaixasLogica::poeGrupos(const QList<TItemLista>& Linhas) {
    grupos_.clear();
    for (const TItemLista& l : Linhas)
        AdicionaGrupo(l.Texto);
}

// The comparison respects case but the sorting does not: "Vendas" and "vendas" are both kept, next
// to each other.
void TCaixasLogica::AdicionaGrupo(const QString& Grupo) {
    if (Grupo.trimmed().isEmpty() || grupos_.contains(Grupo))
        return;
    grupos_ << Grupo;
    grupos_.sort(Qt::CaseInsensitive);
}

bool TCaixasLogica::Insere() {
    // The core creates the row first; when it refuses, no default is written.
    if (!cadastro_.Insere())
        return false;
    cadastro_.SetaValor(QStringLiteral("TipoDistribuicao"), QStringLiteral("tdNenhuma"));
    cadastro_.SetaValor(QStringLiteral("POP3_SSLTipo"), 0);
    cadastro_.SetaValor(QStringLiteral("SMTP_SSLTipo"), 0);
    cadastro_.SetaValor(QStringLiteral("POP3_DeixaCopiaEmailServidor"), true);
    cadastro_.SetaValor(QStringLiteral("Auditoria_DiasEnvio"), DiasParaTexto({}));
    // Emitted once the defaults are in the row, so that whoever listens reads them already filled
    // in.
    Q_EMIT cadastro_.Carregado();
    return true;
}

bool TCaixasLogica::AplicaPadrao(const QString& Nome) {
    for (const TPadraoCaixa& p : PadroesCaixa()) {
        if (p.Nome != Nome)
            continue;
        // A missing row or a refused edit leaves before any value is touched, so a pattern is not
        // half applied at this point.
        if (!cadastro_.TemLinha() || !cadastro_.Edita())
            return false;
        cadastro_.SetaValor(QStringLiteral("POP3_SSLTipo"), p.POP3_SSLTipo);
        cadastro_.SetaValor(QStringLiteral("POP3_Porta"), p.POP3_Porta);
        cadastro_.SetaValor(QStringLiteral("SMTP_SSLTipo"), p.SMTP_SSLTipo);
        cadastro_.SetaValor(QStringLiteral("SMTP_Porta"), p.SMTP_Porta);
        cadastro_.SetaValor(QStringLiteral("SMTP_RequerAuth"), true);
        cadastro_.SetaValor(QStringLiteral("SMTP_LogonSeguro"), true);
        // The hosts are written even when the pattern has none: "LOCAWEB" sets ports 110 and 587
        // and erases the hosts that were in the row.
        cadastro_.SetaValor(QStringLiteral("POP3_Host"), p.POP3_Host);
        cadastro_.SetaValor(QStringLiteral("SMTP_Host"), p.SMTP_Host);
        Q_EMIT cadastro_.Carregado();
        return true;
    }
    return false;
}

bool TCaixasLogica::SetaDias(const QList<bool>& Dias) {
    return cadastro_.SetaValor(QStringLiteral("Auditoria_DiasEnvio"), DiasParaTexto(Dias));
}

bool TCaixasLogica::Salva() {
    if (!cadastro_.EmEdicao())
        return false;
    // Taken before the save because, with jobs, the follow-up runs later, when the screen may show
    // another row.
    const QString grupo = cadastro_.Valor(QStringLiteral("Grupo")).toString();
    // Os dias sempre com sete caracteres, também numa linha antiga com o texto curto.
    cadastro_.SetaValor(QStringLiteral("Auditoria_DiasEnvio"), DiasParaTexto(Dias()));
    // With jobs, true from the core only means that the save was requested. The request is noted
    // after that call returns, so this counts on Gravou arriving later: during the call it would
    // find Nenhum and skip the follow-up.
    if (cadastro_.Trabalhos()) {
        // O resto quando a gravação voltar (Gravou).
        if (!cadastro_.Salva())
            return false;
        pedido_ = TPedido::Grava;
        grupoPedido_ = grupo;
        return true;
    }
    if (!cadastro_.Salva())
        return false;
    gravou(grupo);
    return true;
}

void TCaixasLogica::gravou(const QString& Grupo) {
    AdicionaGrupo(Grupo);
    // Read after the save, when a box just inserted can already have its ID. Without a positive ID
    // no notice is sent, but the folders are still rebuilt.
    const qint64 id = cadastro_.IDAtual();
    if (id > 0)
        EnviaAtualizaCaixa(sessao_, QStringLiteral("UPD"), id);
    // The hook is optional, and calling an empty std::function would throw.
    if (AtualizaPastasEmails)
        AtualizaPastasEmails();
}

bool TCaixasLogica::Apaga() {
    // The ID is kept before deleting, since afterwards the current row is no longer this box and
    // the "DEL" notice needs its ID.
    const qint64 id = cadastro_.IDAtual();
    if (!cadastro_.Apaga())
        return false;
    // As in Salva, the deletion is only requested here; apagou runs when Gravou reports success.
    if (cadastro_.Trabalhos()) {
        pedido_ = TPedido::Apaga;
        idPedido_ = id;
        return true;
    }
    apagou(id);
    return true;
}

void TCaixasLogica::apagou(qint64 ID) {
    if (ID > 0)
        EnviaAtualizaCaixa(sessao_, QStringLiteral("DEL"), ID);
    if (AtualizaPastasEmails)
        AtualizaPastasEmails();
}

bool TCaixasLogica::Duplica() {
    // A row that was never saved has no positive ID and cannot be duplicated.
    if (!cadastro_.TemLinha() || cadastro_.Valor(QStringLiteral("ID")).toLongLong() <= 0)
        return false;
    // A copy of the row is taken first because Insere replaces the current row with a new one.
    const orm::ResultTable copia = cadastro_.Pacote();
    if (!Insere())
        return false;
    // Campo a campo, menos o ID; a linha nova fica sem gravar.
    for (size_t c = 1; c < copia.columns().size(); ++c)
        cadastro_.SetaValor(copia.columns()[c].name, copia.value(0, int(c)));
    // Insere already emitted this signal with the default values; it is emitted again now that the
    // copied ones have replaced them.
    Q_EMIT cadastro_.Carregado();
    return true;
}

bool TCaixasLogica::EditaAssinaturas() {
    return cadastro_.EditaAssinaturas(EscolheAssinaturas);
}
