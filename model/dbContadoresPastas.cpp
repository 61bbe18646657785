// Contadores das pastas de e-mail: quantos itens há e quantos cada usuário leu, por grupo de
// (localização, caixa, atendente, definição, tipo do ticket), mantidos pelo próprio banco em
// gatilhos, na mesma transação que grava os itens. A contagem das pastas lê só esses grupos, que
// não crescem com a caixa postal.
#include "model/dbModelo.h"

#include "common/untFuncoesGerais.h"
#include "platform/orm/Database.h"

#include <QStringList>

namespace {

// Versão dos gatilhos no nome: uma versão nova refaz tabelas, gatilhos e contagem.
const QString kPrefixo = QStringLiteral("CNT1_");

// As colunas da chave de um grupo (nulo vira -1: IDs e enumerações nunca são negativos).
const QString kColunas = QStringLiteral("Localizacao, Caixa, Atendente, Definicao, TipoTicket");

// A chave do grupo de uma linha de TicketsItem (r: new, old ou o apelido da tabela).
QString Chave(const QString& r) {
    return QStringLiteral("ifnull(%1.Localizacao,-1), ifnull(%1.ID_Caixa,-1), ifnull(%1.ID_Atendente,-1), "
                          "ifnull(%1.Definicao,-1), "
                          "ifnull((select t.Tipo from Tickets t where t.ID=%1.ID_Ticket),-1)")
        .arg(r);
}

// Mesma chave com o tipo do ticket dado (movimentos de um ticket inteiro).
QString ChaveComTipo(const QString& r, const QString& Tipo) {
    return QStringLiteral("ifnull(%1.Localizacao,-1), ifnull(%1.ID_Caixa,-1), ifnull(%1.ID_Atendente,-1), "
                          "ifnull(%1.Definicao,-1), %2")
        .arg(r, Tipo);
}

const QString kConflitoItens =
    QStringLiteral(" on conflict(Localizacao, Caixa, Atendente, Definicao, TipoTicket) "
                   "do update set Total=Total+excluded.Total;");
const QString kConflitoLidos =
    QStringLiteral(" on conflict(Usuario, Localizacao, Caixa, Atendente, Definicao, TipoTicket) "
                   "do update set Lidos=Lidos+excluded.Lidos;");

// Soma Sinal (+1/-1) aos grupos da linha r de TicketsItem (new ou old).
QString SomaLinha(const QString& r, int Sinal) {
    return QStringLiteral("insert into ContagemItens(%1, Total) values(%2, %3)")
               .arg(kColunas, Chave(r))
               .arg(Sinal) +
           kConflitoItens +
           QStringLiteral("insert into ContagemLidos(Usuario, %1, Lidos) select u.ID, %2, %3 from Usuarios u "
                          "where length(%4.LidoPor)>2 and instr(%4.LidoPor, '.'||u.ID||'.')>0")
               .arg(kColunas, Chave(r))
               .arg(Sinal)
               .arg(r) +
           kConflitoLidos;
}

// Soma Sinal vezes os itens do ticket Ticket, com o tipo Tipo, aos grupos.
QString SomaTicket(const QString& Ticket, const QString& Tipo, int Sinal) {
    return QStringLiteral("insert into ContagemItens(%1, Total) select %2, %3*count(*) from TicketsItem i "
                          "where i.ID_Ticket=%4 group by 1,2,3,4,5")
               .arg(kColunas, ChaveComTipo(QStringLiteral("i"), Tipo))
               .arg(Sinal)
               .arg(Ticket) +
           kConflitoItens +
           QStringLiteral("insert into ContagemLidos(Usuario, %1, Lidos) select u.ID, %2, %3*count(*) "
                          "from TicketsItem i join Usuarios u on instr(i.LidoPor, '.'||u.ID||'.')>0 "
                          "where i.ID_Ticket=%4 and length(i.LidoPor)>2 group by 1,2,3,4,5,6")
               .arg(kColunas, ChaveComTipo(QStringLiteral("i"), Tipo))
               .arg(Sinal)
               .arg(Ticket) +
           kConflitoLidos;
}

// Os lidos de um usuário recontados de todos os itens (usuário novo ou de ID mudado).
QString RecontaUsuario(const QString& Usuario) {
    return QStringLiteral("delete from ContagemLidos where Usuario=%1;"
                          "insert into ContagemLidos(Usuario, %2, Lidos) select %1, %3, count(*) "
                          "from TicketsItem i where length(i.LidoPor)>2 and instr(i.LidoPor, '.'||%1||'.')>0 "
                          "group by 2,3,4,5,6;")
        .arg(Usuario, kColunas, Chave(QStringLiteral("i")));
}

QStringList Gatilhos() {
    const QString itemMuda =
        QStringLiteral("old.Localizacao is not new.Localizacao or old.ID_Caixa is not new.ID_Caixa "
                       "or old.ID_Atendente is not new.ID_Atendente or old.Definicao is not "
                       "new.Definicao or old.ID_Ticket is not new.ID_Ticket or old.LidoPor is "
                       "not new.LidoPor");
    const QString tipoDoTicketAgora =
        QStringLiteral("ifnull((select t.Tipo from Tickets t where t.ID=i.ID_Ticket),-1)");
    return {
        QStringLiteral("create trigger %1ItemInsere after insert on TicketsItem begin %2 end")
            .arg(kPrefixo, SomaLinha(QStringLiteral("new"), 1)),
        QStringLiteral("create trigger %1ItemApaga after delete on TicketsItem begin %2 end")
            .arg(kPrefixo, SomaLinha(QStringLiteral("old"), -1)),
        QStringLiteral("create trigger %1ItemMuda after update on TicketsItem when %2 begin %3 %4 end")
            .arg(kPrefixo, itemMuda, SomaLinha(QStringLiteral("old"), -1),
                 SomaLinha(QStringLiteral("new"), 1)),
        // O tipo do ticket entra na chave dos seus itens.
        QStringLiteral("create trigger %1TicketInsere after insert on Tickets begin %2 %3 end")
            .arg(kPrefixo, SomaTicket(QStringLiteral("new.ID"), QStringLiteral("-1"), -1),
                 SomaTicket(QStringLiteral("new.ID"), QStringLiteral("ifnull(new.Tipo,-1)"), 1)),
        QStringLiteral("create trigger %1TicketApaga after delete on Tickets begin %2 %3 end")
            .arg(kPrefixo, SomaTicket(QStringLiteral("old.ID"), QStringLiteral("ifnull(old.Tipo,-1)"), -1),
                 SomaTicket(QStringLiteral("old.ID"), QStringLiteral("-1"), 1)),
        QStringLiteral("create trigger %1TicketMuda after update on Tickets when old.Tipo is not new.Tipo or "
                       "old.ID<>new.ID begin %2 %3 end")
            .arg(kPrefixo, SomaTicket(QStringLiteral("old.ID"), QStringLiteral("ifnull(old.Tipo,-1)"), -1),
                 SomaTicket(QStringLiteral("old.ID"), tipoDoTicketAgora, 1)),
        QStringLiteral(
            "create trigger %1TicketMudaID after update on Tickets when old.ID<>new.ID begin %2 %3 end")
            .arg(kPrefixo, SomaTicket(QStringLiteral("new.ID"), QStringLiteral("-1"), -1),
                 SomaTicket(QStringLiteral("new.ID"), QStringLiteral("ifnull(new.Tipo,-1)"), 1)),
        // Os lidos são por usuário: um usuário novo (ou de ID mudado) é recontado; o que sai, apagado.
        QStringLiteral("create trigger %1UsuarioInsere after insert on Usuarios begin %2 end")
            .arg(kPrefixo, RecontaUsuario(QStringLiteral("new.ID"))),
        QStringLiteral("create trigger %1UsuarioApaga after delete on Usuarios begin "
                       "delete from ContagemLidos where Usuario=old.ID; end")
            .arg(kPrefixo),
        QStringLiteral("create trigger %1UsuarioMudaID after update on Usuarios when old.ID<>new.ID begin "
                       "delete from ContagemLidos where Usuario=old.ID; %2 end")
            .arg(kPrefixo, RecontaUsuario(QStringLiteral("new.ID"))),
    };
}

} // namespace

void CriaContadoresPastas(orm::Database& Dados) {
    const QStringList gatilhos = Gatilhos();
    const std::unique_ptr<orm::ResultTable> existentes = Dados.query(
        QStringLiteral("select (select count(*) from sqlite_master where type='trigger' and name like ?), "
                       "(select count(*) from sqlite_master where type='table' and name in "
                       "('ContagemItens','ContagemLidos'))"),
        {kPrefixo + QLatin1Char('%')});
    if (existentes && existentes->rowCount() == 1 && existentes->value(0, 0).toInt() == gatilhos.size() &&
        existentes->value(0, 1).toInt() == 2)
        return;
    // Falta algo (base nova ou de antes dos contadores, ou outra versão): tudo refeito e recontado
    // numa transação só, para que nenhum item gravado escape da contagem.
    QStringList sql{QStringLiteral("savepoint contadores_pastas")};
    const std::unique_ptr<orm::ResultTable> velhos = Dados.query(
        QStringLiteral("select name from sqlite_master where type='trigger' and name like 'CNT%'"));
    for (int r = 0; velhos && r < velhos->rowCount(); ++r)
        sql << QStringLiteral("drop trigger if exists ") + velhos->value(r, 0).toString();
    sql << QStringLiteral("drop table if exists ContagemItens")
        << QStringLiteral("drop table if exists ContagemLidos")
        << QStringLiteral("create table ContagemItens(%1, Total integer not null, "
                          "primary key(Localizacao, Caixa, Atendente, Definicao, TipoTicket)) without rowid")
               .arg(QStringLiteral(
                   "Localizacao integer not null, Caixa integer not null, Atendente integer not null, "
                   "Definicao integer not null, TipoTicket integer not null"))
        << QStringLiteral(
               "create table ContagemLidos(Usuario integer not null, %1, Lidos integer not null, "
               "primary key(Usuario, Localizacao, Caixa, Atendente, Definicao, TipoTicket)) without rowid")
               .arg(QStringLiteral(
                   "Localizacao integer not null, Caixa integer not null, Atendente integer not null, "
                   "Definicao integer not null, TipoTicket integer not null"))
        << QStringLiteral("insert into ContagemItens(%1, Total) select %2, count(*) from TicketsItem i "
                          "group by 1,2,3,4,5")
               .arg(kColunas, Chave(QStringLiteral("i")))
        << QStringLiteral("insert into ContagemLidos(Usuario, %1, Lidos) select u.ID, %2, count(*) "
                          "from TicketsItem i join Usuarios u on instr(i.LidoPor, '.'||u.ID||'.')>0 "
                          "where length(i.LidoPor)>2 group by 1,2,3,4,5,6")
               .arg(kColunas, Chave(QStringLiteral("i")));
    sql += gatilhos;
    sql << QStringLiteral("release contadores_pastas");
    if (!Dados.executeAll(sql.join(QStringLiteral(";\n")))) {
        const QString erro = Dados.lastErrorText();
        Dados.executeAll(QStringLiteral("rollback to contadores_pastas; release contadores_pastas"));
        throw orm::Error(QStringLiteral("Não foi possível criar os contadores das pastas: ") + erro);
    }
}
