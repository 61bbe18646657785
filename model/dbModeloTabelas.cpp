// The model (every record class, in model order) and the indexes the server keeps.
#include "model/dbApagaEmailsHost.h"
#include "model/dbAssinaturas.h"
#include "model/dbBackup.h"
#include "model/dbCaixas.h"
#include "model/dbCaixasFavoritas.h"
#include "model/dbCategorias.h"
#include "model/dbClientes.h"
#include "model/dbConfigGlobal.h"
#include "model/dbConfigUsuario.h"
#include "model/dbDistribuicao.h"
#include "model/dbGruposAcesso.h"
#include "model/dbListaNegra.h"
#include "model/dbLogs.h"
#include "model/dbModelo.h"
#include "model/dbPalavrasDicionario.h"
#include "model/dbRelatorios.h"
#include "model/dbRespostasProntas.h"
#include "model/dbTarefas.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "model/dbUsuariosLogados.h"
#include "model/dbVersoesItens.h"

#include "common/untFuncoesGerais.h"

orm::Model* CriaModeloDB() {
    // Text columns carry COLLATE NOCASE (column declaration of the engine).
    auto* m = new orm::Model(QStringLiteral("root"));
    m->add(TSQLCaixas::Def());
    m->add(TSQLTicketsItemPivot::Def());
    m->add(TSQLTicketsItem::Def());
    m->add(TSQLTickets::Def());
    m->add(TSQLUsuarios::Def());
    m->add(TSQLGruposAcesso::Def());
    m->add(TSQLRespostasProntas::Def());
    m->add(TSQLRespostasMaisUsadas::Def());
    m->add(TSQLConfigGlobal::Def());
    m->add(TSQLConfigUsuario::Def());
    m->add(TSQLClientesEmailsPivot::Def());
    m->add(TSQLClientesEmails::Def());
    m->add(TSQLClientes::Def());
    m->add(TSQLClientesFones::Def());
    m->add(TSQLAssinaturas::Def());
    m->add(TSQLTicketsHistoricoPivot::Def());
    m->add(TSQLTicketsHistorico::Def());
    m->add(TSQLTarefas::Def());
    m->add(TSQLBackup::Def());
    m->add(TSQLListaNegra::Def());
    m->add(TSQLUsuariosLogados::Def());
    m->add(TSQLCategorias::Def());
    m->add(TSQLRelatorios::Def());
    m->add(TSQLConsultas::Def());
    m->add(TSQLLogs::Def());
    m->add(TSQLCaixasFavoritas::Def());
    m->add(TSQLPalavrasDicionario::Def());
    m->add(TSQLApagaEmailsHost::Def());
    m->add(TSQLDistribuicao::Def());
    m->setSchemaExtras([](orm::Database& Dados) {
        CriaContadoresPastas(Dados);
        CriaVersoesItens(Dados);
    });
    return m;
}

QString TIndice::Nome() const {
    // Um campo "fold(Nome)" (o texto dobrado, sem maiúsculas nem acentos) dá "fold_Nome".
    QString campos = Campos.join(QLatin1Char('_'));
    campos.replace(QLatin1Char('('), QLatin1Char('_')).remove(QLatin1Char(')'));
    return QStringLiteral("IDX_") + QString::fromUtf8(Tabela) + QLatin1Char('_') + campos;
}

const std::vector<TIndice>& IndicesDoModelo() {
    static const std::vector<TIndice> indices{
        {"Tickets", {"ID_Cliente", "ID_Caixa", "ID_Atendente"}, false},
        {"Tickets", {"ID_Caixa", "ID_Atendente"}, false},
        {"TicketsItem", {"UIDL", "Localizacao"}, false},
        {"TicketsItem", {"ID_Caixa", "ID_Atendente"}, false},
        {"TicketsItem", {"ID_Caixa", "Localizacao", "Status"}, false},
        {"ClientesEmails", {"Email"}, false},
        {"RespostasMaisUsadas", {"IDUsuario", "IDResposta"}, false},
        {"Usuarios", {"Login"}, true},
        {"Tickets", {"Protocolo"}, false},
        {"Tarefas", {"IDResponsavel", "IDUsuario"}, false},
        {"UsuariosLogados", {"IDUsuario"}, true},
        {"TicketsItem", {"ID_Cliente"}, false},
        {"CaixasFavoritas", {"IDUsuario"}, false},
        {"PalavrasDicionario", {"Palavra"}, true},
        {"PalavrasDicionario", {"Liberada"}, false},
        {"TicketsItem", {"ID_Ticket"}, false},
        // Clientes: pesquisas por razão social e telefone, telefones e tarefas do cliente, a
        // ligação de um endereço, e os itens de um período (acompanhamento).
        {"Clientes", {"RazaoSocial"}, false},
        {"ClientesFones", {"IDCliente"}, false},
        {"ClientesFones", {"Numero"}, false},
        {"ClientesEmailsPivot", {"Dest"}, false},
        {"Tarefas", {"IDCliente"}, false},
        {"TicketsItem", {"Criado_EM"}, false},
        // Telas de casos: histórico de um item, casos de um cliente por período,
        // endereços de um cliente e clientes por nome.
        {"TicketsHistorico", {"ID_TicketItem"}, false},
        {"Tickets", {"ID_Cliente", "Atualizado_EM"}, false},
        {"ClientesEmails", {"ID_Cliente"}, false},
        {"Clientes", {"Nome"}, false},
        // Pesquisa de clientes pelo começo do nome sem diferença de maiúsculas e acentos.
        {"Clientes", {"fold(Nome)"}, false},
        // Resumos: os casos criados num período e as rejeições de um período.
        {"Tickets", {"Criado_EM"}, false},
        {"TicketsHistorico", {"Tipo", "Criado_EM"}, false},
        // Pastas da tela de e-mails: a condição de toda pasta começa pela localização, e o índice
        // traz o que a contagem lê (o ticket do item e quem o leu) sem ir à linha.
        {"TicketsItem",
         {"Localizacao", "ID_Caixa", "ID_Atendente", "Definicao", "ID_Ticket", "LidoPor"},
         false},
        // Fluxo de e-mails: os pendentes da entrada por agente e caixa (o índice cobre a consulta
        // agrupada) e as respostas de um agente num período.
        {"TicketsItem", {"Localizacao", "ID_Atendente", "ID_Caixa"}, false},
        {"TicketsItem", {"ID_Atendente", "Criado_Por", "Enviado_EM"}, false},
        // Relatórios: o de um nome numa pasta (importação de pacotes) e as consultas de um relatório.
        {"Relatorios", {"Nome", "Pasta"}, false},
        {"Consultas", {"ID_Relatorio"}, false},
    };
    return indices;
}

void CriaIndices(orm::Database& Dados) {
    // Text columns keep their NOCASE collation in the index, so the unique ones ignore case.
    for (const TIndice& ind : IndicesDoModelo()) {
        const QString sql = QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2 ON %3 (%4)")
                                .arg(ind.Unico ? QStringLiteral("UNIQUE ") : QString(), ind.Nome(),
                                     QString::fromUtf8(ind.Tabela), ind.Campos.join(QLatin1Char(',')));
        if (!Dados.execute(sql))
            Loga(QStringLiteral("Não foi possível criar o índice %1: %2")
                     .arg(ind.Nome(), Dados.lastErrorText()));
    }
}
