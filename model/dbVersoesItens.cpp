// Versões dos itens: cada item que entra, muda ou sai ganha uma versão maior que todas as já
// gravadas (VersaoItens: ID do item -> versão; o item apagado fica com a sua última), pelo próprio
// banco em gatilhos, na mesma transação que grava o item. Quem leu uma lista na versão V pede só
// os itens de versão maior que V (um índice limitado pelo que mudou), não a pasta inteira.
//
// As versões só valem dentro de uma geração (GeracaoItens: uma linha, um número ao acaso, novo a
// cada abertura do banco pelo servidor). Um banco trocado com o servidor parado (a restauração de
// um backup) volta a versões já dadas a outros itens: a lista lida em outra geração é lida inteira.
#include "model/dbVersoesItens.h"

#include "platform/orm/Database.h"

#include <QRandomGenerator>
#include <QStringList>

namespace {

// Versão dos gatilhos no nome: uma versão nova refaz a tabela e os gatilhos.
const QString kPrefixo = QStringLiteral("VER1_");

// A próxima versão.
const QString kProxima = QStringLiteral("(select ifnull(max(Versao),0)+1 from VersaoItens)");

// O item de ID Item ganha a próxima versão.
QString Marca(const QString& Item) {
    return QStringLiteral("insert into VersaoItens(ID_Item, Versao) values(%1, %2) "
                          "on conflict(ID_Item) do update set Versao=excluded.Versao;")
        .arg(Item, kProxima);
}

// Os itens que satisfazem Condicao (sobre o item "i") ganham a próxima versão: o que a lista mostra
// deles mudou sem que a linha do item mudasse (o tipo do ticket, o nome do atendente ou da caixa).
QString MarcaOnde(const QString& Condicao) {
    return QStringLiteral("insert into VersaoItens(ID_Item, Versao) select i.ID, %1 from TicketsItem i "
                          "where %2 on conflict(ID_Item) do update set Versao=excluded.Versao;")
        .arg(kProxima, Condicao);
}

QStringList Gatilhos() {
    return {
        QStringLiteral("create trigger %1ItemInsere after insert on TicketsItem begin %2 end")
            .arg(kPrefixo, Marca(QStringLiteral("new.ID"))),
        QStringLiteral("create trigger %1ItemApaga after delete on TicketsItem begin %2 end")
            .arg(kPrefixo, Marca(QStringLiteral("old.ID"))),
        QStringLiteral("create trigger %1ItemMuda after update on TicketsItem begin %2 end")
            .arg(kPrefixo, Marca(QStringLiteral("new.ID"))),
        QStringLiteral(
            "create trigger %1ItemMudaID after update on TicketsItem when old.ID<>new.ID begin %2 end")
            .arg(kPrefixo, Marca(QStringLiteral("old.ID"))),
        // O tipo do ticket decide se os seus itens estão nas pastas de e-mail.
        QStringLiteral("create trigger %1TicketInsere after insert on Tickets begin %2 end")
            .arg(kPrefixo, MarcaOnde(QStringLiteral("i.ID_Ticket=new.ID"))),
        QStringLiteral("create trigger %1TicketApaga after delete on Tickets begin %2 end")
            .arg(kPrefixo, MarcaOnde(QStringLiteral("i.ID_Ticket=old.ID"))),
        QStringLiteral("create trigger %1TicketMuda after update on Tickets when old.Tipo is not new.Tipo or "
                       "old.ID<>new.ID begin %2 %3 end")
            .arg(kPrefixo, MarcaOnde(QStringLiteral("i.ID_Ticket=old.ID")),
                 MarcaOnde(QStringLiteral("i.ID_Ticket=new.ID"))),
        // Os nomes do atendente e da caixa vêm na linha da lista.
        QStringLiteral("create trigger %1UsuarioMuda after update on Usuarios when old.Nome is not new.Nome "
                       "or old.ID<>new.ID begin %2 %3 end")
            .arg(kPrefixo, MarcaOnde(QStringLiteral("i.ID_Atendente=old.ID")),
                 MarcaOnde(QStringLiteral("i.ID_Atendente=new.ID"))),
        QStringLiteral("create trigger %1CaixaMuda after update on Caixas when old.Nome is not new.Nome or "
                       "old.Grupo is not new.Grupo or old.ID<>new.ID begin %2 %3 end")
            .arg(kPrefixo, MarcaOnde(QStringLiteral("i.ID_Caixa=old.ID")),
                 MarcaOnde(QStringLiteral("i.ID_Caixa=new.ID"))),
    };
}

// Uma geração nova: nenhuma lista lida antes desta abertura vale por versões.
void RenovaGeracao(orm::Database& Dados) {
    qint64 geracao = qint64(QRandomGenerator::system()->generate64() >> 1);
    if (geracao == 0)
        geracao = 1;
    if (!Dados.executeAll(
            QStringLiteral("create table if not exists GeracaoItens(ID integer primary key check(ID=1), "
                           "Geracao integer not null);\n"
                           "insert into GeracaoItens(ID, Geracao) values(1, %1) "
                           "on conflict(ID) do update set Geracao=excluded.Geracao")
                .arg(geracao)))
        throw orm::Error(QStringLiteral("Não foi possível criar a geração dos itens: ") +
                         Dados.lastErrorText());
}

// Falta algo (base nova ou de antes das versões, ou outra versão dos gatilhos): tudo refeito numa
// transação só; os itens que existem e os já apagados ganham todos uma versão nova, maior que as
// de antes: quem tinha lido uma lista nada perde.
void RefazVersoes(orm::Database& Dados, const QStringList& Gatilhos) {
    QStringList sql{QStringLiteral("savepoint versoes_itens")};
    const std::unique_ptr<orm::ResultTable> velhos = Dados.query(
        QStringLiteral("select name from sqlite_master where type='trigger' and name like 'VER%'"));
    for (int r = 0; velhos && r < velhos->rowCount(); ++r)
        sql << QStringLiteral("drop trigger if exists ") + velhos->value(r, 0).toString();
    sql << QStringLiteral("create table if not exists VersaoItens(ID_Item integer primary key, "
                          "Versao integer not null)")
        << QStringLiteral("create index if not exists VersaoItensVersao on VersaoItens(Versao)")
        << QStringLiteral("insert into VersaoItens(ID_Item, Versao) select i.ID, 0 from TicketsItem i "
                          "where true on conflict(ID_Item) do nothing")
        << QStringLiteral("update VersaoItens set Versao=") + kProxima;
    sql += Gatilhos;
    sql << QStringLiteral("release versoes_itens");
    if (!Dados.executeAll(sql.join(QStringLiteral(";\n")))) {
        const QString erro = Dados.lastErrorText();
        Dados.executeAll(QStringLiteral("rollback to versoes_itens; release versoes_itens"));
        throw orm::Error(QStringLiteral("Não foi possível criar as versões dos itens: ") + erro);
    }
}

} // namespace

void CriaVersoesItens(orm::Database& Dados) {
    const QStringList gatilhos = Gatilhos();
    const std::unique_ptr<orm::ResultTable> existentes = Dados.query(
        QStringLiteral("select (select count(*) from sqlite_master where type='trigger' and name like ?), "
                       "(select count(*) from sqlite_master where type='table' and name='VersaoItens')"),
        {kPrefixo + QLatin1Char('%')});
    if (!existentes || existentes->rowCount() != 1 || existentes->value(0, 0).toInt() != gatilhos.size() ||
        existentes->value(0, 1).toInt() != 1)
        RefazVersoes(Dados, gatilhos);
    RenovaGeracao(Dados);
}
