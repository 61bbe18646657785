// Operations that single record classes add: mailbox display name, item folder path, ticket
// insert with a temporary protocol, enumerated fields set from their identifiers.
#include "model_fixture.h"

#include "model/dbCaixas.h"
#include "model/dbConfigUsuario.h"
#include "model/dbGruposAcesso.h"
#include "model/dbLogs.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <functional>

// Covers behaviour that single record classes add to the common load and save. The name, path and
// enumeration tests work on objects in memory, while the ticket and item tests go through the
// database fixture to see what is really stored and what a load computes again. The enumeration
// tests reach different classes through their common base, using small factory functions and the
// table definition of each object.
TEST(TSQLCaixasTest, NomeComGrupo) {
    struct Caso {
        const char* grupo;
        const char* nome;
        const char* esperado;
    };
    // A group made up of spaces or tabs counts as none, although a real group keeps its own
    // spaces. With a group the separator is written even when the name is empty.
    const Caso casos[] = {
        {"", "Suporte", "Suporte"},
        {"   ", "Suporte", "Suporte"},
        {"\t ", "Suporte", "Suporte"},
        {"Vendas", "Suporte", "Vendas - Suporte"},
        {" Vendas ", "Suporte", " Vendas  - Suporte"}, // the group as stored, not trimmed
        {"Vendas", "", "Vendas - "},
    };
    for (const Caso& c : casos) {
        TSQLCaixas cx;
        cx.Grupo = QString::fromUtf8(c.grupo);
        cx.Nome = QString::fromUtf8(c.nome);
        EXPECT_EQ(cx.NomeComGrupo(), QString::fromUtf8(c.esperado)) << '"' << c.grupo << '"';
    }
}

// Each setter has to rebuild the path, since none of them can know whether it is the last one
// called.
TEST(TSQLTicketsItemTest, PathCompletoFollowsEachSetterInAnyOrder) {
    using Passo = std::function<void(TSQLTicketsItem&)>;
    const Passo ano = [](TSQLTicketsItem& i) { i.SetPath_Ano(QStringLiteral("2025")); };
    const Passo mes = [](TSQLTicketsItem& i) { i.SetPath_Mes(QStringLiteral("Janeiro")); };
    const Passo prot = [](TSQLTicketsItem& i) { i.SetProtocolo(QStringLiteral("{1900.0001}")); };
    // Starts in ascending order because next_permutation stops once it wraps around to it; that
    // way the loop visits all 3! = 6 orders.
    std::array<int, 3> ordem{0, 1, 2};
    const Passo passos[] = {ano, mes, prot};
    int ordens = 0;
    do {
        TSQLTicketsItem item;
        for (int k : ordem)
            passos[k](item);
        EXPECT_EQ(item.Path_Completo(), QStringLiteral("2025/Janeiro/1900.0001/"))
            << ordem[0] << ordem[1] << ordem[2];
        // The braces are dropped in the path only; the stored protocol keeps them.
        EXPECT_EQ(item.Protocolo(), QStringLiteral("{1900.0001}"));
        ++ordens;
    } while (std::next_permutation(ordem.begin(), ordem.end()));
    EXPECT_EQ(ordens, 6);

    // A later change of one part is reflected at once.
    TSQLTicketsItem item;
    ano(item), mes(item), prot(item);
    item.SetPath_Mes(QStringLiteral("Março"));
    EXPECT_EQ(item.Path_Completo(), QStringLiteral("2025/Março/1900.0001/"));
}

// The cut goes by position and does not look for braces, so X and Y go as well. Texts of one
// character or none leave an empty part, whose slash is still written.
TEST(TSQLTicketsItemTest, ProtocolLosesItsFirstAndLastCharacterWhateverTheyAre) {
    const std::pair<const char*, const char*> casos[] = {
        {"{1900.0001}", "2025/Janeiro/1900.0001/"},
        {"X1900.0001Y", "2025/Janeiro/1900.0001/"},
        {"{}", "2025/Janeiro//"},
        {"{", "2025/Janeiro//"},
        {"", "2025/Janeiro//"},
    };
    for (const auto& [protocolo, esperado] : casos) {
        TSQLTicketsItem item;
        item.SetPath_Ano(QStringLiteral("2025"));
        item.SetPath_Mes(QStringLiteral("Janeiro"));
        item.SetProtocolo(QString::fromUtf8(protocolo));
        EXPECT_EQ(item.Path_Completo(), QString::fromUtf8(esperado)) << protocolo;
    }
    TSQLTicketsItem vazio;
    // With no setter called, the path is built explicitly: three empty parts, each followed by its
    // slash.
    vazio.MontaPathCompleto();
    EXPECT_EQ(vazio.Path_Completo(), QStringLiteral("///"));
}

TEST_F(ModeloTest, LoadedItemCarriesThePathOfItsStoredParts) {
    TSQLTicketsItem novo;
    novo.SetProtocolo(QStringLiteral("{1900.0001}"));
    novo.SetPath_Ano(QStringLiteral("2025"));
    novo.SetPath_Mes(QStringLiteral("Janeiro"));
    const qint64 id = novo.Insere(true, false);
    ASSERT_GT(id, 0);

    // Reads the column directly, because a load through the class would compute the path and hide
    // what was stored.
    auto gravado = db->query(QStringLiteral("SELECT Path_Completo FROM TicketsItem WHERE ID=?"), {id});
    ASSERT_TRUE(gravado && gravado->rowCount() == 1);
    EXPECT_EQ(gravado->value(0, 0).toString(), QStringLiteral("2025/Janeiro/1900.0001/"));

    // Whatever the column holds, a load recomputes the path from year, month and protocol.
    ASSERT_TRUE(db->execute(
        QStringLiteral("UPDATE TicketsItem SET Path_Completo='lixo', Path_Mes='Maio' WHERE ID=?"), {id}));
    // Path_Mes was changed in the same statement, so a correct result has to show Maio and neither
    // the stored text nor the old month.
    auto porId = TSQLTicketsItem::CriaEPopula(id);
    EXPECT_EQ(porId->ID, id);
    EXPECT_EQ(porId->Path_Completo(), QStringLiteral("2025/Maio/1900.0001/"));

    auto porWhere =
        TSQLTicketsItem::CriaEPopula(QStringLiteral("Protocolo=?"), {QStringLiteral("{1900.0001}")});
    // A load by condition fills the fields row by row, so the path must be rebuilt on this route
    // too and not just in a load by ID.
    ASSERT_TRUE(porWhere->fillOne());
    EXPECT_EQ(porWhere->Path_Mes(), QStringLiteral("Maio"));
    EXPECT_EQ(porWhere->Path_Completo(), QStringLiteral("2025/Maio/1900.0001/"));
}

// A ticket that has a protocol keeps it; one without gets a temporary text, which must end up both
// in the object and in the stored row.
TEST_F(ModeloTest, TicketInsertKeepsItsProtocolOrTakesATemporaryOne) {
    TSQLTickets comProtocolo;
    comProtocolo.Protocolo = QStringLiteral("{1900.0001}");
    const qint64 id1 = comProtocolo.Insere();
    ASSERT_GT(id1, 0);
    EXPECT_EQ(comProtocolo.ID, id1);
    EXPECT_EQ(TSQLTickets::CriaEPopula(id1)->Protocolo, QStringLiteral("{1900.0001}"));

    TSQLTickets semProtocolo;
    semProtocolo.Assunto = QStringLiteral("Pedido");
    const qint64 id2 = semProtocolo.Insere();
    ASSERT_GT(id2, 0);
    EXPECT_NE(id2, id1);
    // Anchored at both ends, so nothing but digits may follow the prefix.
    const QRegularExpression temporario(QStringLiteral("^TMP_[0-9]+$"));
    EXPECT_TRUE(temporario.match(semProtocolo.Protocolo).hasMatch()) << semProtocolo.Protocolo.toStdString();
    auto lido = TSQLTickets::CriaEPopula(id2);
    EXPECT_EQ(lido->Protocolo, semProtocolo.Protocolo);
    EXPECT_EQ(lido->Assunto, QStringLiteral("Pedido")); // inserted with its data
    bool ok = false;
    // Skips the four characters of "TMP_". The conversion is checked on its own because a failed
    // one returns 0 and would pass the range check below.
    semProtocolo.Protocolo.mid(4).toULongLong(&ok);
    EXPECT_TRUE(ok);
    // The number has to fit in 32 unsigned bits.
    EXPECT_LE(semProtocolo.Protocolo.mid(4).toULongLong(), 0xFFFFFFFFull);
}

namespace {

// Gives each class a factory with the same signature, so that a plain function pointer in a table
// can stand for the class.
template <class C> std::unique_ptr<TSQLRecordBase> Novo() {
    return std::make_unique<C>();
}

struct CasoEnum {
    // Creates a new object for the case, so no value carries over from another one.
    std::unique_ptr<TSQLRecordBase> (*cria)();
    const char* campo;
    const char* valor;
    int ordinal;
};

// Returns the exception's text for comparison. When nothing is raised it gives a fixed text, so
// the comparison fails with a readable message instead of passing unnoticed.
QString TextoDaExcecao(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("(nothing raised)");
}

} // namespace

// The identifier is turned into its ordinal and written to the field of the object. The same field
// name can belong to different enumerations: Tipo takes ttPresencial in a ticket and tlErro in a
// log.
TEST(SalvaCampoEnumeradoTest, EachHandledFieldTakesTheOrdinalOfItsIdentifier) {
    const CasoEnum casos[] = {
        {&Novo<TSQLCaixas>, "TipoDistribuicao", "tdFila", 2},
        {&Novo<TSQLCaixas>, "Chat_PadraoDoEmail", "cheLiveZilla", 0},
        {&Novo<TSQLTickets>, "Status", "tsCancelado", 2},
        {&Novo<TSQLTickets>, "Tipo", "ttPresencial", 3},
        {&Novo<TSQLTicketsItem>, "Localizacao", "tilRascunho", 5},
        {&Novo<TSQLTicketsItem>, "Definicao", "tidAuditoria", 3},
        {&Novo<TSQLTicketsItem>, "Criado_Por", "tioInterno", 1},
        {&Novo<TSQLTicketsItem>, "Prioridade", "tipCritico", 2},
        {&Novo<TSQLConfigUsuario>, "EfeitoTela", "etRandomSegmentedFade", 3},
        {&Novo<TSQLLogs>, "Tipo", "tlErro", 0},
        {&Novo<TSQLUsuarios>, "Auditoria", "uaEhAuditado", 2},
    };
    for (const CasoEnum& c : casos) {
        auto r = c.cria();
        SCOPED_TRACE(r->tableDef().className.toStdString() + "." + c.campo);
        const orm::FieldDef* f = r->tableDef().field(QString::fromUtf8(c.campo));
        // Stops the test when the class has no such field, since the pointer is dereferenced
        // below.
        ASSERT_NE(f, nullptr);
        r->setValue(*f, 9); // so that ordinal 0 is seen to be written
        r->SalvaCampoEnumerado(QString::fromUtf8(c.campo), QString::fromUtf8(c.valor), *f);
        EXPECT_EQ(r->value(*f).toInt(), c.ordinal);
    }
}

TEST(SalvaCampoEnumeradoTest, OtherFieldsAndUnknownIdentifiersAreRefused) {
    TSQLTicketsItem item;
    const orm::TableDef& d = TSQLTicketsItem::Def();
    // Returns the refusal text for one field and value. The same item serves all the calls, so a
    // value written by mistake would show in the checks at the end.
    const auto erro = [&](const char* campo, const char* valor) {
        return TextoDaExcecao([&] {
            item.SalvaCampoEnumerado(QString::fromUtf8(campo), QString::fromUtf8(valor),
                                     *d.field(QString::fromUtf8(campo)));
        });
    };
    // Being a field of the table is not enough: the class must also handle it by name.
    EXPECT_EQ(erro("Status", "tisAuditado"),
              QStringLiteral("Campo Status não tratado no SalvaCampoEnumerado. Classe TSQLTicketsItem"));
    EXPECT_EQ(
        erro("SituacaoAuditoria", "tisaPendente"),
        QStringLiteral("Campo SituacaoAuditoria não tratado no SalvaCampoEnumerado. Classe TSQLTicketsItem"));
    // Field names compare exactly.
    EXPECT_EQ(erro("localizacao", "tilSaida"),
              QStringLiteral("Campo localizacao não tratado no SalvaCampoEnumerado. Classe TSQLTicketsItem"));
    // An identifier of another enumeration, or none at all.
    EXPECT_EQ(erro("Localizacao", "tidSPAM"),
              QStringLiteral("Campo Localizacao não tratado no SalvaCampoEnumerado. Classe TSQLTicketsItem"));
    // Identifiers compare with regard to case too, and the message blames the field in the same
    // words whether the name or the value was the problem.
    EXPECT_EQ(erro("Localizacao", "TILSAIDA"),
              QStringLiteral("Campo Localizacao não tratado no SalvaCampoEnumerado. Classe TSQLTicketsItem"));
    // The refused calls left the item at its initial values.
    EXPECT_EQ(item.Status, tisNormal);
    EXPECT_EQ(item.Localizacao, tilEntrada);

    // A class outside the list does not handle its enumerated field.
    TSQLTicketsHistorico h;
    // Here the exception type is checked, so callers can tell this refusal from other errors.
    EXPECT_THROW(h.SalvaCampoEnumerado(QStringLiteral("Tipo"), QStringLiteral("thtCriou"),
                                       *TSQLTicketsHistorico::Def().field(u"Tipo")),
                 ESemSalvaCampoEnumerado);
}

TEST(TAcessosTest, SetOperations) {
    TAcessos s{acInclui, acApaga};
    EXPECT_TRUE(s.contains(acInclui));
    EXPECT_TRUE(s.contains(acApaga));
    EXPECT_FALSE(s.contains(acAcessa));
    EXPECT_FALSE(s.contains(acAltera));
    // include and exclude change the set in place and return it, which allows chaining. Adding
    // acAcessa and removing acApaga from {acInclui, acApaga} leaves {acAcessa, acInclui}.
    s.include(acAcessa).exclude(acApaga);
    EXPECT_EQ(s, (TAcessos{acAcessa, acInclui}));
    EXPECT_EQ(s | TAcessos{acAltera}, (TAcessos{acAcessa, acInclui, acAltera}));
    // The intersection keeps acInclui alone, since acApaga was removed from s above.
    EXPECT_EQ((s & TAcessos{acInclui, acApaga}), TAcessos{acInclui});
    EXPECT_TRUE(TAcessos().isEmpty());
    // 0xF0 sets bits 4 to 7, which belong to no right; they are dropped, so stray bits cannot make
    // a set look filled.
    EXPECT_TRUE(TAcessos::fromBits(0xF0).isEmpty());
}
