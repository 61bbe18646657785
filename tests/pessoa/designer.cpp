// Person-like check of the report designer (scripts/person-check-designer.sh): a temporary
// database with tickets and a report of two queries, opened in the designer as "&Gerar" opens it
// (the default layout over the live data, the report functions registered). Saving writes the
// layout into the report's Template; the program prints it when the designer closes.
#include "model/dbModelo.h"
#include "model/dbRelatorios.h"
#include "model/dbTickets.h"
#include "platform/orm/Database.h"
#include "platform/orm/DateTime.h"
#include "platform/ui/qt_bridge.h"
#include "reports/designer/untDesigner.h"
#include "reports/untRapFunc001.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::setBridge(std::make_shared<ui::QtBridge>());
    QTemporaryDir tmp;
    std::unique_ptr<orm::Model> modelo(CriaModeloDB());
    orm::Database db(tmp.filePath(QStringLiteral("V2.db3")), *modelo);
    db.open();
    db.createMissingTables();
    for (int i = 0; i < 80; ++i) {
        TSQLTickets t;
        t.ID_Atendente = 1 + i % 4;
        t.Assunto = QStringLiteral("Chamado %1").arg(i + 1);
        t.Criado_EM = orm::toDayCount(QDate(2026, 2, 20).addDays(i));
        db.add(t, true, false);
    }
    TSQLRelatorios r;
    r.Nome = QStringLiteral("Chamados por atendente");
    r.Pasta = QStringLiteral("Atendimento@");
    const qint64 id = db.add(r, true, false);
    TSQLConsultas q;
    q.ID_Relatorio = int(id);
    q.Nome = QStringLiteral("Chamados");
    q.SQL_Texto = QStringLiteral("select ID, Assunto, ID_Atendente from Tickets order by ID");
    db.add(q, true, false);
    TSQLConsultas q2;
    q2.ID_Relatorio = int(id);
    q2.Nome = QStringLiteral("Itens do chamado");
    q2.SQL_Texto = QStringLiteral("select ID, ID_Ticket, Assunto, Comentario from TicketsItem");
    db.add(q2, true, false);

    (void)NomesFuncoesRelatorio(); // as funções de relatório registradas
    TValoresRelatorio v;
    v.sIdRel = QString::number(id);
    v.sTitulo = r.Nome;
    auto logica = std::make_unique<TDesignerLogica>(TdmRel(db, tmp.path()).PreparaRelatorio(v), r.Nome);
    logica->Salvar = [&db, id](const QByteArray& Template) {
        TSQLRelatorios rel;
        if (!db.retrieve(rel, id))
            return QStringLiteral("O relatório não existe mais.");
        rel.Template = QString::fromUtf8(Template);
        return db.update(rel) ? QString() : db.lastErrorText();
    };
    TfrmDesigner designer(std::move(logica));
    designer.exec();
    TSQLRelatorios salvo;
    db.retrieve(salvo, id);
    std::printf("Template: %d bytes\n", int(salvo.Template.size()));
    return 0;
}
