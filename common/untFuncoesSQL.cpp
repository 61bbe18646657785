/*
 * Turns ids into names, writes ticket history and log rows, and answers small database questions.
 * Name lookups go through in-memory caches guarded by TravaGlobal(), while the callbacks for the
 * current actor, the comment dialog and the full dictionary sit behind a mutex of their own.
 * History flows from MontaHistorico, which fills a record, to RegistraHistorico, which saves it
 * and links it to the ticket; MontaLinhaHistorico renders such a record as a line of text. The
 * Define functions have to run before the code that relies on their callbacks: until then the
 * actor counts as absent and no comment is asked for.
 */
#include "common/untFuncoesSQL.h"

#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"
#include "model/dbListaNegra.h"
#include "model/dbLogs.h"
#include "model/dbPalavrasDicionario.h"
#include "model/dbUsuarios.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <mutex>
#include <stdexcept>

namespace {

// ---------------------------------------------------------------------------------------------
// O que o programa instala

struct Instalados {
    // Guards the callbacks below. Readers copy one while holding it and call the copy after
    // letting go.
    std::mutex trava;
    std::function<std::optional<TAtor>()> ator;
    TDialogoComentario dialogoComentario;
    std::function<bool(const QString&)> dicionarioCompleto;
};

// A function-local static is built on first use, so the Define functions work even while other
// globals are still being initialised.
Instalados& instalados() {
    static Instalados i;
    return i;
}

// The provider runs from a copy, outside the lock: std::mutex is not recursive, so a provider that
// called DefineProvedorAtor would otherwise deadlock. A missing provider and one that returns
// nothing look the same to the caller.
std::optional<TAtor> Ator() {
    std::function<std::optional<TAtor>()> provedor;
    {
        std::lock_guard trava(instalados().trava);
        provedor = instalados().ator;
    }
    return provedor ? provedor() : std::nullopt;
}

// O log de erros das pastas dos itens (abaixo, no modelo) é gravado por AddLog.
[[maybe_unused]] const bool g_registraLogInstalado = [] {
    DefineRegistraLogErro(&AddLog);
    return true;
}();

// ---------------------------------------------------------------------------------------------
// Caches de nomes (guardados por TravaGlobal())

struct Caches {
    // Entries have no expiry: a name stays as first read until a later load overwrites it or
    // LimpaCachesNomes empties the caches.
    QHash<qint64, QString> usuarios;
    QHash<qint64, QString> caixas;
    // Kept apart from caixas because one box id has two texts, with and without its group.
    QHash<qint64, QString> caixasComGrupo;
};

Caches& caches() {
    static Caches c;
    return c;
}

// O nome em cache, ou o carregado (fora da trava) e guardado quando não vazio.
template <class Carrega>
QString NomeEmCache(QHash<qint64, QString> Caches::*cache, qint64 id, Carrega carrega) {
    {
        // The name is copied out while the lock is held; an iterator used after unlocking could be
        // broken by another thread's insert.
        QMutexLocker trava(&TravaGlobal());
        const auto it = (caches().*cache).constFind(id);
        if (it != (caches().*cache).constEnd())
            return *it;
    }
    // carrega may query the database, so the lock is free meanwhile. Two threads that miss the
    // same id can both load it, and the later insert simply overwrites the earlier. An empty
    // result is not kept, so an id without a name is looked up again on each call.
    const QString nome = carrega();
    if (!nome.isEmpty()) {
        QMutexLocker trava(&TravaGlobal());
        (caches().*cache).insert(id, nome);
    }
    return nome;
}

// Troca cada "%s" do modelo, na ordem, pelo valor (um "%s" dentro de um valor fica como está).
QString FormataS(const QString& modelo, const QStringList& valores) {
    QString r = modelo;
    qsizetype de = 0;
    for (const QString& valor : valores) {
        const qsizetype p = r.indexOf(QStringLiteral("%s"), de);
        if (p < 0)
            break;
        r.replace(p, 2, valor);
        // The search resumes after the inserted value. With "%s designou o Ticket para %s" and the
        // values "a%s" and "Bia", the first goes in at 0, de becomes 3, and the next match is the
        // model's own second mark, not the one inside the name.
        de = p + valor.size();
    }
    return r;
}

QString TextoPadraoHistorico(TTicketHistoricoTipo tipo, const QString& n, int caixaAnterior, int caixaNovo,
                             int usuarioNovo) {
    // Names are looked up just in the cases that print a second user or a box, so the other kinds
    // cost no query. There is no default, which lets the compiler warn when a new enum value is
    // left out.
    switch (tipo) {
    case thtCriou:
        return FormataS(QStringLiteral("%s criou o Ticket"), {n});
    case thtAdicionouComentario:
        return FormataS(QStringLiteral("%s criou um comentário para o Ticket"), {n});
    case thtExcluiuComentario:
        return FormataS(QStringLiteral("%s excluiu um comentário do Ticket"), {n});
    case thtMarcouSPAM:
        return FormataS(QStringLiteral("%s marcou o Ticket como SPAM"), {n});
    case thtDesmarcouSPAM:
        return FormataS(QStringLiteral("%s desmarcou o Ticket com SPAM"), {n});
    case thtMandouLixeira:
        return FormataS(QStringLiteral("%s enviou o Ticket para a lixeira"), {n});
    case thtRestaurouLixeira:
        return FormataS(QStringLiteral("%s restaurou o Ticket da lixeira"), {n});
    case thtDesignouPara:
        return FormataS(QStringLiteral("%s designou o Ticket para %s"), {n, NomeUsuario(usuarioNovo)});
    case thtFechouCaso:
        return FormataS(QStringLiteral("%s fechou o Ticket"), {n});
    case thtFechouComResposta:
        return FormataS(QStringLiteral("%s fechou o caso com uma resposta"), {n});
    case thtEnviouResposta:
        return FormataS(QStringLiteral("%s enviou uma resposta"), {n});
    case thtReabriuCaso:
        return FormataS(QStringLiteral("%s reabriu o Ticket"), {n});
    case thtAlterouCaixa:
        return FormataS(QStringLiteral("%s alterou a caixa do Ticket de %s para %s"),
                        {n, NomeCaixa(caixaAnterior), NomeCaixa(caixaNovo)});
    case thtEnviouAuditoria:
        return FormataS(QStringLiteral("%s enviou email de auditoria"), {n});
    // A rejected e-mail has no default sentence, so its text stays empty unless the caller of
    // MontaHistorico supplies one.
    case thtRejeitouEmail:
        return QString();
    case thtApagouResposta:
        return FormataS(QStringLiteral("%s apagou email da caixa de saída"), {n});
    }
    return QString();
}

} // namespace

// Replaces the previous provider. Passing an empty function uninstalls it, since Ator tests the
// function before calling it.
void DefineProvedorAtor(std::function<std::optional<TAtor>()> Provedor) {
    std::lock_guard trava(instalados().trava);
    instalados().ator = std::move(Provedor);
}

void DefineDialogoComentario(TDialogoComentario Dialogo) {
    std::lock_guard trava(instalados().trava);
    instalados().dialogoComentario = std::move(Dialogo);
}

void DefineDicionarioCompleto(std::function<bool(const QString&)> Existe) {
    std::lock_guard trava(instalados().trava);
    instalados().dicionarioCompleto = std::move(Existe);
}

// ---------------------------------------------------------------------------------------------
// Nomes

QString NomeUsuario(qint64 ID) {
    // When no row matches, the lambda gives an empty string, which NomeEmCache hands back without
    // storing.
    return NomeEmCache(&Caches::usuarios, ID, [ID] {
        auto u = TSQLUsuarios::CriaEPopula(QStringLiteral("id=?"), {ID}, QStringLiteral("Nome"));
        return u->fillOne() ? u->Nome : QString();
    });
}

QString NomeCaixa(qint64 ID) {
    return NomeEmCache(&Caches::caixas, ID, [ID] {
        auto c = TSQLCaixas::CriaEPopula(QStringLiteral("id=?"), {ID}, QStringLiteral("Nome"));
        return c->fillOne() ? c->Nome : QString();
    });
}

QString NomeCaixaComGrupo(qint64 ID) {
    return NomeEmCache(&Caches::caixasComGrupo, ID, [ID] {
        auto c = TSQLCaixas::CriaEPopula(QStringLiteral("id=?"), {ID}, QStringLiteral("Nome,Grupo"));
        return c->fillOne() ? c->NomeComGrupo() : QString();
    });
}

namespace {

// Os IDs (> 0, sem repetir) que o cache ainda não tem.
QVariantList Faltantes(QHash<qint64, QString> Caches::*cache, const QList<qint64>& IDs) {
    QVariantList r;
    // Catches repeats that the cache cannot, since nothing has been loaded yet: {7, 0, 7, 9} with
    // 9 already cached gives {7}.
    QSet<qint64> vistos;
    QMutexLocker trava(&TravaGlobal());
    for (qint64 id : IDs)
        if (id > 0 && !(caches().*cache).contains(id) && !vistos.contains(id)) {
            vistos.insert(id);
            r << id;
        }
    return r;
}

// Roda Le para cada bloco dos IDs ("ID in (?,...)" com até 500 valores).
template <class Le> void PorBlocos(const QVariantList& IDs, Le le) {
    // 1200 ids give blocks of 500, 500 and 200. An empty list never enters the loop, so an "ID in
    // ()" without values is never built.
    for (qsizetype i = 0; i < IDs.size(); i += 500) {
        const QVariantList bloco = IDs.mid(i, 500);
        le(QStringLiteral("ID in (%1)").arg(Marcadores(int(bloco.size()))), bloco);
    }
}

} // namespace

// Marcadores(3) gives "?,?,?". The number of marks must equal the number of values bound with
// them; zero gives an empty string.
QString Marcadores(int n) {
    QString s;
    s.reserve(n * 2);
    for (int i = 0; i < n; ++i) {
        if (i)
            s += QLatin1Char(',');
        s += QLatin1Char('?');
    }
    return s;
}

// Fills the caches in bulk, so that a list of tickets does not cost one query per name. Ids
// without a row and empty names stay out and are queried again when asked for singly.
void CarregaNomes(const QList<qint64>& Usuarios, const QList<qint64>& Caixas) {
    PorBlocos(Faltantes(&Caches::usuarios, Usuarios), [](const QString& Where, const QVariantList& IDs) {
        auto u = TSQLUsuarios::CriaEPopula(Where, IDs, QStringLiteral("ID,Nome"));
        while (u->fillOne())
            if (!u->Nome.isEmpty()) {
                // Locked row by row, so other threads can use TravaGlobal() while fillOne fetches
                // the next one.
                QMutexLocker trava(&TravaGlobal());
                caches().usuarios.insert(u->ID, u->Nome);
            }
    });
    // Whether a box is missing is judged by caixasComGrupo alone, although both box caches are
    // filled. A box with just its plain name cached is loaded again; one with just its grouped
    // name cached is skipped, and NomeCaixa then loads it by itself.
    PorBlocos(Faltantes(&Caches::caixasComGrupo, Caixas), [](const QString& Where, const QVariantList& IDs) {
        auto c = TSQLCaixas::CriaEPopula(Where, IDs, QStringLiteral("ID,Nome,Grupo"));
        while (c->fillOne()) {
            QMutexLocker trava(&TravaGlobal());
            if (!c->Nome.isEmpty())
                caches().caixas.insert(c->ID, c->Nome);
            const QString comGrupo = c->NomeComGrupo();
            if (!comGrupo.isEmpty())
                caches().caixasComGrupo.insert(c->ID, comGrupo);
        }
    });
}

// Goes from the ticket to its client in two loads; the caller owns the returned record.
std::unique_ptr<TSQLClientes> ClienteDoTicket(qint64 ID_Ticket) {
    auto ticket = TSQLTickets::CriaEPopula(ID_Ticket);
    return TSQLClientes::CriaEPopula(ticket->ID_Cliente);
}

// Its address is handed to DefineRegistraLogErro, so the signature has to keep fitting that hook.
// The second parameter has no effect on the row.
void AddLog(const QString& Texto, const QString&) {
    TSQLLogs log;
    log.Texto = Texto;
    log.DataHora = orm::nowDayCount();
    log.Tipo = tlErro;
    log.Insere(true, false);
}

// ---------------------------------------------------------------------------------------------
// Histórico

QString TextoHistoricoDoAutor(TTicketHistoricoTipo Tipo, const QString& Autor) {
    // Zeros stand for the boxes and the new user, so this suits the kinds whose sentence names the
    // author alone.
    return TextoPadraoHistorico(Tipo, Autor, 0, 0, 0);
}

// Fills the record in memory only; saving is up to the caller, as RegistraHistorico does with
// Insere.
void MontaHistorico(TSQLTicketsHistorico& historico, int ID_Ticket, int ID_TicketItem,
                    TTicketHistoricoTipo Tipo, const QString& Texto, int CaixaAnterior, int CaixaNovo,
                    int UsuarioAnterior, int UsuarioNovo) {
    const std::optional<TAtor> ator = Ator();
    historico.ID_Ticket = ID_Ticket;
    historico.ID_TicketItem = ID_TicketItem;
    // 0 marks an entry without an actor. MontaLinhaHistorico shows it as "(SISTEMA)", while the
    // default text below says "(AUTOMÁTICO)".
    historico.ID_Usuario = ator ? ator->ID : 0;
    historico.Tipo = Tipo;
    historico.CaixaAnterior = CaixaAnterior;
    historico.CaixaNovo = CaixaNovo;
    historico.UsuarioAnterior = UsuarioAnterior;
    historico.UsuarioNovo = UsuarioNovo;
    // The caller's text wins. A default sentence is stored with the names as they are now, so
    // renaming a user or box later does not change it.
    historico.Texto = !Texto.isEmpty()
                          ? Texto
                          : TextoPadraoHistorico(Tipo, ator ? ator->Nome : QStringLiteral("(AUTOMÁTICO)"),
                                                 CaixaAnterior, CaixaNovo, UsuarioNovo);
    historico.Criado_EM = orm::nowDayCount();
}

qint64 RegistraHistorico(int ID_Ticket, int ID_TicketItem, TTicketHistoricoTipo Tipo, const QString& Texto,
                         int CaixaAnterior, int CaixaNovo, int UsuarioAnterior, int UsuarioNovo, bool) {
    TSQLTicketsHistorico historico;
    MontaHistorico(historico, ID_Ticket, ID_TicketItem, Tipo, Texto, CaixaAnterior, CaixaNovo,
                   UsuarioAnterior, UsuarioNovo);
    // Uma única gravação com todos os valores: a linha nunca existe vazia.
    const qint64 id = historico.Insere(true, false);

    if (ID_Ticket > 0) {
        // The link needs the id that Insere returned, so it comes second. An object with just its
        // ID set is enough here, without loading the ticket. For an ID_Ticket of 0 or less the
        // history row is saved unlinked.
        TSQLTickets ticket;
        ticket.ID = ID_Ticket;
        ticket.Associa(QStringLiteral("Historico"), ID_Ticket, id);
    }
    return id;
}

qint64 RegistraHistoricoSemAtualizar(int ID_Ticket, int ID_TicketItem, TTicketHistoricoTipo Tipo,
                                     const QString& Texto, int CaixaAnterior, int CaixaNovo,
                                     int UsuarioAnterior, int UsuarioNovo) {
    return RegistraHistorico(ID_Ticket, ID_TicketItem, Tipo, Texto, CaixaAnterior, CaixaNovo, UsuarioAnterior,
                             UsuarioNovo, true);
}

// Queues a history entry in HistoricoEmailsPendentes() instead of saving it. The arguments are
// kept as given: neither the actor, the time nor a default text is filled in here.
void AdicionaHistoricoEmails(int ID_Ticket, int ID_TicketItem, TTicketHistoricoTipo Tipo,
                             const QString& Texto, int CaixaAnterior, int CaixaNovo, int UsuarioAnterior,
                             int UsuarioNovo) {
    THistoricoEmails entrada;
    entrada.ID_Ticket = ID_Ticket;
    entrada.ID_TicketItem = ID_TicketItem;
    entrada.Tipo = Tipo;
    entrada.Texto = Texto;
    entrada.CaixaAnterior = CaixaAnterior;
    entrada.CaixaNovo = CaixaNovo;
    entrada.UsuarioAnterior = UsuarioAnterior;
    entrada.UsuarioNovo = UsuarioNovo;

    QMutexLocker trava(&TravaGlobal());
    QMap<int, THistoricoEmails>& pendentes = HistoricoEmailsPendentes();
    // One pending entry per ticket item. A second one throws and leaves the first in place, and
    // the locker frees the mutex as the exception leaves; callers that use 0 as item id collide in
    // the same way.
    if (pendentes.contains(ID_TicketItem))
        throw std::runtime_error("Duplicates not allowed");
    pendentes.insert(ID_TicketItem, entrada);
}

// Builds the line from the kind, the date and the ids, not from Historico.Texto, so a custom text
// does not appear in it. Names come through the caches and may be newer than those in the saved
// text.
QString MontaLinhaHistorico(const TSQLTicketsHistorico& Historico) {
    const QString d = fDataHora(Historico.Criado_EM, QStringLiteral("dd/mm/yyyy hh:nn"));
    const QString a =
        Historico.ID_Usuario > 0 ? NomeUsuario(Historico.ID_Usuario) : QStringLiteral("(SISTEMA)");
    switch (Historico.Tipo) {
    case thtCriou:
        return a + QStringLiteral(" - Criou Ticket em ") + d;
    case thtAdicionouComentario:
        return a + QStringLiteral(" - Adicionou um comentário em ") + d;
    case thtExcluiuComentario:
        return a + QStringLiteral(" - Excluiu um comentário em ") + d;
    case thtMarcouSPAM:
        return a + QStringLiteral(" - Marcou o Ticket como SPAM em ") + d;
    case thtDesmarcouSPAM:
        return a + QStringLiteral(" - Desmarcou o Ticket como SPAM em ") + d;
    case thtMandouLixeira:
        return a + QStringLiteral(" - Enviou o Ticket para Lixeria em ") + d;
    case thtRestaurouLixeira:
        return a + QStringLiteral(" - Restaurou o Ticket da Lixeira em ") + d;
    case thtDesignouPara: {
        QString anterior;
        // An assignment without a previous user carries 0 and leaves out the "de ..." part.
        if (Historico.UsuarioAnterior > 0)
            anterior = QStringLiteral("de ") + NomeUsuario(Historico.UsuarioAnterior) + u' ';
        return a + QStringLiteral(" - Designou o Ticket ") + anterior + QStringLiteral(" para ") +
               NomeUsuario(Historico.UsuarioNovo) + QStringLiteral(" em ") + d;
    }
    case thtFechouCaso:
        return a + QStringLiteral(" - Fechou o Ticket em ") + d;
    case thtFechouComResposta:
        return a + QStringLiteral(" - Respondeu e Fechou o Ticket em ") + d;
    case thtEnviouResposta:
        return a + QStringLiteral(" - Respondeu o Ticket em ") + d;
    case thtReabriuCaso:
        return a + QStringLiteral(" - Re-abriu o Ticket em ") + d;
    case thtAlterouCaixa:
        return a + QStringLiteral(" - Designou o Ticket da caixa ") + NomeCaixa(Historico.CaixaAnterior) +
               QStringLiteral(" para a caixa ") + NomeCaixa(Historico.CaixaNovo) + QStringLiteral(" em ") + d;
    case thtRejeitouEmail:
        return a + QStringLiteral(" - Rejeitou o e-mail em ") + d;
    // These kinds produce no line, so callers have to expect an empty string.
    case thtEnviouAuditoria:
    case thtApagouResposta:
        return QString();
    }
    return QString();
}

// ---------------------------------------------------------------------------------------------
// Lista negra, comentários e dicionário

void TiraDaListaNegra(const QString& Endereco) {
    if (Endereco.isEmpty())
        return;
    QString endereco = Endereco;
    // Reduces "Ana <endereco>" to "endereco": first all up to "<" goes, then all from ">" on. Text
    // without these marks is used whole.
    const qsizetype menor = endereco.indexOf(u'<');
    if (menor >= 0)
        endereco.remove(0, menor + 1);
    const qsizetype maior = endereco.indexOf(u'>');
    if (maior >= 0)
        endereco.truncate(maior);

    auto lista = TSQLListaNegra::CriaEPopula(QStringLiteral("Email=?"), {endereco}, QStringLiteral("ID"));
    // The ids are collected before the first delete because the same object both walks the result
    // and runs Apaga; deleting inside the loop would mix the two.
    std::vector<qint64> ids;
    while (lista->fillOne())
        ids.push_back(lista->ID);
    for (const qint64 id : ids)
        lista->Apaga(id);
}

std::optional<QString> PerguntaComentario(qint64 ID_TicketItem, TTicketHistoricoTipo Tipo) {
    TDialogoComentario dialogo;
    {
        std::lock_guard trava(instalados().trava);
        dialogo = instalados().dialogoComentario;
    }
    // nullopt stands for "no dialog installed" here, and the dialog itself may return it too, so
    // the caller cannot tell the two apart.
    if (!dialogo)
        return std::nullopt;
    return dialogo(ID_TicketItem, Tipo);
}

bool AdicionaComentario(qint64 ID_TicketItem) {
    TDialogoComentario dialogo;
    {
        std::lock_guard trava(instalados().trava);
        dialogo = instalados().dialogoComentario;
    }
    // Tested before the item is loaded, so that without a dialog no query is made.
    if (!dialogo)
        return false;
    auto item = TSQLTicketsItem::CriaEPopula(ID_TicketItem);
    // An ID of 0 means the item was not found; the user is then not asked for a comment that has
    // no ticket to belong to.
    if (item->ID == 0)
        return false;
    const std::optional<QString> comentario = dialogo(ID_TicketItem, thtAdicionouComentario);
    // A cancelled dialog and an empty comment both end here with nothing saved. An empty text must
    // not go on, because MontaHistorico would replace it with the default sentence.
    if (!comentario || comentario->isEmpty())
        return false;
    RegistraHistorico(item->ID_Ticket, static_cast<int>(ID_TicketItem), thtAdicionouComentario, *comentario,
                      0, 0, 0, 0, false);
    return true;
}

void AdicionaPalavraDicionario(const QString& Palavra) {
    // Words are compared and stored in lower case under Brazilian Portuguese rules, so "Ação" and
    // "AÇÃO" both become "ação" and count as one word.
    const QString w = QLocale(QLocale::Portuguese, QLocale::Brazil).toLower(Palavra);
    if (w.isEmpty())
        return;
    auto existente =
        TSQLPalavrasDicionario::CriaEPopula(QStringLiteral("Palavra=?"), {w}, QStringLiteral("ID"));
    // Sem resposta da consulta não se sabe se a palavra já está lá: nada é gravado.
    if (!existente->fillTable() || existente->fillOne())
        return;

    const std::optional<TAtor> ator = Ator();
    TSQLPalavrasDicionario palavra;
    palavra.Palavra = w;
    palavra.UsuarioAdicionou = ator ? ator->ID : 0;
    constexpr int kTelaDicionario = 16;
    // An administrator, or an actor whose AcessaTelas grants acAcessa for this screen, releases
    // the word on adding it and is recorded as the one who did.
    if (ator &&
        (ator->Administrador || AcessosATelaDoTexto(ator->AcessaTelas, kTelaDicionario).contains(acAcessa))) {
        palavra.Liberada = true;
        palavra.UsuarioLiberou = ator->ID;
    }
    // Other words get a second chance through the installed dictionary check. The callback is
    // copied under the lock and called outside it, as in Ator.
    if (!palavra.Liberada) {
        std::function<bool(const QString&)> existe;
        {
            std::lock_guard trava(instalados().trava);
            existe = instalados().dicionarioCompleto;
        }
        if (existe && existe(w)) {
            palavra.Liberada = true;
            // 0 tells a release by the dictionary from one by a person. A word that passes neither
            // test is still inserted, just without being released here.
            palavra.UsuarioLiberou = 0;
        }
    }
    palavra.Insere(true, false);
}

// ---------------------------------------------------------------------------------------------
// Consultas

std::unique_ptr<orm::ResultTable> ExecutaConsulta(const std::vector<const orm::TableDef*>&,
                                                  const QString& SQL) {
    orm::Rest& dados = ModuloDados().Dados();
    std::unique_ptr<orm::ResultTable> resultado = dados.readOnlyQuery(SQL, {});
    // A null result means the query failed and becomes an exception, so a caller that gets a table
    // back need not test it for null. The fixed message steps in when the connection has no error
    // text.
    if (!resultado) {
        const QString erro = dados.lastErrorText();
        throw orm::Error(erro.isEmpty() ? QStringLiteral("A consulta não pôde ser executada") : erro);
    }
    return resultado;
}

// Looks at the client behind the ticket, not at the ticket alone: one normal internal item under
// any ticket of that client makes the answer false.
bool ClienteSemRespostas(qint64 ID_Ticket) {
    auto ticket = TSQLTickets::CriaEPopula(ID_Ticket);
    auto itens = TSQLTicketsItem::CriaEPopula(
        QStringLiteral("ID_Cliente=? and Criado_Por=? and Status=? and Definicao=?"),
        {ticket->ID_Cliente, static_cast<int>(tioInterno), static_cast<int>(tisNormal),
         static_cast<int>(tidNormal)},
        QStringLiteral("ID"));
    // A failed read throws, because treating it as zero rows would report a client as unanswered
    // when nothing is known.
    if (!itens->fillTable())
        throw orm::Error(
            QStringLiteral("ClienteSemRespostas: os itens do cliente %1 não puderam ser lidos: %2")
                .arg(ticket->ID_Cliente)
                .arg(ModuloDados().UltimoErro(rueString)));
    return itens->fillTable()->rowCount() == 0;
}

namespace AjustesTeste {

// Empties all name caches under one lock, so no thread sees them half cleared; the next lookups go
// back to the database.
void LimpaCachesNomes() {
    QMutexLocker trava(&TravaGlobal());
    caches().usuarios.clear();
    caches().caixas.clear();
    caches().caixasComGrupo.clear();
}

} // namespace AjustesTeste

// Gives the bare address in lower case: " Bia < ABC > " is trimmed, cut to " ABC ", trimmed again
// and returned as "abc". Empty input stays empty.
QString EnderecoListaNegra(const QString& Texto) {
    QString a = Texto.trimmed();
    const qsizetype menor = a.indexOf(u'<');
    if (menor >= 0) {
        a.remove(0, menor + 1);
        // A closing mark counts only after an opening one; with "<" but no ">" the rest of the
        // text is kept.
        const qsizetype maior = a.indexOf(u'>');
        if (maior >= 0)
            a.truncate(maior);
        a = a.trimmed();
    }
    // Only A to Z change, by adding 32 ('A' is 65, 'a' is 97), so the result does not depend on a
    // locale and accented letters stay as they are.
    for (QChar& c : a)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return a;
}
