// The compose core against the real server process: the records a reply, a new e-mail, a forward
// and a reopened draft or outbox item work on; the body (signature levels, variables, greeting,
// quote, subject cleaning); the recipient rules; field checks; drafts (autosave, reopen, a month
// change on an injected clock); sending (row changes, history, one send at a time, supervised
// agents); discarding by origin; attachments (size limit, own folder, hostile forwarded lines);
// and the take-over of another agent's e-mail.
#include "cliente_teste.h"

#include "client/email/logic/untNovoEmailLogica.h"
#include "model/dbAssinaturas.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbGruposAcesso.h"
#include "model/dbTickets.h"
#include "platform/ui/message_box.h"
#include "support/composicao_teste.h"
#include "support/fault_proxy.h"

#include <QDir>
#include <QFile>

#include <optional>

#include <gtest/gtest.h>

using namespace ui;

namespace {

// ---------------------------------------------------------------------------------------------
// Pure pieces

struct CasoTexto {
    // Becomes part of the GoogleTest name through NomeCaso, so it must be unique within its suite
    // and hold only letters and digits.
    const char* nome;
    const char* entrada;
    const char* saida;
};
void PrintTo(const CasoTexto& c, std::ostream* os) {
    *os << c.nome;
}
// Shared by both suites below; without it GoogleTest would number the cases instead of naming
// them.
std::string NomeCaso(const ::testing::TestParamInfo<CasoTexto>& i) {
    return i.param.nome;
}

// The two fixtures are empty but must be separate types, since each suite is instantiated with its
// own cases. They derive from the plain test class because these functions need no server.
class ExtraiEmailCasos : public ::testing::TestWithParam<CasoTexto> {};
class PrimeiroNomeCasos : public ::testing::TestWithParam<CasoTexto> {};

} // namespace

TEST_P(ExtraiEmailCasos, AddressOnly) {
    EXPECT_EQ(TNovoEmail::ExtraiEmail(QString::fromUtf8(GetParam().entrada)),
              QString::fromUtf8(GetParam().saida));
}
INSTANTIATE_TEST_SUITE_P(Casos, ExtraiEmailCasos,
                         ::testing::Values(CasoTexto{"NomeEEndereco", "Maria <maria@x.com>", "maria@x.com"},
                                           CasoTexto{"SoEndereco", "maria@x.com", "maria@x.com"},
                                           CasoTexto{"DoisMenor", "a<b<c@x.com>", "c@x.com"},
                                           CasoTexto{"SemFechar", "Maria <maria@x.com", "maria@x.com"}),
                         NomeCaso);

TEST_P(PrimeiroNomeCasos, CapitalisedFirstName) {
    EXPECT_EQ(TNovoEmail::PrimeiroNomeCliente(QString::fromUtf8(GetParam().entrada)),
              QString::fromUtf8(GetParam().saida));
}
INSTANTIATE_TEST_SUITE_P(Casos, PrimeiroNomeCasos,
                         ::testing::Values(CasoTexto{"DuasPalavras", "maria souza", "Maria"},
                                           CasoTexto{"Endereco", "joao@x.com", "Joao"},
                                           CasoTexto{"Uma", "ana", "Ana"}, CasoTexto{"Vazio", "", ""},
                                           CasoTexto{"Acento", "élio", "Élio"}),
                         NomeCaso);

TEST(TrocaVariaveisNovoEmail, FirstWordAndWholeNameCaseSensitive) {
    const QString nome = QStringLiteral("Carla Dias Lima");
    // The variables match by exact case, so "<nomeusuario>" stays in the text as typed.
    EXPECT_EQ(TNovoEmail::TrocaVariaveis(
                  QStringLiteral("<PrimeiroNomeUsuario> / <NomeUsuario> / <nomeusuario>"), nome),
              QStringLiteral("Carla / Carla Dias Lima / <nomeusuario>"));
    // A name of one word has no blank to cut at; the first name is then the whole name.
    EXPECT_EQ(TNovoEmail::TrocaVariaveis(QStringLiteral("<PrimeiroNomeUsuario>"), QStringLiteral("Carla")),
              QStringLiteral("Carla"));
}

TEST(TextoColadoNovoEmail, PastedListIsNormalised) {
    // The blanks and the line break at the ends go, and the comma with the blank after it becomes
    // a bare semicolon, the separator the CC field uses.
    EXPECT_EQ(TNovoEmail::TextoColado(QStringLiteral("  a@x.com, b@y.com\r\n")),
              QStringLiteral("a@x.com;b@y.com"));
}

namespace {

// ---------------------------------------------------------------------------------------------
// Against the server

class NovoEmailTeste : public ClienteTeste {
protected:
    // The order matters: the agent connects to a running server, and Entra needs both the agent
    // and the user's row. The mailbox made last is the default sender of most tests.
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        ASSERT_TRUE(arquivos.isValid());
        agente = NovoAgente(QStringLiteral("PC1"));
        raizArquivos = arquivos.path();
        // The lambda reads raizArquivos through this at each call, so it must not outlive the
        // fixture; TearDown removes it.
        DefineProvedorLocalizacaoArquivos([this] { return raizArquivos; });
        idUsuario = CriaUsuario(QStringLiteral("carla"), QStringLiteral("x"));
        Entra(idUsuario);
        caixa = CriaCaixa(QStringLiteral("Suporte"), QStringLiteral("Assunto da caixa"));
        // Answers are looked up by the exact text of the question, and a question not listed in
        // respostas gets Yes. A test that needs a No has to enter the full text.
        ponte->responde = [this](const QString& t) { return respostas.value(t, IDYES); };
    }
    void TearDown() override {
        // Removed before the base teardown, because the provider holds a pointer to this fixture.
        DefineProvedorLocalizacaoArquivos(nullptr);
        ClienteTeste::TearDown();
    }

    // Loads a fresh copy of the row into the session. A test that changes the user in the database
    // must call it again, or the session keeps the old values.
    void Entra(qint64 id) {
        agente->sessao.UsuarioAtivo = TSQLUsuarios::CriaEPopula(id);
        ASSERT_EQ(agente->sessao.UsuarioAtivo->ID, id);
    }

    // cab and rod are lists of signature ids written with dots around them, as in ".7."; left
    // empty, the mailbox has no signature of its own.
    qint64 CriaCaixa(const QString& nome, const QString& assunto, const QString& cab = {},
                     const QString& rod = {}) {
        TSQLCaixas c;
        c.Nome = nome;
        c.Grupo = QStringLiteral("Atendimento");
        c.Email = QStringLiteral("suporte@vexor.test");
        c.SMTP_Ativo = true;
        c.AssuntoPadrao = assunto;
        c.AssinaturasCabecalho = cab;
        c.AssinaturasRodape = rod;
        return admin->add(c, true, false);
    }
    qint64 Assinatura(const QString& texto) {
        TSQLAssinaturas a;
        a.Descricao = texto.left(10);
        a.Texto = texto;
        return admin->add(a, true, false);
    }
    // The address is a row of its own that points to the customer; without it a lookup by address
    // would not find the name. Returns the customer's id, not the address row's.
    qint64 Cliente(const QString& nome, const QString& email) {
        TSQLClientes c;
        c.Nome = nome;
        const qint64 id = admin->add(c, true, false);
        TSQLClientesEmails e;
        e.ID_Cliente = static_cast<int>(id);
        e.Email = email;
        admin->add(e, true, false);
        return id;
    }
    // A failed query gives -1, so it cannot be mistaken for "no such customer", which is 0.
    qint64 ContaClientes(const QString& email) {
        return admin->count(TSQLClientesEmails::Def(), QStringLiteral("Email=?"), {email}).value_or(-1);
    }

    // A received message of a customer, with its body file (and attachment lines when given).
    qint64 Recebido(const QString& assunto, const QString& corpo, qint64 idCliente, int atendente = 0,
                    const QString& anexos = {}) {
        TSQLTickets t;
        t.ID_Caixa = static_cast<int>(caixa);
        t.ID_Cliente = static_cast<int>(idCliente);
        t.ID_Atendente = atendente;
        t.Protocolo = QStringLiteral("TMP");
        // The protocol is made from the ticket's id, which exists only after the insert; the row
        // goes in with a placeholder and is updated right after.
        const qint64 idTicket = admin->add(t, true, false);
        t.ID = idTicket;
        t.Protocolo = GeraProtocolo(idTicket);
        admin->update(t);
        TSQLTicketsItem i;
        i.ID_Ticket = static_cast<int>(idTicket);
        i.ID_Caixa = static_cast<int>(caixa);
        i.ID_Atendente = atendente;
        i.Cliente = QStringLiteral("maria@cliente.test");
        i.Assunto = assunto;
        i.SetProtocolo(t.Protocolo);
        // Year and month are stored in the item and agree with Enviado_EM below, so the message's
        // folder does not depend on the day the test runs.
        i.SetPath_Ano(QStringLiteral("2026"));
        i.SetPath_Mes(QStringLiteral("Março"));
        i.Enviado_EM = orm::toDayCount(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
        i.Anexos = anexos;
        i.ID = admin->add(i, true, false);
        // The body is not a column of the row: it is the file email.txt in the item's folder, and
        // the reply and forward tests quote it from there.
        StringToFile(MontaDestino(i) + QStringLiteral("email.txt"), corpo);
        return i.ID;
    }
    // The compose core's server work goes by job, as the window asks it (support/composicao_teste.h).
    bool PorTrabalho(const std::function<bool(TTrabalhos&, TNovoEmail::TPronto)>& pede) {
        return composicao::PorTrabalho(agente->sessao, pede);
    }
    // An id of 0 opens a new e-mail from the mailbox saindoDa; any other id is a received message
    // to answer, or a draft or outbox item to reopen.
    std::unique_ptr<TNovoEmail> Abre(qint64 id, qint64 saindoDa = 0) {
        auto e = std::make_unique<TNovoEmail>(agente->sessao);
        // Set before the opening, which already uses the date for the ticket's protocol. It reads
        // the fixture's agora at each call, so a test can move the time of a composition that is
        // already open.
        e->Relogio = [this] { return agora; };
        EXPECT_TRUE(composicao::Abre(agente->sessao, *e, id, saindoDa));
        return e;
    }
    // With both flags true this is the explicit save: the fields are checked and an unknown
    // customer may be created. SalvaAutomatico below does neither.
    bool SalvaRascunho(TNovoEmail& e, bool salva, bool valida) {
        return PorTrabalho([&](TTrabalhos& t, TNovoEmail::TPronto p) {
            return e.SalvaRascunhoAsync(t, salva, valida, std::move(p));
        });
    }
    bool MudaCaixa(TNovoEmail& e, qint64 idCaixa) {
        return PorTrabalho(
            [&](TTrabalhos& t, TNovoEmail::TPronto p) { return e.MudaCaixaAsync(t, idCaixa, std::move(p)); });
    }
    bool SalvaAutomatico(TNovoEmail& e) {
        return PorTrabalho(
            [&](TTrabalhos& t, TNovoEmail::TPronto p) { return e.SalvaAutomaticoAsync(t, std::move(p)); });
    }
    bool Envia(TNovoEmail& e, bool fecharCaso) { return composicao::Envia(agente->sessao, e, fecharCaso); }
    // guardar is the answer to the closing question: true saves the text first, false discards,
    // and what is discarded depends on where the composition came from.
    bool Fecha(TNovoEmail& e, bool guardar) {
        return PorTrabalho(
            [&](TTrabalhos& t, TNovoEmail::TPronto p) { return e.FechaAsync(t, guardar, std::move(p)); });
    }
    bool Encaminha(TNovoEmail& e, qint64 id) {
        return PorTrabalho([&](TTrabalhos& t, TNovoEmail::TPronto p) {
            e.EncaminharEmailAsync(t, id, std::move(p));
            // The forward has no return value saying whether the job was asked, so the lambda
            // reports true itself.
            return true;
        });
    }
    // Leaving "Para:": true when the focus may leave (after the owner's lookup, when there is one).
    bool SaiDoPara(TNovoEmail& e) {
        using TSaida = TNovoEmail::TSaidaPara;
        TTrabalhos t(agente->sessao);
        std::optional<TSaida> volta;
        // The answer may come at once (no owner to look up) or be Consulta, in which case the
        // callback delivers it once the job has ended. A callback that never came counts as Fica,
        // so the helper cannot report a leave that did not happen.
        TSaida s = e.SaiDoParaAsync(t, [&volta](TSaida x) { volta = x; });
        if (s == TSaida::Consulta) {
            EXPECT_TRUE(t.Espera());
            EXPECT_TRUE(volta.has_value());
            s = volta.value_or(TSaida::Fica);
        }
        return s == TSaida::Sai;
    }
    // Does not return null: a row that cannot be read gives an object with default values. To
    // prove that a row is gone, use Conta.
    std::unique_ptr<TSQLTicketsItem> Item(qint64 id) {
        auto i = std::make_unique<TSQLTicketsItem>();
        admin->retrieve(*i, id);
        return i;
    }
    qint64 Conta(const orm::TableDef& t, const QString& where, const QVariantList& p) {
        return admin->count(t, where, p).value_or(-1);
    }
    // A file that cannot be opened gives an empty array, so comparing with the expected bytes
    // fails instead of stopping the test.
    static QByteArray Le(const QString& arquivo) {
        QFile f(arquivo);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir arquivos;
    QString raizArquivos;
    std::unique_ptr<Agente> agente;
    qint64 idUsuario = 0, caixa = 0;
    // Ten seconds before May: adding one minute is enough to change the month in the draft test.
    QDateTime agora = QDateTime(QDate(2026, 4, 30), QTime(23, 59, 50));
    QHash<QString, int> respostas;
};

// Header and footer fall back separately: user, then access group, then mailbox.
struct CasoAssinatura {
    const char* nome;
    // The levels stand in the order they are tried, header and footer each on its own. An empty
    // text means no signature row is made at that level.
    const char* usuarioCab;
    const char* usuarioRod;
    const char* grupoCab;
    const char* grupoRod;
    const char* caixaCab;
    const char* caixaRod;
    const char* cabecalho; // expected header line ("" none)
    const char* rodape;    // expected footer line ("" none)
};
void PrintTo(const CasoAssinatura& c, std::ostream* os) {
    *os << c.nome;
}
class Assinaturas : public NovoEmailTeste, public ::testing::WithParamInterface<CasoAssinatura> {};

} // namespace

TEST_P(Assinaturas, LevelsAndVariables) {
    const CasoAssinatura& c = GetParam();
    // Each text names one signature row; "" is no signature at that level.
    const auto ids = [this](const char* t) {
        // Each call with a text inserts a signature and returns its id as a list, for example
        // ".12."; an empty text inserts nothing and gives an empty list.
        return QString::fromUtf8(t).isEmpty() ? QString()
                                              : QStringLiteral(".%1.").arg(Assinatura(QString::fromUtf8(t)));
    };
    TSQLGruposAcesso g;
    g.Nome = QStringLiteral("G");
    g.AssinaturasCabecalho = ids(c.grupoCab);
    g.AssinaturasRodape = ids(c.grupoRod);
    g.AcessaCaixas = QStringLiteral(".%1.").arg(caixa);
    g.ID = admin->add(g, true, false);
    TSQLUsuarios u;
    u.Login = QStringLiteral("ana");
    u.Nome = QStringLiteral("Ana Paula Reis");
    u.IDGrupo = static_cast<int>(g.ID);
    u.AssinaturasCabecalho = ids(c.usuarioCab);
    u.AssinaturasRodape = ids(c.usuarioRod);
    // The user goes into the session only after the signature lists are in the row, because Entra
    // copies the row as it is at that moment.
    Entra(admin->add(u, true, false));
    // The group is not loaded along with the user: the session keeps it separately, so it has to
    // be set too, or the group level would be missing.
    agente->sessao.GrupoAcessoAtivo = TSQLGruposAcesso::CriaEPopula(g.ID);
    TSQLCaixas cx;
    admin->retrieve(cx, caixa);
    cx.AssinaturasCabecalho = ids(c.caixaCab);
    cx.AssinaturasRodape = ids(c.caixaRod);
    // The fixture made this mailbox without signatures, so its level is filled here, before the
    // composition opens and builds the body.
    admin->update(cx);

    auto e = Abre(0, caixa);
    QStringList esperado;
    if (*c.cabecalho)
        esperado << QString::fromUtf8(c.cabecalho) << QString();
    esperado << QStringLiteral("Olá, ") << QString() << QString();
    if (*c.rodape)
        esperado << QString() << QString::fromUtf8(c.rodape);
    EXPECT_EQ(e->Corpo, esperado.join(QLatin1Char('\n')));
    EXPECT_EQ(e->LinhaCursor, 2);
    EXPECT_TRUE(e->DeVisivel);
    EXPECT_EQ(e->Assunto, QStringLiteral("Assunto da caixa"));
}

// The first case mixes levels: the header comes from the user and the footer, empty for user and
// group, from the mailbox. The second fills group and mailbox and expects the group to win for
// both.
INSTANTIATE_TEST_SUITE_P(
    Casos, Assinaturas,
    ::testing::Values(CasoAssinatura{"UsuarioCabecalhoCaixaRodape", "Cab <PrimeiroNomeUsuario>", "", "", "",
                                     "", "Rod caixa", "Cab Ana", "Rod caixa"},
                      CasoAssinatura{"GrupoAntesDaCaixa", "", "", "Cab grupo", "Rod <NomeUsuario>",
                                     "Cab caixa", "Rod caixa", "Cab grupo", "Rod Ana Paula Reis"},
                      CasoAssinatura{"SoCaixa", "", "", "", "", "Cab caixa", "Rod caixa", "Cab caixa",
                                     "Rod caixa"},
                      CasoAssinatura{"Nenhuma", "", "", "", "", "", "", "", ""}),
    [](const ::testing::TestParamInfo<CasoAssinatura>& i) { return std::string(i.param.nome); });

TEST_F(NovoEmailTeste, ReplyGreetsQuotesAndCleansTheSubject) {
    const qint64 cli = Cliente(QStringLiteral("maria souza"), QStringLiteral("maria@cliente.test"));
    // The "RES:" and the protocol in braces are dropped and the "Re:" already there is kept, so
    // the reply goes out with a single prefix.
    const qint64 id = Recebido(QStringLiteral("RES: {1900.0001} Re: Pedido 12"),
                               QStringLiteral("Bom dia\n> antigo\nAté"), cli);
    auto e = Abre(id);
    EXPECT_FALSE(e->DeVisivel);
    EXPECT_EQ(e->Assunto, QStringLiteral("Re: Pedido 12"));
    EXPECT_EQ(e->Para, QStringLiteral("maria@cliente.test"));
    // The greeting takes the capitalised first name, while the quote line keeps the name as
    // stored. The line that was already quoted gets a second "> ".
    EXPECT_EQ(e->Corpo, QStringLiteral("Olá Maria,\n\n\n\n-------- Mensagem Original --------\n"
                                       "Em 05 de Março de 2026, maria souza escreveu:\n\n"
                                       "> Bom dia\n> > antigo\n> Até"));

    // With LimpaRespostasDuplas the lines already quoted are left out.
    TSQLCaixas cx;
    admin->retrieve(cx, caixa);
    cx.LimpaRespostasDuplas = true;
    admin->update(cx);
    // The option is read when a composition opens, so the same message is opened again; "> antigo"
    // is gone and the two lines of the sender remain.
    auto e2 = Abre(id);
    EXPECT_TRUE(e2->Corpo.endsWith(QStringLiteral("\n\n> Bom dia\n> Até")));
}

TEST_F(NovoEmailTeste, NewEmailMailboxChangeReplacesSubject) {
    const qint64 outra = CriaCaixa(QStringLiteral("Vendas"), QStringLiteral("Proposta"));
    auto e = Abre(0, caixa);
    ASSERT_NE(e->Ticket(), nullptr);
    // The protocol follows the injected clock and not the system date, which is why the expected
    // value is built from agora.
    EXPECT_EQ(e->Ticket()->Protocolo, GeraProtocolo(e->Ticket()->ID, agora.date()));
    // The fixture's mailbox and the one created just above; the list is filled at the opening, so
    // a mailbox made later is not in it.
    EXPECT_EQ(e->CaixasEnvio.size(), 2);
    EXPECT_EQ(e->TituloAba(), QStringLiteral("Assunto da caixa "));
    // A mailbox outside the "De:" list (created after the opening): its subject is read by job, line
    // breaks made blanks; one that no longer exists has none.
    const qint64 fora = CriaCaixa(QStringLiteral("Compras"), QStringLiteral("Cotação\r\nurgente"));
    ASSERT_TRUE(MudaCaixa(*e, fora));
    // Carriage return and line feed become one blank each, hence the two blanks between the words.
    EXPECT_EQ(e->Assunto, QStringLiteral("Cotação  urgente"));
    EXPECT_EQ(e->Ticket()->ID_Caixa, fora);
    ASSERT_TRUE(MudaCaixa(*e, fora + 1000));
    EXPECT_EQ(e->Assunto, QString());
    // A typed subject is not kept on a mailbox change: the new mailbox's default replaces it.
    e->Assunto = QStringLiteral("digitado");
    ASSERT_TRUE(MudaCaixa(*e, outra));
    EXPECT_EQ(e->Assunto, QStringLiteral("Proposta"));
    EXPECT_EQ(e->De(), outra);
    EXPECT_EQ(e->Ticket()->ID_Caixa, outra);
    // A subject's line breaks become blanks when saved.
    e->Para = QStringLiteral("novo@cliente.test");
    e->Assunto = QStringLiteral("linha 1\r\nBcc: x@y");
    ASSERT_TRUE(SalvaRascunho(*e, true, true));
    // The typed "Bcc:" stays inside the subject; with its line break kept it would stand on a line
    // of its own, as a header does.
    EXPECT_EQ(Item(e->Rascunho()->ID)->Assunto, QStringLiteral("linha 1  Bcc: x@y"));
    EXPECT_EQ(Item(e->Rascunho()->ID)->ID_Caixa, outra);
}

// ---------------------------------------------------------------------------------------------
// Recipients and checks

TEST_F(NovoEmailTeste, RecipientRules) {
    Cliente(QStringLiteral("Maria Souza"), QStringLiteral("maria@cliente.test"));
    // Here name and address are the same text, the case in which "name<address>" would only repeat
    // the address.
    Cliente(QStringLiteral("igual@cliente.test"), QStringLiteral("igual@cliente.test"));
    auto e = Abre(0, caixa);
    EXPECT_TRUE(e->ParaEditavel);

    // A name before the address finds the customer by the address alone.
    e->Para = QStringLiteral("Qualquer <maria@cliente.test>");
    EXPECT_TRUE(SaiDoPara(*e));
    // Once the customer is found, the field shows the stored name in place of the typed one and is
    // locked against editing.
    EXPECT_EQ(e->Para, QStringLiteral("Maria Souza<maria@cliente.test>"));
    EXPECT_FALSE(e->ParaEditavel);
    // A customer named after its address leaves the text alone.
    e->Para = QStringLiteral("igual@cliente.test");
    EXPECT_TRUE(SaiDoPara(*e));
    EXPECT_EQ(e->Para, QStringLiteral("igual@cliente.test"));

    // Two addresses: refused on leaving and at the check.
    e->Para = QStringLiteral("a@x.com; b@y.com");
    ponte->textos.clear();
    EXPECT_FALSE(SaiDoPara(*e));
    EXPECT_EQ(
        ponte->textos.value(0),
        QStringLiteral("Para mais de um e-mail, utilize o campo CC, separando-os com ponto e vírgula (;)!"));
    ponte->textos.clear();
    // The check runs on its own, without the focus having left the field, so it must refuse two
    // addresses again; its message differs from the one above.
    EXPECT_FALSE(e->ValidaCampos());
    EXPECT_TRUE(ponte->textos.contains(
        QStringLiteral("Não é possível colocar mais de um email no campo PARA (ainda)  !!")));

    // Unknown address answered No: focus stays, nothing created.
    const QString pergunta =
        QStringLiteral("Não foi encontrado nenhum cliente com este email. Deseja inserir este Cliente ?");
    // Only this question is answered No; all others still get the Yes of SetUp.
    respostas[pergunta] = IDNO;
    e->Para = QStringLiteral("novo@cliente.test");
    EXPECT_FALSE(SaiDoPara(*e));
    // Answered Yes: the name is asked, but the customer is created only by an explicit save.
    respostas[pergunta] = IDYES;
    // Has to be queued before leaving the field, because the name is asked during that call.
    ponte->answerInput(QStringLiteral("Novo Cliente SA"));
    EXPECT_TRUE(SaiDoPara(*e));
    EXPECT_EQ(ContaClientes(QStringLiteral("novo@cliente.test")), 0);
    // The autosave runs with the new name already known and still must not create the customer:
    // only the explicit save below does.
    EXPECT_TRUE(SalvaAutomatico(*e));
    EXPECT_EQ(ContaClientes(QStringLiteral("novo@cliente.test")), 0);
    ASSERT_TRUE(SalvaRascunho(*e, true, true));
    EXPECT_EQ(ContaClientes(QStringLiteral("novo@cliente.test")), 1);
    EXPECT_EQ(e->Cliente()->Nome, QStringLiteral("Novo Cliente SA"));
    // The explicit save also links the ticket to the customer just created, and the draft's row
    // shows the customer's name instead of the address.
    EXPECT_EQ(e->Ticket()->ID_Cliente, e->Cliente()->ID);
    EXPECT_EQ(Item(e->Rascunho()->ID)->Cliente, QStringLiteral("Novo Cliente SA"));
}

TEST_F(NovoEmailTeste, FieldChecksShowEveryFailure) {
    // No mailbox and no recipient, and the subject is cleared below, so all three checks fail.
    auto e = Abre(0, 0);
    e->Assunto.clear();
    ponte->textos.clear();
    EXPECT_FALSE(e->ValidaCampos());
    // The whole list is compared: a check that fails must not stop the next, and the messages come
    // in the order DE, PARA, ASSUNTO.
    EXPECT_EQ(ponte->textos, (QStringList{QStringLiteral("O campo DE não pode ficar em branco !!"),
                                          QStringLiteral("O campo PARA não pode ficar em branco !!"),
                                          QStringLiteral("O campo ASSUNTO não pode ficar em branco !!")}));
    // An explicit save with failing checks stores nothing.
    EXPECT_FALSE(SalvaRascunho(*e, true, true));
}

// ---------------------------------------------------------------------------------------------
// Drafts

TEST_F(NovoEmailTeste, AutosaveOfAHalfTypedAddressMakesNoCustomerAndReopenRestores) {
    auto e = Abre(0, caixa);
    // The draft has a row from the opening on, so its id is known before anything is saved.
    const qint64 id = e->Rascunho()->ID;
    e->Para = QStringLiteral("meio@clie");
    e->Cc = QStringLiteral("c@x.com");
    e->Corpo = QStringLiteral("Texto do rascunho\nlinha 2");
    QTemporaryDir fora;
    StringToFile(fora.filePath(QStringLiteral("nota.txt")), QStringLiteral("anexo"));
    // The file lies outside the item's folder on purpose; the save must copy it in and store only
    // its name.
    ASSERT_TRUE(e->AdicionaAnexo(fora.filePath(QStringLiteral("nota.txt"))));
    // Counts every customer, not just this address, so a customer created under any other text
    // would show too.
    const qint64 clientesAntes = Conta(TSQLClientes::Def(), QStringLiteral("ID>0"), {});
    ASSERT_TRUE(SalvaAutomatico(*e));
    EXPECT_EQ(Conta(TSQLClientes::Def(), QStringLiteral("ID>0"), {}), clientesAntes);
    const auto salvo = Item(id);
    EXPECT_EQ(salvo->Localizacao, tilRascunho);
    EXPECT_EQ(salvo->Anexos, QStringLiteral("nota.txt"));
    EXPECT_EQ(salvo->LidoPor, QStringLiteral(".%1.").arg(idUsuario));
    Fecha(*e, true);

    auto r = Abre(id);
    EXPECT_EQ(r->Para, QStringLiteral("meio@clie"));
    EXPECT_EQ(r->Cc, QStringLiteral("c@x.com"));
    EXPECT_EQ(r->Corpo, QStringLiteral("Texto do rascunho\nlinha 2"));
    ASSERT_EQ(r->Anexos.size(), 1);
    // After reopening, the attachment points to the copy in the item's folder and no longer to the
    // file first chosen.
    EXPECT_EQ(r->Anexos[0].Caminho(), PastaDoItem(*salvo) + QStringLiteral("nota.txt"));
    EXPECT_TRUE(r->DeVisivel);
    // Saving again does not copy the attachment onto itself.
    EXPECT_TRUE(SalvaAutomatico(*r));
    // Source and target are now the same file, and copying it onto itself could leave it empty.
    // The "\r\n" was added by StringToFile when the test wrote the text.
    EXPECT_EQ(Le(r->Anexos[0].Caminho()), QByteArray("anexo\r\n"));
}

TEST_F(NovoEmailTeste, MonthChangeKeepsTheDraftFolder) {
    auto e = Abre(0, caixa);
    const qint64 id = e->Rascunho()->ID;
    e->Para = QStringLiteral("x@cliente.test");
    ASSERT_TRUE(SalvaAutomatico(*e));
    // Taken after the first save and before the clock moves, as the reference for the second save.
    const QString pasta = PastaDoItem(*Item(id));
    ASSERT_FALSE(pasta.isEmpty());
    // 23:59:50 on 30 April plus 60 seconds is 00:00:50 on 1 May.
    agora = agora.addSecs(60); // May now
    e->Corpo = QStringLiteral("depois da virada");
    ASSERT_TRUE(SalvaAutomatico(*e));
    const auto depois = Item(id);
    // The month stays the one of the first save. If it followed the clock, the row would point to
    // a May folder while the earlier files stayed in April's.
    EXPECT_EQ(depois->Path_Mes(), QStringLiteral("Abril"));
    EXPECT_EQ(PastaDoItem(*depois), pasta);
    EXPECT_EQ(Le(pasta + QStringLiteral("email.txt")), QByteArray("depois da virada\r\n"));
}

// ---------------------------------------------------------------------------------------------
// Closing the tab, by origin

TEST_F(NovoEmailTeste, CloseNoOnANeverSavedNewEmailRemovesRowAndTicket) {
    auto e = Abre(0, caixa);
    // The ids are read before closing, since the composition's draft and ticket may not be there
    // afterwards.
    const qint64 id = e->Rascunho()->ID, ticket = e->Ticket()->ID;
    Fecha(*e, false);
    EXPECT_EQ(Conta(TSQLTicketsItem::Def(), QStringLiteral("ID=?"), {id}), 0);
    // The opening itself created this ticket, so discarding removes it together with the draft.
    EXPECT_EQ(Conta(TSQLTickets::Def(), QStringLiteral("ID=?"), {ticket}), 0);
}

TEST_F(NovoEmailTeste, CloseNoOnASavedReplyRemovesDraftKeepsTicket) {
    const qint64 resp = Recebido(QStringLiteral("Pedido"), QStringLiteral("oi"), 0);
    auto e = Abre(resp);
    const qint64 id = e->Rascunho()->ID, ticket = e->Ticket()->ID;
    ASSERT_TRUE(SalvaAutomatico(*e));
    const QString pasta = PastaDoItem(*Item(id));
    ASSERT_TRUE(QFile::exists(pasta + QStringLiteral("email.txt")));
    // The autosave has already written the row and the body file, so the discard has to remove
    // both.
    Fecha(*e, false);
    EXPECT_EQ(Conta(TSQLTicketsItem::Def(), QStringLiteral("ID=?"), {id}), 0);
    EXPECT_FALSE(QFile::exists(pasta + QStringLiteral("email.txt")));
    // This ticket belongs to the received message and existed before the reply, so it stays, and
    // the message remains in the inbox.
    EXPECT_EQ(Conta(TSQLTickets::Def(), QStringLiteral("ID=?"), {ticket}), 1);
    EXPECT_EQ(Item(resp)->Localizacao, tilEntrada);
}

TEST_F(NovoEmailTeste, CloseYesSavesAtOnce) {
    auto e = Abre(0, caixa);
    const qint64 id = e->Rascunho()->ID;
    e->Para = QStringLiteral("x@cliente.test");
    e->Corpo = QStringLiteral("guardado");
    // Nothing was saved before this, so the closing itself must write both the row and the body
    // file.
    Fecha(*e, true);
    const auto i = Item(id);
    EXPECT_EQ(i->Para, QStringLiteral("x@cliente.test"));
    EXPECT_EQ(Le(PastaDoItem(*i) + QStringLiteral("email.txt")), QByteArray("guardado\r\n"));
}

TEST_F(NovoEmailTeste, OutboxItemReopenedAndDiscardedGoesBackUnchanged) {
    Cliente(QStringLiteral("Maria Souza"), QStringLiteral("maria@cliente.test"));
    const qint64 resp = Recebido(QStringLiteral("Pedido"), QStringLiteral("oi"), 0);
    auto e = Abre(resp);
    e->Para = QStringLiteral("maria@cliente.test");
    e->Corpo = QStringLiteral("resposta enviada");
    // Sent with the case closed, so the received message is archived; the discard further down
    // must not bring it back.
    ASSERT_TRUE(Envia(*e, true));
    const qint64 saida = Conta(TSQLTicketsItem::Def(), QStringLiteral("TicketItem_Pai=?"), {resp});
    ASSERT_EQ(saida, 1);
    // The sent item is found by its parent. The empty column list selects the whole row, whose
    // first value is the id.
    auto linhas = admin->select(TSQLTicketsItem::Def(), {}, QStringLiteral("TicketItem_Pai=?"), {resp});
    const qint64 idSaida = linhas->value(0, 0).toLongLong();
    const auto antes = Item(idSaida);
    EXPECT_EQ(antes->Localizacao, tilSaida);

    // "Alterar": a draft while open, autosaved with other text, then "Fechar" answered No.
    auto r = Abre(idSaida);
    EXPECT_FALSE(r->DeVisivel); // it had been sent as a reply
    // Opening takes the item out of the outbox at once, before anything is saved.
    EXPECT_EQ(Item(idSaida)->Localizacao, tilRascunho);
    r->Corpo = QStringLiteral("mudado");
    ASSERT_TRUE(SalvaAutomatico(*r));
    Fecha(*r, false);
    const auto depois = Item(idSaida);
    EXPECT_EQ(depois->Localizacao, tilSaida);
    EXPECT_EQ(depois->Definicao, tidNormal);
    EXPECT_EQ(depois->TicketItem_Pai, resp);
    // The autosave had overwritten the body with "mudado"; answering No has to restore the text
    // that was sent, along with place, definition and parent.
    EXPECT_EQ(Le(PastaDoItem(*depois) + QStringLiteral("email.txt")), QByteArray("resposta enviada\r\n"));
    EXPECT_EQ(Item(resp)->Localizacao, tilArquivo);

    // Reopened and sent again, it keeps its parent.
    auto s = Abre(idSaida);
    ASSERT_TRUE(Envia(*s, false));
    EXPECT_EQ(Item(idSaida)->TicketItem_Pai, resp);
    EXPECT_EQ(Item(idSaida)->Localizacao, tilSaida);
    // After two sends of the same item there is still a single link to its ticket.
    EXPECT_EQ(Conta(TSQLTicketsItemPivot::Def(), QStringLiteral("Dest=?"), {idSaida}), 1);
}

// A tab closed before its opening came back: the draft and the new ticket the opening made are
// removed by a job of their own, and nothing reaches the gone composition.
TEST_F(NovoEmailTeste, OpeningOfACompositionGoneMeanwhileIsUndone) {
    // The totals are taken before, since the ids of the rows that the opening makes never reach
    // the test.
    const qint64 tickets = Conta(TSQLTickets::Def(), QStringLiteral("ID>0"), {});
    const qint64 itens = Conta(TSQLTicketsItem::Def(), QStringLiteral("ID>0"), {});
    TTrabalhos t(agente->sessao);
    bool chamou = false;
    {
        // The block destroys the composition while its opening job is still running; chamou lives
        // outside it, so the callback could write to it if it were called.
        TNovoEmail e(agente->sessao);
        e.AbreAsync(t, 0, caixa, [&chamou](const TResultado&) { chamou = true; });
    }
    ASSERT_TRUE(t.Espera());
    ASSERT_TRUE(t.Espera()); // the undoing job asked by the answer
    EXPECT_FALSE(chamou);
    EXPECT_EQ(Conta(TSQLTickets::Def(), QStringLiteral("ID>0"), {}), tickets);
    EXPECT_EQ(Conta(TSQLTicketsItem::Def(), QStringLiteral("ID>0"), {}), itens);
}

// The owner of the address in "Para:" is looked up by job; its answer applies only to the text it
// looked up (text typed meanwhile stays as typed).
TEST_F(NovoEmailTeste, RecipientLookupIgnoredWhenTheTextChangedMeanwhile) {
    using TSaida = TNovoEmail::TSaidaPara;
    Cliente(QStringLiteral("Maria Souza"), QStringLiteral("maria@cliente.test"));
    auto e = Abre(0, caixa);
    e->Para = QStringLiteral("maria@cliente.test");
    TNovoEmail* c = e.get();
    // Stands for the user typing during the lookup: the hook changes the field before the answer
    // is applied. It holds a plain pointer, since the function is stored in the composition
    // itself.
    e->LeCampos = [c] { c->Para = QStringLiteral("outra@cliente.test"); };
    TTrabalhos t(agente->sessao);
    std::optional<TSaida> volta;
    // Called directly because the helper SaiDoPara turns every answer into true or false, and
    // Ignorada could not be told from Fica.
    ASSERT_EQ(e->SaiDoParaAsync(t, [&volta](TSaida x) { volta = x; }), TSaida::Consulta);
    ASSERT_TRUE(t.Espera());
    EXPECT_EQ(volta, TSaida::Ignorada);
    EXPECT_EQ(e->Para, QStringLiteral("outra@cliente.test"));
    EXPECT_TRUE(e->ParaEditavel);
}

// ---------------------------------------------------------------------------------------------
// Sending

TEST_F(NovoEmailTeste, SendAndCloseArchivesWritesHistoryOnce) {
    Cliente(QStringLiteral("Maria Souza"), QStringLiteral("maria@cliente.test"));
    // The message has no customer (id 0), so the link checked at the end can only come from the
    // send.
    const qint64 resp = Recebido(QStringLiteral("Pedido"), QStringLiteral("oi"), 0);
    auto e = Abre(resp);
    const qint64 id = e->Rascunho()->ID, ticket = e->Ticket()->ID;
    qint64 avisado = -1;
    // The callback receives the id of the message answered; the start value of -1 shows that it
    // was really called.
    e->AoEnviar = [&](qint64 r, bool) { avisado = r; };
    ASSERT_TRUE(Envia(*e, true));
    EXPECT_EQ(avisado, resp);
    // A second send (a double Enter) gives no second item.
    EXPECT_FALSE(Envia(*e, true));
    const auto i = Item(id);
    EXPECT_EQ(i->Localizacao, tilSaida);
    EXPECT_EQ(i->Definicao, tidNormal);
    EXPECT_EQ(i->TicketItem_Pai, resp);
    EXPECT_EQ(i->SituacaoAuditoria, tisaLiberado);
    EXPECT_EQ(Item(resp)->Localizacao, tilArquivo);
    EXPECT_EQ(Conta(TSQLTicketsItemPivot::Def(), QStringLiteral("Source=? and Dest=?"), {ticket, id}), 1);
    // Closing with the reply writes its own kind of history row; a send without closing writes
    // thtEnviouResposta instead.
    EXPECT_EQ(Conta(TSQLTicketsHistorico::Def(), QStringLiteral("ID_Ticket=? and Tipo=?"),
                    {ticket, int(thtFechouComResposta)}),
              1);
    EXPECT_EQ(Conta(TSQLTicketsHistoricoPivot::Def(), QStringLiteral("Source=?"), {ticket}), 1);
    // The customer was linked by the address at the send.
    TSQLTickets t;
    admin->retrieve(t, ticket);
    EXPECT_GT(t.ID_Cliente, 0);
}

TEST_F(NovoEmailTeste, SendWithoutClosingAndRefusals) {
    const qint64 resp = Recebido(QStringLiteral("Pedido"), QStringLiteral("oi"), 0);
    auto e = Abre(resp);
    // Not confirmed: nothing happens.
    respostas[QStringLiteral("Confirma o envio deste email ?")] = IDNO;
    e->Para = QStringLiteral("maria@cliente.test");
    // A No at the confirmation leaves the item a draft, so the same composition can be sent later
    // in this test.
    EXPECT_FALSE(Envia(*e, false));
    EXPECT_EQ(Item(e->Rascunho()->ID)->Localizacao, tilRascunho);
    // A recipient without "@".
    respostas.remove(QStringLiteral("Confirma o envio deste email ?"));
    e->Para = QStringLiteral("maria");
    ponte->textos.clear();
    EXPECT_FALSE(Envia(*e, false));
    EXPECT_TRUE(ponte->textos.contains(QStringLiteral("O campo Para não contem um email válido !!")));

    e->Para = QStringLiteral("maria@cliente.test");
    const qint64 ticket = e->Ticket()->ID;
    ASSERT_TRUE(Envia(*e, false));
    // Without closing the case, the answered message stays in the inbox.
    EXPECT_EQ(Item(resp)->Localizacao, tilEntrada);
    EXPECT_EQ(Conta(TSQLTicketsHistorico::Def(), QStringLiteral("ID_Ticket=? and Tipo=?"),
                    {ticket, int(thtEnviouResposta)}),
              1);
}

// The send's writes are one request, one server transaction (the rows, the history rows and their
// links to the ticket): when the server refuses it, nothing of the send stays and a new try goes
// through.
TEST_F(NovoEmailTeste, SendStaysWholeWhenTheHistoryLinksFail) {
    FaultProxy proxy(s->porta);
    GravaCfgCliente(proxy.port());
    // The agent made in SetUp talks to the server directly; a new one is needed after the
    // configuration names the proxy, and its new session needs the user again.
    agente = NovoAgente(QStringLiteral("PC1"));
    Entra(idUsuario);
    Cliente(QStringLiteral("Maria Souza"), QStringLiteral("maria@cliente.test"));
    // A first send warms the caches; a second counts the requests of one send, whose last one is
    // the batch with every write.
    ASSERT_TRUE(Envia(*Abre(Recebido(QStringLiteral("Aquece"), QStringLiteral("oi"), 0)), false));
    // Opened before the counter is read, so only the requests of the send are counted and not
    // those of the opening.
    auto medida = Abre(Recebido(QStringLiteral("Conta"), QStringLiteral("oi"), 0));
    int antes = proxy.requests();
    ASSERT_TRUE(Envia(*medida, false));
    const int requisicoes = proxy.requests() - antes;
    ASSERT_GE(requisicoes, 1);

    const qint64 resp = Recebido(QStringLiteral("Pedido"), QStringLiteral("oi"), 0);
    auto e = Abre(resp);
    const qint64 id = e->Rascunho()->ID, ticket = e->Ticket()->ID;
    // If a send takes three requests, two pass and the third, the batch, gets the error. Counting
    // first keeps the test valid when the number of reads changes.
    for (int i = 0; i < requisicoes - 1; ++i)
        proxy.script({FaultProxy::Act::Pass});
    proxy.script({FaultProxy::Act::Error500});
    ponte->textos.clear();
    antes = proxy.requests();
    EXPECT_FALSE(Envia(*e, false));
    // The refused batch, and nothing after it.
    EXPECT_EQ(proxy.requests() - antes, requisicoes);
    ASSERT_FALSE(ponte->textos.isEmpty());
    EXPECT_TRUE(ponte->textos.last().startsWith(QStringLiteral("Não foi possível enviar o e-mail: ")))
        << ponte->textos.last().toStdString();
    // The message says why.
    EXPECT_GT(ponte->textos.last().size(), QStringLiteral("Não foi possível enviar o e-mail: ").size() + 2)
        << ponte->textos.last().toStdString();
    // The item must still be a draft in both fields: one of them changed alone would mean that
    // part of the send was stored.
    EXPECT_EQ(Item(id)->Localizacao, tilRascunho);
    EXPECT_EQ(Item(id)->Definicao, tidRascunho);
    EXPECT_EQ(Conta(TSQLTicketsHistorico::Def(), QStringLiteral("ID_Ticket=? and Tipo=?"),
                    {ticket, int(thtEnviouResposta)}),
              0);

    // The scripted error has been used up, so the same composition goes through, and a single
    // history row proves that the refused try left none.
    ASSERT_TRUE(Envia(*e, false));
    EXPECT_EQ(Item(id)->Localizacao, tilSaida);
    EXPECT_EQ(Conta(TSQLTicketsHistorico::Def(), QStringLiteral("ID_Ticket=? and Tipo=?"),
                    {ticket, int(thtEnviouResposta)}),
              1);
    EXPECT_EQ(Conta(TSQLTicketsHistoricoPivot::Def(), QStringLiteral("Source=?"), {ticket}), 1);
}

TEST_F(NovoEmailTeste, SupervisedAgentsReplyWaitsPending) {
    TSQLUsuarios u;
    admin->retrieve(u, idUsuario);
    u.Auditoria = uaEhAuditado;
    admin->update(u);
    // The user was changed in the database only, so the session must load the row again before the
    // send looks at Auditoria.
    Entra(idUsuario);
    const qint64 resp = Recebido(QStringLiteral("Pedido"), QStringLiteral("oi"), 0);
    auto e = Abre(resp);
    const qint64 id = e->Rascunho()->ID;
    e->Para = QStringLiteral("maria@cliente.test");
    ASSERT_TRUE(Envia(*e, true));
    const auto i = Item(id);
    EXPECT_EQ(i->Localizacao, tilSaida);
    EXPECT_EQ(i->Status, tisAuditado);
    // The item goes to the outbox like any other but is marked as waiting for approval; an agent
    // without supervision gets tisaLiberado there.
    EXPECT_EQ(i->SituacaoAuditoria, tisaPendente);
}

// ---------------------------------------------------------------------------------------------
// Attachments

TEST_F(NovoEmailTeste, AttachmentLimitAroundItsEdge) {
    QTemporaryDir d;
    const auto arquivo = [&](const char* nome, qint64 bytes) {
        const QString c = d.filePath(QString::fromUtf8(nome));
        QFile f(c);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
        return c;
    };
    // The limit is given in units of 1024 bytes, so 100 allows 102400 bytes: this file is exactly
    // at the limit and the next one is 103 bytes over.
    const QString exato = arquivo("exato.bin", 100 * 1024);
    const QString acima = arquivo("acima.bin", 100 * 1024 + 103);
    auto e = Abre(0, caixa);
    // Zero means no limit, so the larger file is accepted here and refused further down.
    agente->sessao.ConfigGlobal.TamanhoMaximoParaAnexoSaida = 0;
    EXPECT_TRUE(e->AdicionaAnexo(acima));
    agente->sessao.ConfigGlobal.TamanhoMaximoParaAnexoSaida = 100;
    EXPECT_TRUE(e->AdicionaAnexo(exato));
    ponte->textos.clear();
    EXPECT_FALSE(e->AdicionaAnexo(acima));
    EXPECT_EQ(ponte->textos.value(0),
              QStringLiteral("O tamanho do arquivo a ser anexado é maior que o tamanho permitido !!"));
    // The refused file was not added: the two in the list are the one from the time without a
    // limit and the one at the limit.
    EXPECT_EQ(e->Anexos.size(), 2);
    // Files from a list (canned answers, forwards) are not measured.
    e->AdicionaListaAnexos({acima});
    EXPECT_EQ(e->Anexos.size(), 3);
}

// Several files are copied into the item's folder together: each arrives whole, a name given twice
// keeps the later file (as one copy after the other would), and a source gone before the save fails
// it with the message and leaves the row as it was.
TEST_F(NovoEmailTeste, SeveralAttachmentsLandWholeInTheItemFolder) {
    QTemporaryDir a, b;
    QStringList nomes;
    auto e = Abre(0, caixa);
    for (int i = 0; i < 6; ++i) {
        nomes << QStringLiteral("arq%1.bin").arg(i);
        // Each file has its own letter and its own length, so a copy that is cut short or lands
        // under another name is noticed.
        GravaArquivo(a.filePath(nomes.last()), QByteArray(256 * 1024 + i, char('a' + i)));
        ASSERT_TRUE(e->AdicionaAnexo(a.filePath(nomes.last())));
    }
    // The same name as an earlier file, from another folder and much shorter, so bytes left over
    // from the first copy would show.
    GravaArquivo(b.filePath(QStringLiteral("arq2.bin")), "segundo");
    ASSERT_TRUE(e->AdicionaAnexo(b.filePath(QStringLiteral("arq2.bin"))));
    ASSERT_TRUE(SalvaAutomatico(*e));
    const auto salvo = Item(e->Rascunho()->ID);
    // The row lists seven names, "arq2.bin" twice, while the folder holds six files.
    EXPECT_EQ(salvo->Anexos, (nomes + QStringList{QStringLiteral("arq2.bin")}).join(QStringLiteral("\r\n")));
    const QString pasta = PastaDoItem(*salvo);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Le(pasta + nomes[i]),
                  i == 2 ? QByteArray("segundo") : QByteArray(256 * 1024 + i, char('a' + i)))
            << nomes[i].toStdString();

    auto f = Abre(0, caixa);
    for (const QString& n : nomes)
        ASSERT_TRUE(f->AdicionaAnexo(a.filePath(n)));
    // Removed after it was added and before the save, so the failure happens in the middle of the
    // copying.
    ASSERT_TRUE(QFile::remove(a.filePath(nomes[4])));
    ponte->textos.clear();
    EXPECT_FALSE(SalvaAutomatico(*f));
    EXPECT_TRUE(
        ponte->textos.value(0).startsWith(QStringLiteral("Não foi possível gravar os arquivos do e-mail: ")))
        << ponte->textos.value(0).toStdString();
    // The names may enter the row only after all files have arrived; otherwise the row would list
    // an attachment that is not in the folder.
    EXPECT_TRUE(Item(f->Rascunho()->ID)->Anexos.isEmpty());
}

TEST_F(NovoEmailTeste, ForwardTakesPlainNamesOnlyEvenOfASentReply) {
    QTemporaryDir fora;
    StringToFile(fora.filePath(QStringLiteral("segredo.txt")), QStringLiteral("não"));
    // One plain name, one path that climbs out of the folder and one absolute path to an existing
    // file. Only the first may be forwarded.
    const qint64 recebido = Recebido(QStringLiteral("Pedido"), QStringLiteral("corpo original"), 0, 0,
                                     QStringLiteral("doc.pdf\r\n../../segredo.txt\r\n") +
                                         fora.filePath(QStringLiteral("segredo.txt")));
    const QString pasta = PastaDoItem(*Item(recebido));
    // Written into the message's own folder, where the forward looks for the names in its list.
    StringToFile(pasta + QStringLiteral("doc.pdf"), QStringLiteral("pdf"));

    auto f = Abre(0, caixa);
    Encaminha(*f, recebido);
    // The message has no customer, so the line reads "escreveu" right after the date, without a
    // name.
    EXPECT_TRUE(f->Corpo.endsWith(QStringLiteral("\n\n-------- Encaminhamento do e-mail --------\n"
                                                 "Em 05 de Março de 2026 escreveu:\n\ncorpo original")));
    ASSERT_EQ(f->Anexos.size(), 1);
    EXPECT_EQ(f->Anexos[0].Caminho(), pasta + QStringLiteral("doc.pdf"));

    // A sent reply holding that attachment is forwarded with it too.
    f->Para = QStringLiteral("outro@cliente.test");
    const qint64 enviado = f->Rascunho()->ID;
    ASSERT_TRUE(Envia(*f, false));
    auto g = Abre(0, caixa);
    Encaminha(*g, enviado);
    ASSERT_EQ(g->Anexos.size(), 1);
    // The path is in the sent item's folder: the send made a copy, and the second forward does not
    // reach back to the first message.
    EXPECT_EQ(g->Anexos[0].Caminho(), PastaDoItem(*Item(enviado)) + QStringLiteral("doc.pdf"));
}

TEST_F(NovoEmailTeste, IncluiTextoAtTheCaret) {
    auto e = Abre(0, caixa);
    e->Corpo = QStringLiteral("abc\ndef");
    e->IncluiTexto(QStringLiteral("XY"), 1, 1);
    EXPECT_EQ(e->Corpo, QStringLiteral("abc\ndXYef"));
    e->IncluiTexto(QStringLiteral("Z"), 3, 9);
    EXPECT_EQ(e->Corpo, QStringLiteral("abc\ndXYef\n\nZ"));
}

// ---------------------------------------------------------------------------------------------
// Take-over

TEST_F(NovoEmailTeste, TakeOverNeedsTheDesignationRight) {
    const qint64 outro = CriaUsuario(QStringLiteral("bia"), QStringLiteral("x"));
    TSQLGruposAcesso g;
    g.Nome = QStringLiteral("G");
    g.ID = admin->add(g, true, false);
    TSQLUsuarios u;
    admin->retrieve(u, idUsuario);
    // The user must not be an administrator, so that the group's right decides; the group is
    // created without it.
    u.Administrador = false;
    u.IDGrupo = static_cast<int>(g.ID);
    admin->update(u);
    Entra(idUsuario);
    agente->sessao.GrupoAcessoAtivo = TSQLGruposAcesso::CriaEPopula(g.ID);
    const qint64 id = Recebido(QStringLiteral("Pedido"), QStringLiteral("oi"), 0, static_cast<int>(outro));
    const QString dono = QString::number(outro);

    ponte->textos.clear();
    // dono is the attendant as the caller knows it. It differs from the session's user and the
    // last argument is false, so the right to designate is required.
    EXPECT_FALSE(AssumeEmailParaResponder(agente->sessao, id, dono, false));
    EXPECT_EQ(ponte->textos.value(0), QStringLiteral("Seu usuário não tem permissão para designar e-mails! "
                                                     "Contate o Administrador do Sistema!"));
    EXPECT_EQ(Item(id)->ID_Atendente, outro);
    // The agent's own row, or a supervisor editing, opens without asking.
    EXPECT_TRUE(AssumeEmailParaResponder(agente->sessao, id, QString::number(idUsuario), false));

    // Changed only in the session and not in the database: the right is read from the group the
    // session holds.
    agente->sessao.GrupoAcessoAtivo->Emails_PodeDesignar = true;
    const QString pergunta = QStringLiteral("Deseja designar este email para você ?");
    respostas[pergunta] = IDNO;
    // A No leaves the e-mail with its attendant, even though the user now has the right.
    EXPECT_FALSE(AssumeEmailParaResponder(agente->sessao, id, dono, false));
    EXPECT_EQ(Item(id)->ID_Atendente, outro);
    respostas[pergunta] = IDYES;
    EXPECT_TRUE(AssumeEmailParaResponder(agente->sessao, id, dono, false));
    const auto i = Item(id);
    EXPECT_EQ(i->ID_Atendente, idUsuario);
    TSQLTickets t;
    admin->retrieve(t, i->ID_Ticket);
    // The ticket changes hands together with the message, and the history row keeps the previous
    // attendant.
    EXPECT_EQ(t.ID_Atendente, idUsuario);
    EXPECT_EQ(Conta(TSQLTicketsHistorico::Def(),
                    QStringLiteral("ID_Ticket=? and Tipo=? and UsuarioAnterior=?"),
                    {i->ID_Ticket, int(thtDesignouPara), outro}),
              1);
}
