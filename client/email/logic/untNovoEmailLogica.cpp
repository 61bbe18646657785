/*
 * Holds one e-mail being written, from opening to sending or discarding, without the window. Abre
 * creates or loads the ticket, draft and client records and builds the text; ConfereRascunho and
 * ConfereEnvio ask and warn the user; GravaRascunho and GravaEnvio then store files and rows and
 * return failures as results. Gemeo makes an independent copy for such work, and AssumeAbertura or
 * AssumeGravacao bring its outcome back. The records are the shared state: a null rascunho_ means
 * no e-mail is open, original_ marks a reopened item, and criouRascunho_ and criouTicket_ tell
 * Descarta what it has to delete.
 */
#include "client/email/logic/untNovoEmailLogica.h"

#include "client/logic/untBaseLogica.h"
#include "client/logic/untTransacaoSessao.h"
#include "common/untAnexos.h"
#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbAssinaturas.h"
#include "model/dbGruposAcesso.h"
#include "model/dbUsuarios.h"
#include "platform/ui/message_box.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

using namespace ui;

namespace {

// The same name is used to read, write and restore a body. Changing it would leave the bodies
// already stored in item folders unread.
const QString kArquivoCorpo = QStringLiteral("email.txt");

// CR, LF e outros controles viram brancos (um assunto nunca quebra um cabeçalho).
QString SemQuebras(const QString& Texto) {
    // Each control character is replaced by one space, so the length stays the same and a CR LF
    // pair leaves two spaces.
    QString r = Texto;
    for (QChar& c : r)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return r;
}

// O corpo de um item (email.txt na pasta dele), linha a linha; vazio sem o arquivo.
QStringList LinhasDoCorpo(const QString& Pasta) {
    // The name is appended directly, so Pasta must already end with a separator.
    if (Pasta.isEmpty() || !QFileInfo(Pasta + kArquivoCorpo).isFile())
        return {};
    return FileToStringList(Pasta + kArquivoCorpo);
}

// Separates a missing body from an empty one, which LinhasDoCorpo returns alike. MontaCorpoEmail
// uses it to decide whether the quotation header appears at all.
bool ExisteCorpo(const QString& Pasta) {
    return !Pasta.isEmpty() && QFileInfo(Pasta + kArquivoCorpo).isFile();
}

// The argument is a day count as the records store it. The result has the form "Em 05 de ... de
// 2031", with the month name from NomeMes.
QString DataPorExtenso(double DiaContado) {
    const QDate d = orm::fromDayCount(DiaContado).date();
    return QStringLiteral("Em %1 de %2 de %3")
        .arg(d.toString(QStringLiteral("dd")), NomeMes(d), d.toString(QStringLiteral("yyyy")));
}

} // namespace

TNovoEmail::TNovoEmail(TSessaoCliente& Sessao) : sessao_(Sessao) {}

TNovoEmail::~TNovoEmail() = default;

// The timestamps this class writes come from here, so setting Relogio fixes all of them, including
// the year and month of the draft's folder.
QDateTime TNovoEmail::Agora() const {
    return Relogio ? Relogio() : QDateTime::currentDateTime();
}

// ---------------------------------------------------------------------------------------------
// Peças do corpo

QString TNovoEmail::ExtraiEmail(const QString& Texto) {
    // Keeps what follows the last "<" and cuts at the first ">" after it: "Loja <Filial <x>" gives
    // "x". Without brackets the text comes back whole and untrimmed, which is why callers trim it
    // and check for an at sign themselves.
    QString a = Texto;
    int i;
    while ((i = a.indexOf(QLatin1Char('<'))) >= 0)
        a.remove(0, i + 1);
    i = a.indexOf(QLatin1Char('>'));
    if (i >= 0)
        a.truncate(i);
    return a;
}

// Cuts at the first space, or at the at sign when there is no space, and capitalises the first
// letter: "cliente novo" gives "Cliente". The result is empty if the name starts with a space, and
// the greeting then goes without a name.
QString TNovoEmail::PrimeiroNomeCliente(const QString& Nome) {
    if (Nome.isEmpty())
        return QString();
    QString r = Nome;
    int i = r.indexOf(QLatin1Char(' '));
    if (i < 0)
        i = r.indexOf(QLatin1Char('@'));
    if (i >= 0)
        r.truncate(i);
    if (!r.isEmpty())
        r[0] = r[0].toUpper();
    return r;
}

// The angle brackets are part of each tag, so neither tag is found inside the other. A user name
// without a space serves as the first name as well.
QString TNovoEmail::TrocaVariaveis(const QString& Texto, const QString& NomeUsuario) {
    const int branco = NomeUsuario.indexOf(QLatin1Char(' '));
    const QString primeiro = branco < 0 ? NomeUsuario : NomeUsuario.left(branco);
    QString r = Texto;
    r.replace(QStringLiteral("<PrimeiroNomeUsuario>"), primeiro);
    r.replace(QStringLiteral("<NomeUsuario>"), NomeUsuario);
    return r;
}

QString TNovoEmail::TextoAssinaturas(const QString& ListaIDs) {
    if (ListaIDs.isEmpty())
        return QString();
    QStringList ids;
    // The list begins with a separator, which mid(1) drops: ".3.8." is split from "3.8.". Pieces
    // that are not positive numbers add just a line break, and breaks left at the ends are trimmed
    // below.
    Split(QLatin1Char('.'), ListaIDs.mid(1), ids);
    QString r;
    for (const QString& id : ids) {
        bool ok = false;
        const qint64 n = id.toLongLong(&ok);
        if (ok && n > 0) {
            // Comparing the ID tells a signature that was found from an empty record, so a deleted
            // signature contributes no text.
            auto a = TSQLAssinaturas::CriaEPopula(n);
            if (a->ID == n)
                r += a->Texto;
        }
        r += QStringLiteral("\r\n");
    }
    // Brancos e quebras nas duas pontas.
    int ini = 0, fim = r.size();
    while (ini < fim && (r[ini].isSpace() || r[ini].category() == QChar::Other_Control))
        ++ini;
    while (fim > ini && (r[fim - 1].isSpace() || r[fim - 1].category() == QChar::Other_Control))
        --fim;
    return r.mid(ini, fim - ini);
}

// ---------------------------------------------------------------------------------------------
// Abertura

namespace {

// Gives the twin a record of its own with the same field values; a null record stays null, since
// null has a meaning in this class.
template <class T> std::unique_ptr<T> CopiaRegistro(const std::unique_ptr<T>& Registro) {
    if (!Registro)
        return nullptr;
    auto c = std::make_unique<T>();
    c->copyFieldsFrom(*Registro);
    return c;
}

// A falha de uma gravação: o motivo da conexão, ou o texto padrão quando a conexão não deu um.
TResultado FalhaGravacao(const QString& Oque) {
    const QString erro = ModuloDados().Dados().lastErrorText();
    return erro.isEmpty() ? TResultado::Falha(Oque + QLatin1Char('.')) : FalhaDoServidor(Oque, erro);
}

} // namespace

// Text, lists and records are duplicated so that work on the twin does not touch this object.
// AoEnviar is not copied, so the twin does not notify the window, and enviando_ is not carried
// over either.
std::shared_ptr<TNovoEmail> TNovoEmail::Gemeo() const {
    auto g = std::make_shared<TNovoEmail>(sessao_);
    g->Relogio = Relogio;
    // The answer is taken now and frozen in the new function, so the twin does not call back into
    // whoever supplied the original one.
    const bool auditoria = EmailEditadoPelaAuditoria && EmailEditadoPelaAuditoria();
    g->EmailEditadoPelaAuditoria = [auditoria] { return auditoria; };
    g->Para = Para;
    g->Cc = Cc;
    g->Cco = Cco;
    g->Assunto = Assunto;
    g->Corpo = Corpo;
    g->LinhaCursor = LinhaCursor;
    g->ColunaCursor = ColunaCursor;
    g->DeVisivel = DeVisivel;
    g->ParaEditavel = ParaEditavel;
    g->CaixasEnvio = CaixasEnvio;
    g->Anexos = Anexos;
    g->caixa_ = CopiaRegistro(caixa_);
    g->ticket_ = CopiaRegistro(ticket_);
    g->rascunho_ = CopiaRegistro(rascunho_);
    g->cliente_ = CopiaRegistro(cliente_);
    g->respondido_ = CopiaRegistro(respondido_);
    g->original_ = CopiaRegistro(original_);
    g->de_ = de_;
    g->criouRascunho_ = criouRascunho_;
    g->criouTicket_ = criouTicket_;
    g->corpoOriginal_ = corpoOriginal_;
    g->enderecoNovoCliente_ = enderecoNovoCliente_;
    g->nomeNovoCliente_ = nomeNovoCliente_;
    return g;
}

// Takes over everything the opening produced. The records and the body are moved, so Aberta has no
// open e-mail afterwards and must not be saved or discarded. Relogio, the callbacks and the
// pending new client stay as they are here.
void TNovoEmail::AssumeAbertura(TNovoEmail& Aberta) {
    Para = Aberta.Para;
    Cc = Aberta.Cc;
    Cco = Aberta.Cco;
    Assunto = Aberta.Assunto;
    Corpo = std::move(Aberta.Corpo);
    LinhaCursor = Aberta.LinhaCursor;
    ColunaCursor = Aberta.ColunaCursor;
    DeVisivel = Aberta.DeVisivel;
    ParaEditavel = Aberta.ParaEditavel;
    CaixasEnvio = Aberta.CaixasEnvio;
    Anexos = Aberta.Anexos;
    caixa_ = std::move(Aberta.caixa_);
    ticket_ = std::move(Aberta.ticket_);
    rascunho_ = std::move(Aberta.rascunho_);
    cliente_ = std::move(Aberta.cliente_);
    respondido_ = std::move(Aberta.respondido_);
    original_ = std::move(Aberta.original_);
    de_ = Aberta.de_;
    criouRascunho_ = Aberta.criouRascunho_;
    criouTicket_ = Aberta.criouTicket_;
    corpoOriginal_ = std::move(Aberta.corpoOriginal_);
}

// Takes back just the records the save may have changed. Para, Assunto and Corpo stay as they are
// in this object, so text edited here during the save is kept.
void TNovoEmail::AssumeGravacao(TNovoEmail& Gravada) {
    ticket_ = std::move(Gravada.ticket_);
    rascunho_ = std::move(Gravada.rascunho_);
    cliente_ = std::move(Gravada.cliente_);
    // Um cliente criado pela gravação não nasce de novo na próxima.
    if (ticket_ && ticket_->ID_Cliente != 0) {
        enderecoNovoCliente_.clear();
        nomeNovoCliente_.clear();
    }
    // Os anexos que ainda são os mesmos passam a apontar para a pasta do item.
    bool mesmos = Anexos.size() == Gravada.Anexos.size();
    // Count, names and order must all match. If an attachment was added or removed meanwhile, this
    // list keeps its own folders and the next save copies from them.
    for (int i = 0; mesmos && i < Anexos.size(); ++i)
        mesmos = Anexos[i].Nome == Gravada.Anexos[i].Nome;
    if (mesmos)
        Anexos = Gravada.Anexos;
}

// Opens the session scope and discards the error text. Abre does not open a scope, so a direct
// caller has to provide it.
bool TNovoEmail::SetaEmail(qint64 RespostaParaEmail, qint64 SaindoDaCaixa) {
    TEscopoSessao escopo(sessao_);
    return Abre(RespostaParaEmail, SaindoDaCaixa).Ok();
}

TResultado TNovoEmail::Abre(qint64 RespostaParaEmail, qint64 SaindoDaCaixa) {
    // Both exits of this method clear the flag again; a new exit must do so too.
    abrindo_ = true;
    CaixasEnvio.clear();
    auto caixas = PegaCaixasUsuario(sessao_);
    // Folders without active SMTP are left out of the sender list. Their default subject is stored
    // along, so picking one of them needs no further query.
    while (caixas->fillOne())
        if (caixas->SMTP_Ativo)
            CaixasEnvio.append(
                {caixas->ID, caixas->Grupo + QStringLiteral(" - ") + caixas->Nome, caixas->AssuntoPadrao});

    if (!PreparaRegistros(RespostaParaEmail)) {
        // The error text is read before the cleanup, whose own requests use the same connection
        // and could replace it.
        const QString erro = ModuloDados().Dados().lastErrorText();
        abrindo_ = false;
        // O que a abertura já criou (o ticket de um e-mail novo, o rascunho) não fica.
        if (rascunho_ || criouTicket_) {
            // Descarta returns at once without a draft. If the failure came after the ticket was
            // inserted but before a draft existed, this blank record lets the cleanup reach
            // ApagaRascunho and delete the ticket.
            if (!rascunho_)
                rascunho_ = std::make_unique<TSQLTicketsItem>();
            // For a reopened item this takes the other path of Descarta and writes original_ back.
            Descarta(false);
        }
        LimpaVariaveis();
        return erro.isEmpty()
                   ? TResultado::Falha(QStringLiteral("Não foi possível abrir o e-mail para edição!"))
                   : FalhaDoServidor(QStringLiteral("Não foi possível abrir o e-mail para edição"), erro);
    }

    // The draft's own folder wins, then the folder the user is leaving; without either, the ticket
    // keeps its own. de_ is copied afterwards because signatures and subject depend on it.
    if (rascunho_->ID_Caixa > 0)
        ticket_->ID_Caixa = rascunho_->ID_Caixa;
    else if (SaindoDaCaixa > 0)
        ticket_->ID_Caixa = static_cast<int>(SaindoDaCaixa);
    de_ = ticket_->ID_Caixa;

    // original_ exists only for a reopened draft or outgoing item, whose text was already loaded.
    // Building the body there would overwrite what the user had written.
    if (!original_)
        MontaCorpoEmail();

    DeVisivel = !EhResposta() && rascunho_->TicketItem_Pai == 0;
    abrindo_ = false;

    if (Para.isEmpty()) {
        ParaEditavel = true;
    } else if (!Para.contains(QLatin1Char('@')) && cliente_->ID > 0) {
        // A recipient stored as a bare name gets the client's first registered address: "Loja"
        // becomes "Loja<address>". With no registered address it stays a name, and ConfereEnvio
        // refuses it.
        auto e = TSQLClientesEmails::CriaEPopula(QStringLiteral("id_cliente=?"), {cliente_->ID});
        if (e->fillOne())
            Para += QStringLiteral("<") + e->Email + QStringLiteral(">");
    }
    return {};
}

// Three cases: 0 starts a new ticket with a draft, an item in the outbox or drafts is reopened,
// and any other item is answered with a new draft on its ticket. On success the ticket, draft,
// answered item, folder and client records all exist, even if some are blank.
bool TNovoEmail::PreparaRegistros(qint64 ID) {
    if (ID == 0) {
        ticket_ = std::make_unique<TSQLTickets>();
        const QDateTime agora = Agora();
        ticket_->Criado_EM = orm::toDayCount(agora);
        ticket_->Atualizado_EM = ticket_->Criado_EM;
        ticket_->Status = tsAberto;
        ticket_->ID_Atendente = static_cast<int>(sessao_.IDUsuario());
        // The ticket is written twice because its protocol is generated from the ID, which is
        // known only after the insert.
        ticket_->ID = ticket_->Insere();
        if (ticket_->ID <= 0)
            return false;
        // Set as soon as the row exists, so a failure in the steps below still leads Abre to
        // remove the ticket.
        criouTicket_ = true;
        ticket_->Protocolo = GeraProtocolo(ticket_->ID, agora.date());
        if (!ticket_->Salva())
            return false;
        // A new message answers nothing. This record carries just the protocol, so code that reads
        // respondido_ finds an object.
        respondido_ = std::make_unique<TSQLTicketsItem>();
        respondido_->SetProtocolo(ticket_->Protocolo);
        if (!CriaRascunho())
            return false;
    } else {
        respondido_ = TSQLTicketsItem::CriaEPopula(ID);
        // A different ID means the item was not found.
        if (respondido_->ID != ID)
            return false;
        if (respondido_->Localizacao == tilSaida || respondido_->Localizacao == tilRascunho) {
            CarregaRascunho();
            if (!rascunho_ || !ticket_ || ticket_->ID <= 0)
                return false;
        } else {
            ticket_ = TSQLTickets::CriaEPopula(respondido_->ID_Ticket);
            if (ticket_->ID <= 0 || ticket_->ID != respondido_->ID_Ticket)
                return false;
            if (!CriaRascunho())
                return false;
        }
    }
    caixa_ =
        ticket_->ID_Caixa > 0 ? TSQLCaixas::CriaEPopula(ticket_->ID_Caixa) : std::make_unique<TSQLCaixas>();
    cliente_ = ticket_->ID_Cliente > 0 ? TSQLClientes::CriaEPopula(ticket_->ID_Cliente)
                                       : std::make_unique<TSQLClientes>();
    // A ticket may point to a client that no longer exists. A blank record replaces it, so later
    // code can read cliente_ without checking for null.
    if (cliente_->ID != ticket_->ID_Cliente)
        cliente_ = std::make_unique<TSQLClientes>();
    return true;
}

// O rascunho nasce com o ticket, o mês da pasta e a marca de lido de quem o criou; esses valores
// não mudam mais (a pasta do item continua a mesma ainda que o mês vire).
bool TNovoEmail::CriaRascunho() {
    const QDateTime agora = Agora();
    rascunho_ = std::make_unique<TSQLTicketsItem>();
    rascunho_->ID_Ticket = static_cast<int>(ticket_->ID);
    rascunho_->SetProtocolo(ticket_->Protocolo);
    rascunho_->SetPath_Ano(agora.date().toString(QStringLiteral("yyyy")));
    rascunho_->SetPath_Mes(NomeMes(agora.date()));
    // Same dotted form that LinhaDoResultado searches for, so the draft appears as read to its
    // creator.
    rascunho_->LidoPor = QStringLiteral(".%1.").arg(sessao_.IDUsuario());
    rascunho_->ID_Atendente = static_cast<int>(sessao_.IDUsuario());
    rascunho_->Criado_Por = tioInterno;
    rascunho_->Definicao = tidRascunho;
    rascunho_->Localizacao = tilRascunho;
    rascunho_->Criado_EM = orm::toDayCount(agora);
    rascunho_->Enviado_EM = rascunho_->Criado_EM;
    rascunho_->ID = rascunho_->Insere(true, false);
    if (rascunho_->ID <= 0)
        return false;
    // Set only after a successful insert, so Descarta deletes a row this object made and not one
    // it reopened.
    criouRascunho_ = true;
    return true;
}

void TNovoEmail::CarregaRascunho() {
    rascunho_ = TSQLTicketsItem::CriaEPopula(respondido_->ID);
    // A second read gives an untouched copy of the row. It must be taken before the change to
    // draft below, because Descarta saves it to put the item back where it was.
    original_ = TSQLTicketsItem::CriaEPopula(respondido_->ID);
    // Until here respondido_ was the reopened item itself. A blank record replaces it, or the item
    // would count as a reply to itself. This comes after the two reads, which still need its ID.
    respondido_ = std::make_unique<TSQLTicketsItem>();

    Assunto = rascunho_->Assunto;
    // O texto do destinatário como foi gravado; o nome do cliente só quando ele falta.
    Para = rascunho_->Para.isEmpty() ? rascunho_->Cliente : rascunho_->Para;
    Cc = rascunho_->CopiaCarbono;
    Cco = rascunho_->CopiaOculta;
    ticket_ = TSQLTickets::CriaEPopula(rascunho_->ID_Ticket);

    const QString pasta = PastaDoItem(*rascunho_);
    Corpo = LinhasDoCorpo(pasta).join(QLatin1Char('\n'));
    // Kept so that closing without saving can restore the file, which GravaRascunho overwrites.
    corpoOriginal_ = Corpo;
    // Attachments listed in the row but not available are logged and left out; the next save
    // writes the list without them.
    for (const TAnexoItem& a : ListaAnexos(pasta, rascunho_->Anexos)) {
        if (a.Disponivel())
            Anexos.append({a.Nome, pasta});
        else
            Loga(QStringLiteral("Anexo ignorado no item %1: %2").arg(rascunho_->ID).arg(a.Nome));
    }

    // Um e-mail da caixa de saída volta a ser rascunho enquanto está aberto.
    if (rascunho_->Localizacao == tilSaida) {
        rascunho_->Localizacao = tilRascunho;
        rascunho_->Definicao = tidRascunho;
        rascunho_->Salva();
    }
}

void TNovoEmail::MontaCorpoEmail() {
    const TSQLUsuarios& u = *sessao_.UsuarioAtivo;
    // Header and footer are chosen separately, each from the first source that has text: user,
    // then access group, then sending folder. A user with just a header can therefore get the
    // folder's footer.
    QString h = TextoAssinaturas(u.AssinaturasCabecalho);
    QString r = TextoAssinaturas(u.AssinaturasRodape);
    if (sessao_.GrupoAcessoAtivo) {
        if (h.isEmpty())
            h = TextoAssinaturas(sessao_.GrupoAcessoAtivo->AssinaturasCabecalho);
        if (r.isEmpty())
            r = TextoAssinaturas(sessao_.GrupoAcessoAtivo->AssinaturasRodape);
    }
    auto caixa = de_ > 0 ? TSQLCaixas::CriaEPopula(de_) : std::make_unique<TSQLCaixas>();
    if (h.isEmpty())
        h = TextoAssinaturas(caixa->AssinaturasCabecalho);
    if (r.isEmpty())
        r = TextoAssinaturas(caixa->AssinaturasRodape);
    h = TrocaVariaveis(h, u.Nome);
    r = TrocaVariaveis(r, u.Nome);

    QStringList linhas;
    if (!h.isEmpty())
        linhas << SeparaLinhas(h) << QString();

    Para = respondido_->Cliente;
    PoeAssuntoConformeCaixa();

    const QString primeiro = PrimeiroNomeCliente(cliente_->Nome);
    linhas << (primeiro.isEmpty() ? QStringLiteral("Olá, ")
                                  : QStringLiteral("Olá ") + primeiro + QStringLiteral(","));
    linhas << QString() << QString();
    if (!r.isEmpty())
        linhas << QString() << SeparaLinhas(r);

    // Quoted lines are kept apart from the rest, so the body can be joined once and the quotation
    // appended to it.
    QStringList citadas;
    if (EhResposta()) {
        const QString pasta = PastaDoItem(*respondido_);
        if (ExisteCorpo(pasta)) {
            linhas << QString() << QStringLiteral("-------- Mensagem Original --------")
                   << DataPorExtenso(respondido_->Enviado_EM) + QStringLiteral(", ") + cliente_->Nome +
                          QStringLiteral(" escreveu:")
                   << QString();
            citadas = LinhasDoCorpo(pasta);
        }
    }
    // The cursor goes to line index 2, so at least three lines must exist.
    while (linhas.size() < 3)
        linhas << QString();
    Corpo = linhas.join(QLatin1Char('\n'));
    // A citação vai direto para o corpo, sem uma cópia por linha: uma mensagem de muitos MB tem
    // centenas de milhares de linhas.
    qsizetype tamanho = Corpo.size();
    // The 3 counts the line break, ">" and space put before each line: a 10-character line takes
    // 13. The total is an upper bound, since lines may still be skipped below.
    for (const QString& l : citadas)
        tamanho += l.size() + 3;
    Corpo.reserve(tamanho);
    for (const QString& l : citadas) {
        // When the folder has this option on, lines that already begin with ">" are dropped, so a
        // reply quotes the last message without the quotations inside it.
        if (caixa->LimpaRespostasDuplas && QStringView(l).trimmed().startsWith(u'>'))
            continue;
        Corpo += u"\n> ";
        Corpo += l;
    }
    LinhaCursor = 2;
    ColunaCursor = 0;
}

void TNovoEmail::PoeAssuntoConformeCaixa() {
    if (EhResposta()) {
        // A reply takes its subject from the answered item and returns here, so the folder's
        // default subject does not apply to it.
        Assunto = SemQuebras(QStringLiteral("Re: ") +
                             TiraPrefixosResposta(TiraProtocolos(respondido_->Assunto)).trimmed());
        return;
    }
    // A caixa da lista "De:" já trouxe o assunto; outra é lida (só na abertura, pela conexão do
    // trabalho que abre: a escolha em "De:" lê a caixa num trabalho próprio, MudaCaixaAsync).
    const auto c = std::find_if(CaixasEnvio.cbegin(), CaixasEnvio.cend(),
                                [this](const TCaixaEnvio& x) { return x.ID == de_; });
    if (c != CaixasEnvio.cend()) {
        PoeAssuntoPadrao(c->AssuntoPadrao);
        return;
    }
    auto caixa = de_ > 0 ? TSQLCaixas::CriaEPopula(de_) : std::make_unique<TSQLCaixas>();
    PoeAssuntoPadrao(caixa->AssuntoPadrao);
}

void TNovoEmail::PoeAssuntoPadrao(const QString& Padrao) {
    Assunto = SemQuebras(Padrao);
}

// A reply gives an empty title, leaving the choice to the caller. Otherwise subject "Pedido" and
// recipient "Loja" give "Pedido (Loja)", and with both empty a fixed text is used.
QString TNovoEmail::TituloAba() const {
    if (EhResposta())
        return QString();
    QString t;
    if (!Assunto.isEmpty())
        t = Assunto + QLatin1Char(' ');
    if (!Para.isEmpty())
        t += QStringLiteral("(") + Para + QStringLiteral(")");
    return t.isEmpty() ? QStringLiteral("Novo Email") : t;
}

// ---------------------------------------------------------------------------------------------
// Destinatário

void TNovoEmail::LiberaPara() {
    // Unlinking the client here changes the record in memory only. On the next save that links
    // clients, LigaCliente searches again by the address then in Para.
    ParaEditavel = true;
    if (ticket_)
        ticket_->ID_Cliente = 0;
}

// False means more than one at sign, after a message to the user. A text with none returns true
// with Endereco empty, so the caller must test both.
bool TNovoEmail::ConferePara(QString& Endereco) {
    Endereco.clear();
    const int arrobas = Para.count(QLatin1Char('@'));
    if (arrobas > 1) {
        Mensagem(QStringLiteral(
                     "Para mais de um e-mail, utilize o campo CC, separando-os com ponto e vírgula (;)!"),
                 QStringLiteral("Informação"), MB_ICONINFORMATION);
        return false;
    }
    if (arrobas == 1)
        Endereco = ExtraiEmail(Para).trimmed();
    return true;
}

// Three outcomes are kept apart: a failure when the query did not run, Achou false when nobody has
// the address, and Achou true with an optional display text.
TResultadoDe<TDonoEndereco> TNovoEmail::ConsultaDono(const QString& Endereco) {
    auto e = std::make_unique<TSQLClientesEmails>();
    auto t =
        ModuloDados().Dados().select(TSQLClientesEmails::Def(), {}, QStringLiteral("email=?"), {Endereco});
    if (!t)
        return FalhaDoServidor(QStringLiteral("Não foi possível procurar o cliente"));
    e->setFillTable(std::move(t));
    TDonoEndereco r;
    if (e->fillOne()) {
        r.Achou = true;
        auto c = TSQLClientes::CriaEPopula(e->ID_Cliente);
        // Para is filled only when the client exists and its name differs from the address;
        // otherwise the user's text stays as typed.
        if (c->ID == e->ID_Cliente && c->Nome != e->Email)
            r.Para = c->Nome + QStringLiteral("<") + e->Email + QStringLiteral(">");
    }
    return r;
}

// False means the user declined to create a client, and the field stays editable. In the other
// cases it is locked, and LiberaPara unlocks it.
bool TNovoEmail::AplicaDono(const TDonoEndereco& Dono) {
    if (Dono.Achou) {
        if (!Dono.Para.isEmpty())
            Para = Dono.Para;
    } else {
        if (Mensagem(QStringLiteral(
                         "Não foi encontrado nenhum cliente com este email. Deseja inserir este Cliente ?"),
                     QStringLiteral("Aviso"), MB_YESNO) != IDYES)
            return false;
        // O cliente só nasce quando o agente salva ou envia (e o endereço é válido).
        const std::optional<QString> nome =
            PedeTexto(QStringLiteral("Novo Cliente"), QStringLiteral("Digite o nome do cliente:"), Para);
        // The address is remembered with the name so that LigaCliente can check they still belong
        // together. If Para is changed later, the typed name is not given to the wrong address.
        enderecoNovoCliente_ = ExtraiEmail(Para).trimmed();
        // A cancelled prompt falls back to the recipient text; an empty answer is stored empty,
        // and LigaCliente then uses Para.
        nomeNovoCliente_ = nome.value_or(Para).trimmed();
    }
    ParaEditavel = false;
    return true;
}

QString TNovoEmail::TextoColado(const QString& AreaTransferencia) {
    return NormalizaEnderecos(AreaTransferencia.trimmed());
}

// ---------------------------------------------------------------------------------------------
// Checagem, rascunho e envio

bool TNovoEmail::ValidaCampos() {
    // The checks do not stop at the first error: each problem shows its own message and the result
    // is false if there was at least one.
    bool ok = true;
    const auto erro = [&ok](const QString& Texto) {
        Mensagem(Texto, QStringLiteral("Erro"), MB_ICONERROR);
        ok = false;
    };
    if (DeVisivel && de_ <= 0)
        erro(QStringLiteral("O campo DE não pode ficar em branco !!"));
    if (Para.isEmpty()) {
        erro(QStringLiteral("O campo PARA não pode ficar em branco !!"));
    } else {
        // The text before the first "<" is removed before counting, so an at sign inside the
        // display name does not count as a second address.
        QString a = NormalizaEnderecos(Para);
        const int i = a.indexOf(QLatin1Char('<'));
        if (i >= 0)
            a.remove(0, i + 1);
        if (a.count(QLatin1Char('@')) > 1)
            erro(QStringLiteral("Não é possível colocar mais de um email no campo PARA (ainda)  !!"));
    }
    if (Assunto.isEmpty())
        erro(QStringLiteral("O campo ASSUNTO não pode ficar em branco !!"));
    return ok;
}

// Liga o ticket sem cliente ao dono do endereço, ou cria o cliente (só com endereço válido).
bool TNovoEmail::LigaCliente() {
    // A linked ticket needs no search. The client is reloaded to have its current name, and the
    // ticket is saved for its update time.
    if (ticket_->ID_Cliente != 0) {
        auto c = TSQLClientes::CriaEPopula(ticket_->ID_Cliente);
        if (c->ID == ticket_->ID_Cliente)
            cliente_ = std::move(c);
        ticket_->Atualizado_EM = orm::toDayCount(Agora());
        return ticket_->Salva();
    }
    const QString a = ExtraiEmail(Para).trimmed();
    // An invalid address is not an error here: the ticket is saved without a client, which lets an
    // incomplete message through this step.
    if (EmailValido(a)) {
        auto e = TSQLClientesEmails::CriaEPopula(QStringLiteral("email=?"), {a});
        if (e->fillOne()) {
            auto c = TSQLClientes::CriaEPopula(e->ID_Cliente);
            // If the address row points to a client that is gone, the ticket stays unlinked and no
            // second client is created for an address already registered.
            if (c->ID == e->ID_Cliente) {
                ticket_->ID_Cliente = e->ID_Cliente;
                cliente_ = std::move(c);
            }
        } else {
            auto c = std::make_unique<TSQLClientes>();
            c->Nome =
                (enderecoNovoCliente_.compare(a, Qt::CaseInsensitive) == 0 && !nomeNovoCliente_.isEmpty())
                    ? nomeNovoCliente_
                    : Para.trimmed();
            c->DataCadastro = orm::toDayCount(Agora().date());
            // Each step needs the ID from the one before: client, then its address, then the
            // association between them, and finally the ticket. A failed insert returns before the
            // ticket is changed.
            c->ID = c->Insere(true, false);
            if (c->ID <= 0)
                return false;
            TSQLClientesEmails novo;
            novo.ID_Cliente = static_cast<int>(c->ID);
            novo.Email = a;
            novo.ID = novo.Insere(true, false);
            if (novo.ID <= 0)
                return false;
            c->Associa(QStringLiteral("Emails"), c->ID, novo.ID);
            ticket_->ID_Cliente = static_cast<int>(c->ID);
            cliente_ = std::move(c);
        }
    }
    ticket_->Atualizado_EM = orm::toDayCount(Agora());
    return ticket_->Salva();
}

// Copia os anexos para a pasta do item. As cópias correm juntas (até quatro): cada uma passa a
// maior parte do tempo esperando o disco confirmar a gravação. Um nome repetido copia suas origens
// em ordem no mesmo trabalho, e fica a última, como numa cópia depois da outra. Depois de um erro
// nenhuma cópia nova começa; o erro sobe quando as que estavam em andamento terminam.
QString TNovoEmail::MontaListaAnexos(const QString& Pasta) {
    struct TCopia {
        QString Destino;
        QStringList Origens;
        std::exception_ptr Erro;
    };
    QStringList nomes;
    std::vector<TCopia> copias;
    for (const TAnexoComposicao& a : Anexos) {
        const QString origem = AddSlash(a.Pasta) + a.Nome;
        const QString destino = Pasta + a.Nome;
        // After a save the attachments already point to the item folder, so source and destination
        // coincide on the next one. Such a file is listed but not copied onto itself.
        if (QFileInfo(origem).absoluteFilePath() != QFileInfo(destino).absoluteFilePath()) {
            // Grouping by destination keeps two tasks from writing the same file. Two sources
            // named "a.pdf" become one entry with two origins, while the name still enters the
            // list twice.
            auto c = std::find_if(copias.begin(), copias.end(),
                                  [&destino](const TCopia& x) { return x.Destino == destino; });
            if (c == copias.end())
                copias.push_back({destino, {origem}, nullptr});
            else
                c->Origens << origem;
        }
        nomes << a.Nome;
    }
    std::atomic<bool> falhou = false;
    const auto copia = [&falhou](TCopia& c) {
        if (falhou)
            return;
        try {
            for (const QString& origem : c.Origens)
                CopiaArquivo(origem, c.Destino, true);
        } catch (...) {
            // The exception is stored and not thrown from the task, so the remaining ones can
            // finish before it goes up.
            c.Erro = std::current_exception();
            falhou = true;
        }
    };
    if (copias.size() == 1) {
        // A single copy runs right here, without the cost of another task.
        copia(copias.front());
    } else if (copias.size() > 1) {
        // As cópias correm lado a lado nas threads dos trabalhos; todas terminam antes de seguir.
        std::vector<TTrabalhos::TAoLado<void>> lado;
        // The tasks hold references to copia and to the elements of copias. The vector must not
        // change from here on, and every task has to be waited for before the method is left.
        lado.reserve(copias.size());
        for (TCopia& c : copias)
            lado.push_back(TTrabalhos::AoLado([&copia, &c] { copia(c); }));
        for (auto& l : lado)
            l.Valor();
    }
    // With several failures, the first in list order is the one reported.
    for (const TCopia& c : copias)
        if (c.Erro)
            std::rethrow_exception(c.Erro);
    return nomes.join(QStringLiteral("\r\n"));
}

// The part of a save that may show messages. It comes before GravaRascunho, which reports by its
// result, and with Valida false an incomplete draft is accepted.
bool TNovoEmail::ConfereRascunho(bool Valida) {
    if (!rascunho_ || !ticket_)
        return false;
    if (Valida && !ValidaCampos())
        return false;
    Assunto = SemQuebras(Assunto);
    return true;
}

// Salva false prepares the record and files but leaves the row unsent, because GravaEnvio puts it
// in its batch. LigaCli true may create the client; with false, the client record is just reloaded
// if it no longer matches the ticket.
TResultado TNovoEmail::GravaRascunho(bool Salva, bool LigaCli) {
    if (!rascunho_ || !ticket_)
        return TResultado::Falha(QStringLiteral("O e-mail não está aberto."));
    if (LigaCli) {
        if (!LigaCliente())
            return FalhaGravacao(QStringLiteral("Não foi possível gravar o cliente do e-mail"));
    } else if (ticket_->ID_Cliente != 0 && (!cliente_ || cliente_->ID != ticket_->ID_Cliente)) {
        auto c = TSQLClientes::CriaEPopula(ticket_->ID_Cliente);
        if (c->ID == ticket_->ID_Cliente)
            cliente_ = std::move(c);
    }
    if (!cliente_)
        cliente_ = std::make_unique<TSQLClientes>();

    const QDateTime agora = Agora();
    TSQLTicketsItem& d = *rascunho_;
    d.Para = Para;
    // Without a client name the recipient text is stored, so the item still has something to show
    // in the client column.
    d.Cliente = cliente_->Nome.isEmpty() ? Para : cliente_->Nome;
    d.ID_Cliente = static_cast<int>(cliente_->ID);
    d.CopiaCarbono = Cc;
    d.CopiaOculta = Cco;
    d.ID_Caixa = ticket_->ID_Caixa;
    const bool auditoria = EmailEditadoPelaAuditoria && EmailEditadoPelaAuditoria();
    // When audit is editing, an attendant already set is kept; in other cases the item passes to
    // the current user.
    if (!(d.ID_Atendente > 0 && auditoria))
        d.ID_Atendente = static_cast<int>(sessao_.IDUsuario());
    d.Definicao = tidRascunho;
    d.Localizacao = tilRascunho;
    // Counts the UTF-16 units of the body, not file bytes, and leaves attachments out.
    d.Tamanho = Corpo.size();
    d.ID_Ticket = static_cast<int>(ticket_->ID);
    // The dates move with each save, but the folder's year and month were fixed in CriaRascunho
    // and are not touched here.
    d.Criado_EM = orm::toDayCount(agora);
    d.Enviado_EM = d.Criado_EM;
    d.Criado_Por = tioInterno;
    Assunto = SemQuebras(Assunto);
    d.Assunto = Assunto;
    d.Prioridade = respondido_ ? respondido_->Prioridade : tipNormal;
    // Messages from an audited user are stored as pending approval; those of other users are
    // released at once.
    if (sessao_.UsuarioAtivo->Auditoria == uaEhAuditado) {
        d.Status = tisAuditado;
        d.SituacaoAuditoria = tisaPendente;
    } else {
        d.Status = tisNormal;
        d.SituacaoAuditoria = tisaLiberado;
    }
    try {
        // Files go before the row, so a failed copy returns without a row that lists missing
        // attachments. The folders in Anexos are changed last, when all copies and the body are
        // written, so a failure leaves the original sources in place for another attempt.
        const QString pasta = MontaDestino(d);
        d.Anexos = MontaListaAnexos(pasta);
        StringToFile(pasta + kArquivoCorpo, Corpo);
        // As linhas passam a apontar para a pasta do item.
        for (TAnexoComposicao& a : Anexos)
            a.Pasta = pasta;
    } catch (const std::exception& e) {
        return TResultado::Falha(QStringLiteral("Não foi possível gravar os arquivos do e-mail: ") +
                                 QString::fromUtf8(e.what()));
    }
    if (Salva && !d.Salva())
        return FalhaGravacao(QStringLiteral("Não foi possível salvar o rascunho"));
    return {};
}

bool TNovoEmail::ConfereEnvio() {
    if (!rascunho_)
        return false;
    if (!ValidaCampos())
        return false;
    // ValidaCampos accepts a name without an address, which is enough for a draft but not for
    // sending. ConferePara is called for its own message about multiple recipients.
    if (!ExtraiEmail(Para).contains(QLatin1Char('@'))) {
        QString endereco;
        ConferePara(endereco);
        Mensagem(QStringLiteral("O campo Para não contem um email válido !!"), QStringLiteral("Erro"),
                 MB_ICONERROR);
        return false;
    }
    if (Mensagem(QStringLiteral("Confirma o envio deste email ?"), QStringLiteral("Atenção"),
                 MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    Assunto = SemQuebras(Assunto);
    return true;
}

bool TNovoEmail::EnviaEmail(bool FecharCaso) {
    // Stops a second send from starting while the first is still asking or saving. The local
    // struct below clears the flag on every way out, including an exception.
    if (enviando_ || !rascunho_)
        return false;
    enviando_ = true;
    struct Libera {
        bool& b;
        ~Libera() { b = false; }
    } libera{enviando_};

    if (!ConfereEnvio())
        return false;
    // Both values are read while the records exist, since AposEnvio clears them and still needs
    // the values for its notices.
    const qint64 idRespondido = IDRespondido();
    const int caixaRespondido = CaixaRespondido();
    TResultado r;
    {
        TEscopoSessao escopo(sessao_);
        r = GravaEnvio(FecharCaso);
    }
    if (!MostraResultado(r))
        return false;
    AposEnvio(idRespondido, caixaRespondido, FecharCaso);
    return true;
}

TResultado TNovoEmail::GravaEnvio(bool FecharCaso) {
    if (!rascunho_ || !ticket_)
        return TResultado::Falha(QStringLiteral("O e-mail não está aberto."));
    // Writes the files and fills the record as a draft without saving it. The outgoing state is
    // set afterwards, because GravaRascunho would set it back to draft.
    const TResultado rascunho = GravaRascunho(false, true);
    if (!rascunho.Ok())
        return rascunho;

    const qint64 idRespondido = IDRespondido();
    TSQLTicketsItem& d = *rascunho_;
    d.Definicao = tidNormal;
    d.Localizacao = tilSaida;
    // Um item reaberto da caixa de saída continua resposta do mesmo item.
    if (!original_)
        d.TicketItem_Pai = static_cast<int>(idRespondido);

    // Tudo num lote (uma requisição, uma transação do servidor): a linha, a ligação com o ticket,
    // o item respondido e o histórico com a sua ligação. As leituras vêm antes.
    TLoteHistorico lote;
    lote.Lote.update(d);
    // An empty result means the count failed, while 0 means the link is missing. Only 0 adds the
    // link, so sending a reopened item does not link it twice.
    const auto ligado = ModuloDados().Dados().count(
        TSQLTicketsItemPivot::Def(), QStringLiteral("Source=? and Dest=?"), {ticket_->ID, d.ID});
    if (!ligado) {
        // On each failure from here on the record returns to draft in memory, matching a message
        // that was not sent and can be tried again.
        d.Definicao = tidRascunho;
        d.Localizacao = tilRascunho;
        return FalhaDoServidor(QStringLiteral("Não foi possível enviar o e-mail"));
    }
    if (*ligado == 0)
        ticket_->AssociaNoLote(lote.Lote, QStringLiteral("Itens"), ticket_->ID, d.ID);
    if (idRespondido > 0) {
        // Só a pasta do item respondido muda (o resto da linha fica como o servidor tem); um item
        // que não existe mais fica de fora.
        const auto existe = FecharCaso ? ModuloDados().Dados().count(TSQLTicketsItem::Def(),
                                                                     QStringLiteral("ID=?"), {idRespondido})
                                       : std::optional<qint64>(0);
        if (!existe) {
            d.Definicao = tidRascunho;
            d.Localizacao = tilRascunho;
            return FalhaDoServidor(QStringLiteral("Não foi possível enviar o e-mail"));
        }
        if (FecharCaso && *existe > 0) {
            // A fresh record with only the ID and the new place is used, and the update names that
            // one field. The other fields of the answered item are not sent.
            TSQLTicketsItem respondido;
            respondido.ID = idRespondido;
            respondido.Localizacao = tilArquivo;
            lote.Lote.update(respondido, {QStringLiteral("Localizacao")});
        }
        TSQLTicketsHistorico h;
        // The history entry exists only for replies, and its type records whether the case was
        // closed with the answer.
        MontaHistorico(h, static_cast<int>(ticket_->ID), static_cast<int>(idRespondido),
                       FecharCaso ? thtFechouComResposta : thtEnviouResposta, QString(), 0, 0, 0, 0);
        h.ID_Usuario = static_cast<int>(sessao_.IDUsuario());
        lote.AdicionaHistorico(h);
    }
    orm::Rest& dados = ModuloDados().Dados();
    // The single request is what sends the message: before it, the outgoing state exists only in
    // memory, and if it fails the state is undone.
    if (!dados.sendBatch(lote.Completo(), nullptr)) {
        const QString erro = dados.lastErrorText();
        d.Definicao = tidRascunho;
        d.Localizacao = tilRascunho;
        return FalhaDoServidor(QStringLiteral("Não foi possível enviar o e-mail"), erro);
    }
    return {};
}

void TNovoEmail::AposEnvio(qint64 IDRespondido, int CaixaRespondido, bool FecharCaso) {
    if (FecharCaso && IDRespondido > 0)
        EnviaMensagemInterna(QStringLiteral("RESPONDEU_EMAIL"), QString::number(IDRespondido),
                             CaixaRespondido, sessao_.IDUsuario(), 0);
    // The records are cleared before the callback, so code called by AoEnviar finds no open e-mail
    // here. The arguments were passed by value and remain valid.
    LimpaVariaveis();
    if (AoEnviar)
        AoEnviar(IDRespondido, FecharCaso);
}

// ---------------------------------------------------------------------------------------------
// Descarte

void TNovoEmail::Fecha(bool GuardarRascunho) {
    if (!rascunho_)
        return;
    TEscopoSessao escopo(sessao_);
    // A failure is only logged, and the records are cleared in any case. A caller that must show
    // the error or keep the e-mail open has to use Descarta.
    const TResultado r = Descarta(GuardarRascunho);
    if (!r.Ok())
        Loga(r.Erro());
    LimpaVariaveis();
}

TResultado TNovoEmail::Descarta(bool GuardarRascunho) {
    if (!rascunho_)
        return {};
    if (GuardarRascunho)
        return GravaRascunho(true, false);
    // Rows made by this object are deleted; a reopened item is instead restored from original_.
    // Keeping the draft takes precedence over both.
    if (criouRascunho_ || criouTicket_)
        return ApagaRascunho() ? TResultado()
                               : FalhaGravacao(QStringLiteral("Não foi possível apagar o rascunho"));
    if (original_) {
        // Reaberto: volta como estava (linha e corpo).
        try {
            // A body that cannot be restored is logged, and the row is still put back below, so
            // the item does not stay behind as a draft.
            const QString pasta = PastaDoItem(*original_);
            if (!pasta.isEmpty())
                StringToFile(pasta + kArquivoCorpo, corpoOriginal_);
        } catch (const std::exception& e) {
            Loga(QStringLiteral("Corpo do item %1 não restaurado: %2").arg(original_->ID).arg(e.what()));
        }
        if (!original_->Salva())
            return FalhaGravacao(QStringLiteral("Não foi possível devolver o e-mail à caixa de saída"));
    }
    return {};
}

// O rascunho e, quando esta aba o criou e ele ficou sem outro item, o ticket: um lote só.
bool TNovoEmail::ApagaRascunho() {
    const qint64 id = rascunho_->ID;
    orm::Rest& dados = ModuloDados().Dados();
    orm::Batch lote;
    if (id > 0)
        lote.remove(TSQLTicketsItem::Def(), id);
    if (criouTicket_ && ticket_ && ticket_->ID > 0) {
        // The ticket is removed only if no other item uses it. If the count itself fails, nothing
        // is deleted, since an unknown answer must not count as zero.
        const auto outros =
            dados.count(TSQLTicketsItem::Def(), QStringLiteral("ID_Ticket=? and ID<>?"), {ticket_->ID, id});
        if (!outros)
            return false;
        if (*outros == 0)
            lote.remove(TSQLTickets::Def(), ticket_->ID);
    }
    if (!lote.empty() && !dados.sendBatch(lote, nullptr))
        return false;
    // Files go only after the server accepted the deletion; in the reverse order, a failed request
    // would leave a row without its files. The folder for errors is excluded, as it does not
    // belong to this item alone.
    const QString pasta = id > 0 ? PastaDoItem(*rascunho_) : QString();
    if (!pasta.isEmpty() && !EhPastaDeErros(pasta))
        ApagaPasta(pasta);
    return true;
}

// Clears the records but not Para, Assunto, Corpo or Anexos. From here on EnviaEmail, Fecha and
// ConfereRascunho stop at their check for a missing draft.
void TNovoEmail::LimpaVariaveis() {
    caixa_.reset();
    ticket_.reset();
    respondido_.reset();
    rascunho_.reset();
    cliente_.reset();
    original_.reset();
}

// ---------------------------------------------------------------------------------------------
// Encaminhar, texto e anexos

TResultadoDe<TEncaminhamento> TNovoEmail::LeEncaminhamento(qint64 IDEmail) {
    TSQLTicketsItem item;
    // An item that is not found gives an empty result, and a failure is returned only if the
    // connection reported an error. A missing body file also gives an empty result.
    if (!ModuloDados().Dados().retrieve(item, IDEmail) || item.ID != IDEmail) {
        const QString erro = ModuloDados().Dados().lastErrorText();
        if (!erro.isEmpty())
            return FalhaDoServidor(QStringLiteral("Não foi possível ler o e-mail a encaminhar"), erro);
        return TEncaminhamento{};
    }
    const QString pasta = PastaDoItem(item);
    if (!ExisteCorpo(pasta))
        return TEncaminhamento{};
    QStringList linhas;
    linhas << QString() << QStringLiteral("-------- Encaminhamento do e-mail --------")
           << DataPorExtenso(item.Enviado_EM) + QStringLiteral(" escreveu:") << QString()
           << LinhasDoCorpo(pasta);
    TEncaminhamento e;
    // The leading line break separates the block from the text already in the body, since
    // AplicaEncaminhamento appends it as is.
    e.Texto = QLatin1Char('\n') + linhas.join(QLatin1Char('\n'));
    for (const TAnexoItem& a : ListaAnexos(pasta, item.Anexos)) {
        if (a.Disponivel())
            e.Arquivos << a.Caminho;
        else
            Loga(QStringLiteral("Anexo ignorado ao encaminhar o item %1: %2").arg(IDEmail).arg(a.Nome));
    }
    return e;
}

void TNovoEmail::AplicaEncaminhamento(const TEncaminhamento& E) {
    Corpo += E.Texto;
    AdicionaListaAnexos(E.Arquivos);
}

void TNovoEmail::IncluiTexto(const QString& Texto, int Linha, int Coluna) {
    QStringList linhas = Corpo.split(QLatin1Char('\n'));
    while (linhas.size() <= Linha)
        linhas << QString();
    QString& l = linhas[Linha];
    const int c = qBound(0, Coluna, static_cast<int>(l.size()));
    l = l.left(c) + Texto + l.mid(c);
    Corpo = linhas.join(QLatin1Char('\n'));
}

bool TNovoEmail::AdicionaAnexo(const QString& Arquivo) {
    const QFileInfo fi(Arquivo);
    if (Arquivo.isEmpty() || !fi.isFile())
        return false;
    // The limit is compared in units of 1024 bytes, and zero or less means no limit. With 1024, a
    // file of 1536 such units is refused.
    const int limite = sessao_.ConfigGlobal.TamanhoMaximoParaAnexoSaida;
    if (limite > 0 && fi.size() / 1024.0 > limite) {
        Mensagem(QStringLiteral("O tamanho do arquivo a ser anexado é maior que o tamanho permitido !!"),
                 QStringLiteral("Erro"), MB_ICONERROR);
        return false;
    }
    AdicionaListaAnexos({Arquivo});
    return true;
}

void TNovoEmail::AdicionaListaAnexos(const QStringList& Arquivos) {
    // Only name and folder are recorded. The file is copied by MontaListaAnexos at the next save,
    // so the source has to exist until then.
    for (const QString& arq : Arquivos) {
        const QFileInfo fi(arq);
        Anexos.append({fi.fileName(), AddSlash(fi.absolutePath())});
    }
}
