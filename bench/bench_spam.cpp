// "Apagar SPAMs" on a large SPAM folder: 10,000 SPAM items from 2,000 senders purged through the
// client's core over the HTTP service (the items still SPAM read in one query, the black list and
// the orphan tickets and customers in one query each, every write in one batch), against the same
// deletes and black-list inserts sent by hand as one batch to the same service. Goal: at most 3x.
//   bench_spam [rounds] [items] [senders]
#include "base_bench.h"
#include "servico_bench.h"

#include "client/email/logic/untSpamLixeiraLogica.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"
#include "model/dbClientes.h"
#include "model/dbListaNegra.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "platform/orm/DateTime.h"
#include "platform/ui/scripted_bridge.h"
#include "server/untAcoesEmail_Servidor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// One round's SPAM folder, written in-process, and what a purge of it must write.
struct TPastaSpam {
    QList<TLinhaSpam> linhas;
    orm::Batch esperado; // the same deletes and black-list inserts, by hand
    int itens = 0, tickets = 0, clientes = 0, enderecos = 0;
};

TPastaSpam Gera(orm::Database& db, int Itens, int Remetentes, int Rodada) {
    TPastaSpam p;
    // The black list starts each round with one sender in four already on it.
    auto antigos = db.select(TSQLListaNegra::Def(), {QStringLiteral("ID")}, QString(), {});
    orm::Batch limpa;
    for (int r = 0; antigos && r < antigos->rowCount(); ++r)
        limpa.remove(TSQLListaNegra::Def(), antigos->value(r, 0).toLongLong());
    db.sendBatch(limpa, nullptr);
    db.transactionBegin();
    const double agora = orm::toDayCount(QDateTime::currentDateTime());
    const int porRemetente = std::max(1, Itens / Remetentes);
    for (int k = 0; k < Remetentes; ++k) {
        const QString endereco = QStringLiteral("remetente%1.r%2@spam.test").arg(k).arg(Rodada);
        const QString texto = QStringLiteral("Oferta %1 <Remetente%1.R%2@Spam.TEST>").arg(k).arg(Rodada);
        TSQLClientes c;
        c.Nome = QStringLiteral("Remetente %1").arg(k);
        const qint64 cliente = db.add(c, true, false);
        if (k % 4 == 0) {
            TSQLListaNegra n;
            n.Email = endereco;
            n.IncluidoEm = agora;
            db.add(n, true, false);
        } else {
            TSQLListaNegra n;
            n.Email = endereco;
            n.IncluidoEm = agora;
            p.esperado.add(n);
            ++p.enderecos;
        }
        // One customer in five also wrote a real message: that ticket and the customer stay.
        const bool ficaCliente = k % 5 == 0 || k % 10 == 1;
        if (k % 5 == 0) {
            TSQLTickets t;
            t.Tipo = ttEmail;
            t.ID_Caixa = 1;
            t.ID_Cliente = int(cliente);
            TSQLTicketsItem i;
            i.ID_Ticket = int(db.add(t, true, false));
            i.ID_Cliente = int(cliente);
            i.ID_Caixa = 1;
            i.Localizacao = tilEntrada;
            i.Cliente = texto;
            db.add(i, true, false);
        }
        for (int n = 0; n < porRemetente && p.linhas.size() < Itens; ++n) {
            TSQLTickets t;
            t.Tipo = ttEmail;
            t.ID_Caixa = 1;
            t.ID_Cliente = int(cliente);
            t.Protocolo = QStringLiteral("{26A.%1}").arg(p.linhas.size());
            const qint64 ticket = db.add(t, true, false);
            TSQLTicketsItem i;
            i.ID_Ticket = int(ticket);
            i.ID_Cliente = int(cliente);
            i.ID_Caixa = 1;
            i.Localizacao = tilSPAM;
            i.Definicao = tidSPAM;
            i.Assunto = QStringLiteral("Ganhe já %1").arg(n);
            i.Cliente = texto;
            const qint64 item = db.add(i, true, false);
            // One sender in ten has a normal item in the same ticket as its first SPAM: it stays.
            bool ficaTicket = false;
            if (k % 10 == 1 && n == 0) {
                i.Localizacao = tilEntrada;
                i.Definicao = tidNormal;
                db.add(i, true, false);
                ficaTicket = true;
            }
            TLinhaSpam l;
            l.ID = item;
            l.IDTicket = ticket;
            l.Caixa = 1;
            l.EmailParaResposta = texto;
            l.Spam = true;
            p.linhas << l;
            p.esperado.remove(TSQLTicketsItem::Def(), item);
            ++p.itens;
            if (!ficaTicket) {
                p.esperado.remove(TSQLTickets::Def(), ticket);
                ++p.tickets;
            }
        }
        if (!ficaCliente) {
            p.esperado.remove(TSQLClientes::Def(), cliente);
            ++p.clientes;
        }
    }
    db.commit();
    return p;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rodadas = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int itens = argc > 2 ? std::max(100, atoi(argv[2])) : 10000;
    const int remetentes = argc > 3 ? std::max(1, atoi(argv[3])) : 2000;
    QTemporaryDir tmp;
    bench::TBaseBench base(tmp.filePath(QStringLiteral("V2.db3")), bench::ComIndices);
    orm::Database& db = base.Banco;
    TSQLCaixas caixa;
    caixa.Nome = QStringLiteral("Suporte");
    db.add(caixa, true, false);
    TSQLUsuarios admin;
    admin.Login = QStringLiteral("ADMIN");
    admin.Nome = QStringLiteral("Administrador");
    admin.Administrador = true;
    const qint64 idAdmin = db.add(admin, true, false);

    bench::TServicoBench servico(db, *base.Modelo);
    if (!servico.Inicia(idAdmin, true))
        return 1;
    // Os serviços de método das ações de e-mail, como o servidor os registra.
    RegistraAcoesEmail(servico.Servidor(), db);
    auto ponte = std::make_shared<ui::ScriptedBridge>();
    ui::setBridge(ponte);
    TSpamLixeira spam(servico.Sessao);

    double nucleo = 0, lote = 0;
    int apagados = 0;
    TPastaSpam ultima;
    for (int r = 0; r <= rodadas; ++r) { // round 0 warms up
        TPastaSpam a = Gera(db, itens, remetentes, 2 * r);
        ponte->answerMessage(ui::IDYES); // "Deseja realmente apagar os SPAMs selecionados?"
        QElapsedTimer t;
        t.start();
        apagados = int(spam.ApagaSPAMs(a.linhas).size());
        const double msNucleo = double(t.nsecsElapsed()) / 1e6;

        TPastaSpam b = Gera(db, itens, remetentes, 2 * r + 1);
        t.restart();
        const bool ok = servico.Cliente().sendBatch(b.esperado, nullptr);
        const double msLote = double(t.nsecsElapsed()) / 1e6;
        if (!ok || apagados != a.itens) {
            std::fprintf(stderr, "round %d failed: batch %s, %d of %d items purged\n", r,
                         ok ? "ok" : "refused", apagados, a.itens);
            return 1;
        }
        if (r > 0) {
            nucleo += msNucleo;
            lote += msLote;
        }
        ultima = a;
    }
    nucleo /= rodadas;
    lote /= rodadas;
    const qint64 restantes =
        db.count(TSQLTicketsItem::Def(), QStringLiteral("Localizacao=?"), {int(tilSPAM)}).value_or(-1);
    std::printf("\"Apagar SPAMs\": %d SPAM items from %d senders (%d tickets and %d customers left empty, "
                "%d new black-list addresses)\n",
                ultima.itens, remetentes, ultima.tickets, ultima.clientes, ultima.enderecos);
    std::printf("purge through the client's core over HTTP:        %.1f ms\n", nucleo);
    std::printf("the same writes sent by hand as one batch:        %.1f ms\n", lote);
    std::printf("ratio: %.2fx (goal: at most 3x); SPAM items left: %lld\n", nucleo / lote,
                static_cast<long long>(restantes));
    ui::setBridge(nullptr);
    return 0;
}
