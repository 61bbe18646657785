/*
 * Builds in memory the reports that come with the program, as packages with one query each,
 * without touching the database. For each report RelatoriosOriginais fills a TConsulta with table,
 * joins, fields and conditions, and keeps the RowID of the condition the user will answer.
 * Consulta then derives the SQL, the generator text and the parameter blocks from that object, and
 * Relatorio wraps the result. The TConsulta must be complete before it reaches Consulta, because
 * the three texts have to describe the same query.
 */
#include "server/untRelatorios_Originais.h"

#include "platform/orm/DateTime.h"
#include "reports/untParametrosRelatorio.h"

namespace {

// Ties a condition, by the RowID that NovaCondicao returned, to the label shown in the parameters
// dialog.
struct TParametro {
    QString RowID;
    QString NomeAmigavel;
};

// A consulta do pacote: o SQL, o texto do gerador e o bloco de parâmetros com os nomes amigáveis.
pacote_relatorios::TConsultaPacote Consulta(const TConsulta& C, const TModeloDados& Modelo,
                                            const QString& Nome, const QString& Descricao,
                                            const std::vector<TParametro>& Nomes) {
    // Collects the blocks of the conditions listed in Nomes, in that order. A condition left out
    // of Nomes gets no block here and so is not asked of the user.
    QString blocos;
    const QString gerados = C.BlocosParametros(Modelo, QString());
    for (const TParametro& p : Nomes) {
        TCondicaoAux b = LeBloco(PegaRowByID(p.RowID, gerados));
        // The generated block is read, given its label and written back, so its other data stays
        // as BlocosParametros produced it. Without a label, LinhasParametros would skip the
        // condition.
        b.NomeAmigavel = p.NomeAmigavel;
        blocos += EscreveBloco(b);
    }
    pacote_relatorios::TConsultaPacote q;
    q.Nome = Nome;
    q.Descricao = Descricao;
    q.Parametros = blocos;
    q.SQL_Texto = C.GeraSQL(Modelo);
    // The saved form of the same object, which TConsulta::Le reads back later to find the
    // conditions and their RowIDs.
    q.Query_Texto = QString::fromUtf8(C.Grava());
    return q;
}

// Condição "Campo está entre Param e Param" (o período do relatório).
QString Periodo(TConsulta& C, const QString& Tabela, const QString& Campo) {
    // The RowID is returned so the caller can label this condition; the same ID is used to reach
    // it through Acha.
    const QString id = C.NovaCondicao(QStringLiteral("0"), Tabela, Campo, TOperador::Entre);
    // True marks a value to be given when the report runs, so the text stays empty. Both ends of
    // the period are left to the user.
    C.Acha(id)->Valor1 = {true, {}};
    C.Acha(id)->Valor2 = {true, {}};
    return id;
}

// O atendente do chamado pelo seu nome: ID_Atendente não tem o nome da tabela dos usuários, então a
// junção não se infere. O chamado sem atendente (0) fica, com o nome vazio.
TJuncao JuncaoAtendente(const QString& Tickets) {
    // Reads as ID_Atendente in the tickets table matching ID in Usuarios.
    return {Tickets, QStringLiteral("ID_Atendente"), QStringLiteral("Usuarios"), QStringLiteral("ID")};
}

pacote_relatorios::TRelatorioPacote Relatorio(const QString& Nome, const QString& Descricao,
                                              pacote_relatorios::TConsultaPacote Q) {
    pacote_relatorios::TRelatorioPacote r;
    r.Nome = Nome;
    r.Pasta = PastaRelatoriosOriginais;
    r.Descricao = Descricao;
    // A fixed day instead of the clock, so building the list again gives the same value.
    r.AlteradoEm = orm::toDayCount(QDate(2026, 1, 1));
    r.Consultas.push_back(std::move(Q));
    return r;
}

} // namespace

// Each report is built in its own block, which keeps its TConsulta and RowIDs from being mixed
// with those of the next one.
std::vector<pacote_relatorios::TRelatorioPacote> RelatoriosOriginais(const TModeloDados& Modelo) {
    std::vector<pacote_relatorios::TRelatorioPacote> lista;
    const QString tickets = QStringLiteral("Tickets");
    const QString itens = QStringLiteral("TicketsItem");
    const QString usuarios = QStringLiteral("Usuarios");
    {
        TConsulta c;
        c.TabelaPrincipal = tickets;
        c.Juncoes = {JuncaoAtendente(tickets)};
        // The name has no aggregate while the ticket ID is counted, which gives totals per
        // attendant, sorted by name.
        c.Campos.push_back({usuarios, QStringLiteral("Nome"), TAgregado::Nenhum, QStringLiteral("Atendente"),
                            TOrdem::Ascendente});
        c.Campos.push_back({tickets, QStringLiteral("ID"), TAgregado::Conta, QStringLiteral("Chamados")});
        const QString periodo = Periodo(c, tickets, QStringLiteral("Criado_EM"));
        lista.push_back(
            Relatorio(QStringLiteral("Chamados por atendente"),
                      QStringLiteral("Quantos chamados cada atendente recebeu no período"),
                      Consulta(c, Modelo, QStringLiteral("Chamados por atendente"),
                               QStringLiteral("Chamados criados no período, contados por atendente"),
                               {{periodo, QStringLiteral("Criado em")}})));
    }
    {
        TConsulta c;
        c.TabelaPrincipal = itens;
        // The folder appears as its stored number, which is why the report's description explains
        // 0 and 1.
        c.Campos.push_back({itens, QStringLiteral("Localizacao"), TAgregado::Nenhum, QStringLiteral("Pasta"),
                            TOrdem::Ascendente});
        c.Campos.push_back({itens, QStringLiteral("ID"), TAgregado::Conta, QStringLiteral("Emails")});
        const QString periodo = Periodo(c, itens, QStringLiteral("Criado_EM"));
        // Só a entrada (recebidos) e a saída (respondidos).
        const QString pastas =
            c.NovaCondicao(QStringLiteral("0"), itens, QStringLiteral("Localizacao"), TOperador::NaLista);
        // False marks a fixed value, here the list 0 and 1. The RowID is not passed to Consulta,
        // so the dialog asks for the period alone and this filter stays in force.
        c.Acha(pastas)->Valor1 = {false, QStringLiteral("0,1")};
        lista.push_back(Relatorio(
            QStringLiteral("E-mails recebidos e respondidos"),
            QStringLiteral("E-mails recebidos (pasta 0, entrada) e respondidos (pasta 1, saída) no período"),
            Consulta(c, Modelo, QStringLiteral("Emails por pasta"),
                     QStringLiteral("E-mails do período por pasta"),
                     {{periodo, QStringLiteral("Criado em")}})));
    }
    {
        TConsulta c;
        c.TabelaPrincipal = tickets;
        c.Juncoes = {JuncaoAtendente(tickets)};
        // No field has an aggregate in this query, so tickets are listed one by one instead of
        // being counted.
        c.Campos.push_back({tickets, QStringLiteral("Protocolo")});
        c.Campos.push_back(
            {usuarios, QStringLiteral("Nome"), TAgregado::Nenhum, QStringLiteral("Atendente")});
        c.Campos.push_back({tickets, QStringLiteral("Criado_EM"), TAgregado::Nenhum,
                            QStringLiteral("Aberto em"), TOrdem::Ascendente});
        // The column holds the last update of the ticket, whatever caused it. The report puts it
        // beside the opening date and computes no duration.
        c.Campos.push_back(
            {tickets, QStringLiteral("Atualizado_EM"), TAgregado::Nenhum, QStringLiteral("Respondido em")});
        c.Campos.push_back({tickets, QStringLiteral("Assunto")});
        const QString periodo = Periodo(c, tickets, QStringLiteral("Criado_EM"));
        lista.push_back(
            Relatorio(QStringLiteral("Tempos de resposta"),
                      QStringLiteral("Cada chamado do período com a abertura e a última atualização"),
                      Consulta(c, Modelo, QStringLiteral("Tempos de resposta"),
                               QStringLiteral("Abertura e última atualização dos chamados"),
                               {{periodo, QStringLiteral("Aberto em")}})));
    }
    {
        TConsulta c;
        const QString clientes = QStringLiteral("Clientes");
        c.TabelaPrincipal = clientes;
        // The empty braces leave the column without a title of its own; they are needed to reach
        // the sort order, which comes after it.
        c.Campos.push_back({clientes, QStringLiteral("Nome"), TAgregado::Nenhum, {}, TOrdem::Ascendente});
        c.Campos.push_back(
            {clientes, QStringLiteral("RazaoSocial"), TAgregado::Nenhum, QStringLiteral("Razao_Social")});
        c.Campos.push_back({clientes, QStringLiteral("Documento")});
        c.Campos.push_back({clientes, QStringLiteral("Responsavel")});
        c.Campos.push_back(
            {clientes, QStringLiteral("DataCadastro"), TAgregado::Nenhum, QStringLiteral("Cadastro")});
        const QString nome =
            c.NovaCondicao(QStringLiteral("0"), clientes, QStringLiteral("Nome"), TOperador::Contem);
        // "Contém" takes one text, so Valor2 is left alone and the dialog shows a single entry.
        c.Acha(nome)->Valor1 = {true, {}};
        lista.push_back(
            Relatorio(QStringLiteral("Clientes"), QStringLiteral("Os clientes cujo nome contém o texto dado"),
                      Consulta(c, Modelo, QStringLiteral("Clientes"), QStringLiteral("Clientes pelo nome"),
                               {{nome, QStringLiteral("Nome")}})));
    }
    return lista;
}
