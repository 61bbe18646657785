// The model as every program builds it: the 29 record classes in order, each field with its kind,
// enumeration and attribute, the columns the database gets, and the indexes of the server.
#include "model_fixture.h"

#include "model/dbConfigGlobal.h"
#include "model/dbPalavrasDicionario.h"
#include "model/dbTarefas.h"
#include "model/dbUsuarios.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <map>

namespace {

// One record class as the model must hold it. Each field line reads
//   Name[=DataSetName] | type | caption | in search | data-set type | size
// or "Name | type | none" for a field without attribute. Types: text, wtext, int, bool, dt, float,
// id, enum:<Enumeration>, pivot:<PivotClass>. Caption: "-" for none (the data-set name shows),
// else the text in double quotes. Size: "-" for 0.
enum class Base { Registro, Simples, Pivo };
// The order of campos is part of the expectation, because fields are compared by position and the
// database columns must follow the same order. The pointers refer to string literals, which live
// as long as the program, so nothing here owns or frees them.
struct TabelaEsperada {
    const char* classe;
    const char* tabela;
    Base base;
    std::vector<const char*> campos;
};

// The whole list of identifiers is compared with the one the field holds, so their order counts as
// much as their spelling. Enumerations are stored in INTEGER columns, so a change of order is not
// a matter of looks. A field line that names an enumeration missing here makes the lookup with
// at() throw, which fails the test.
const std::map<QString, QStringList>& Enumeracoes() {
    static const std::map<QString, QStringList> e{
        {"TTicketTipo", {"ttEmail", "ttFone", "ttChat", "ttPresencial"}},
        {"TTicketStatus", {"tsAberto", "tsFechado", "tsCancelado"}},
        {"TTicketItemStatus", {"tisNormal", "tisAuditado", "tisErroSMTP"}},
        {"TTicketItemDefinicao", {"tidNormal", "tidSPAM", "tidAutoResposta", "tidAuditoria", "tidRascunho"}},
        {"TTicketItemOrigem", {"tioExterno", "tioInterno"}},
        {"TTicketItemLocalizacao",
         {"tilEntrada", "tilSaida", "tilLixeira", "tilArquivo", "tilSPAM", "tilRascunho"}},
        {"TTicketItemPrioridade", {"tipNormal", "tipUrgente", "tipCritico"}},
        {"TTicketItemSituacaoAuditoria", {"tisaLiberado", "tisaRejeitado", "tisaPendente"}},
        {"TTicketHistoricoTipo",
         {"thtCriou", "thtAdicionouComentario", "thtExcluiuComentario", "thtMarcouSPAM", "thtDesmarcouSPAM",
          "thtMandouLixeira", "thtRestaurouLixeira", "thtDesignouPara", "thtFechouCaso",
          "thtFechouComResposta", "thtEnviouResposta", "thtReabriuCaso", "thtAlterouCaixa",
          "thtEnviouAuditoria", "thtRejeitouEmail", "thtApagouResposta"}},
        {"TTipoDistribuicao", {"tdNenhuma", "tdBalanceada", "tdFila"}},
        {"TChatPadraoEmail", {"cheLiveZilla"}},
        {"TEfeitoTela", {"etFade", "etScroll", "etSegmentedFade", "etRandomSegmentedFade"}},
        {"TMotivoDistribuicao", {"mdFila", "mdRetorno"}},
        {"TTipoLog", {"tlErro"}},
        {"TUsuarioAuditoria", {"uaNenhum", "uaAuditor", "uaEhAuditado"}},
    };
    return e;
}

// The entries stand in the order of the model's own table list, since the tests walk both with one
// index: a class added in the middle of the model has to be added at the same place here. The raw
// strings let captions keep their double quotes without escapes. Because a line is cut at each "|"
// and the name at "=", neither character can be part of a name or caption. A data-set name may
// contain blanks, as "Data de Início" does.
const std::vector<TabelaEsperada>& Esperado() {
    static const std::vector<TabelaEsperada> t{
        {"TSQLCaixas",
         "Caixas",
         Base::Registro,
         {
             R"(Nome | text | - | yes | ftString | 100)",
             R"(Email | text | "E-mail" | yes | ftString | 255)",
             R"(Email_Resposta | text | "E-mail para resposta" | yes | ftString | 255)",
             R"(TipoDistribuicao | enum:TTipoDistribuicao | "Tipo de Distribuição" | yes | ftString | 50)",
             R"(POP3_Ativo | bool | "POP3 Ativo" | yes | ftBoolean | -)",
             R"(POP3_Host | text | "Endereço POP3" | yes | ftString | 255)",
             R"(POP3_Porta | text | "Porta POP3" | yes | ftString | 50)",
             R"(POP3_Usuario | text | "Usuário POP3" | yes | ftString | 255)",
             R"(POP3_Senha | text | - | no | ftString | 255)",
             R"(POP3_LogonSeguro | bool | "Logon Seguro POP3" | yes | ftBoolean | -)",
             R"(POP3_TamanhoMaximoEmail | int | - | no | ftInteger | -)",
             R"(POP3_TamanhoMaximoTexto | text | - | no | ftString | 255)",
             R"(POP3_DeixaCopiaEmailServidor | bool | "Deixa cópia do e-mail no servidor" | yes | ftBoolean | -)",
             R"(POP3_NaoBaixaRepetidos | bool | "Não baixa repetidos" | yes | ftBoolean | -)",
             R"(POP3_SalvaEML | bool | "Salva EML" | yes | ftBoolean | -)",
             R"(POP3_SalvaHTML | bool | "Salva HTML" | yes | ftBoolean | -)",
             R"(POP3_SSLTipo | int | "Tipo SSL" | yes | ftInteger | -)",
             R"(SMTP_Ativo | bool | "SMTP Ativo" | yes | ftBoolean | -)",
             R"(SMTP_Host | text | "Endereço SMTP" | yes | ftString | 255)",
             R"(SMTP_Porta | text | "Porta SMTP" | yes | ftString | 255)",
             R"(SMTP_RequerAuth | bool | "SMTP Requer Autenticação" | yes | ftBoolean | -)",
             R"(SMTP_Usuario | text | "Usuário SMTP" | yes | ftString | 255)",
             R"(SMTP_Senha | text | "Senha SMTP" | no | ftString | 255)",
             R"(SMTP_LogonSeguro | bool | "Logon Seguro SMTP" | yes | ftBoolean | -)",
             R"(SMTP_Pop3Before=SMTP_POP3Before | bool | "Conecta POP3 Antes" | no | ftBoolean | -)",
             R"(SMTP_P3BUsaCfgPOP | bool | "Usa Configurações do POP3" | no | ftBoolean | -)",
             R"(SMTP_TamanhoMaximoEmail | int | "Tamanho Máximo E-mail SMTP" | yes | ftInteger | -)",
             R"(SMTP_SSLTipo | int | "Tipo SSL" | yes | ftInteger | -)",
             R"(AutoResposta_Envia | bool | "Enviar Auto-Resposta" | yes | ftBoolean | -)",
             R"(AutoResposta_Texto | text | "Texto Auto-Resposta" | yes | ftMemo | -)",
             R"(AutoResposta_IncluiOriginal | bool | "Incluir Original na Auto-Resposta" | yes | ftBoolean | -)",
             R"(AutoResposta_ApagaAposEnvio | bool | "Apaga Auto-Resposta Após Envio" | yes | ftBoolean | -)",
             R"(AutoResposta_DiasEntreEnvio | int | "Dias Entre Envio de Auto-Resposta" | yes | ftInteger | -)",
             R"(Grupo | text | - | yes | ftString | 255)",
             R"(LimiteEspera | int | "Limite de Espera" | yes | ftInteger | -)",
             R"(AssinaturasCabecalho | text | - | no | ftMemo | -)",
             R"(AssinaturasRodape | text | - | no | ftMemo | -)",
             R"(LimpaRespostasDuplas | bool | - | no | ftBoolean | -)",
             R"(EnviaAuditoria | bool | - | no | ftBoolean | -)",
             R"(AssuntoPadrao | wtext | "Assunto Padrão" | yes | ftString | 50)",
             R"(POP3_ApagaAposNDias | int | "Apaga emails do Servidor após N dias" | yes | ftInteger | -)",
             R"(EhRetornoDeChat | bool | "É retorno de Chat" | yes | ftBoolean | -)",
             R"(Chat_PadraoDoEmail | enum:TChatPadraoEmail | "Padrão do E-mail" | yes | ftString | 50)",
             R"(Auditoria_DiasEnvio | text | "Auditoria_DiasEnvio" | yes | ftString | 7)",
             R"(Auditoria_Intervalo | int | "Auditoria_Intervalo" | yes | ftInteger | -)",
             R"(Auditoria_Ultima | dt | "Auditoria_Ultima" | yes | ftDateTime | -)",
         }},
        {"TSQLTicketsItemPivot",
         "TicketsItemPivot",
         Base::Pivo,
         {"Source | id | none", "Dest | id | none", "AssociationTime | dt | none"}},
        {"TSQLTicketsItem",
         "TicketsItem",
         Base::Registro,
         {
             R"(TicketItem_Pai | int | - | no | ftInteger | -)",
             R"(Cliente | text | - | no | ftString | 255)",
             R"(ID_Ticket | int | - | no | ftInteger | -)",
             R"(ID_Atendente | int | "Código do Atendente" | yes | ftInteger | -)",
             R"(ID_Caixa | int | - | no | ftInteger | -)",
             R"(ID_Cliente | int | - | no | ftInteger | -)",
             R"(Para | text | - | no | ftMemo | -)",
             R"(CopiaCarbono | text | "Cc" | no | ftMemo | -)",
             R"(CopiaOculta | text | "Bcc" | no | ftMemo | -)",
             R"(Status | enum:TTicketItemStatus | - | no | ftString | 50)",
             R"(Definicao | enum:TTicketItemDefinicao | "Definicao" | no | ftString | 50)",
             R"(Criado_EM | dt | "Criado Em" | no | ftDateTime | -)",
             R"(Criado_Por | enum:TTicketItemOrigem | "Criado Por" | no | ftString | 50)",
             R"(Enviado_EM | dt | "Enviado Em" | no | ftDateTime | -)",
             R"(Localizacao | enum:TTicketItemLocalizacao | "Localização" | no | ftString | 50)",
             R"(Protocolo | text | - | no | ftString | 15)",
             R"(Assunto | text | - | no | ftString | 50)",
             R"(Tamanho | float | - | no | ftFloat | -)",
             R"(Comentario | text | "Comentário" | no | ftMemo | -)",
             R"(Anexos | text | - | no | ftMemo | -)",
             R"(Path_Ano | text | - | no | ftString | 4)",
             R"(Path_Mes | text | - | no | ftString | 15)",
             R"(Path_Completo | text | - | no | ftMemo | -)",
             R"(UIDL | text | - | no | ftString | 255)",
             R"(LidoPor | text | - | no | ftMemo | -)",
             R"(Prioridade | enum:TTicketItemPrioridade | - | yes | ftString | 50)",
             R"(SituacaoAuditoria | enum:TTicketItemSituacaoAuditoria | none)",
             R"(ID_Categoria | int | "ID Categoria" | yes | ftInteger | -)",
             R"(FechadoManualmente | bool | "Fechado Manualmente" | yes | ftBoolean | -)",
             R"(MessageID | text | - | no | ftString | 255)",
             R"(Referencias | text | - | no | ftMemo | -)",
         }},
        {"TSQLTickets",
         "Tickets",
         Base::Registro,
         {
             R"(Protocolo | text | - | no | ftString | 15)",
             R"(Tipo | enum:TTicketTipo | - | no | ftString | 50)",
             R"(ID_Caixa | int | - | no | ftInteger | -)",
             R"(ID_Atendente | int | - | no | ftInteger | -)",
             R"(ID_Cliente | int | - | no | ftInteger | -)",
             R"(Criado_EM | dt | - | no | ftDateTime | -)",
             R"(Atualizado_EM | dt | - | no | ftDateTime | -)",
             R"(Assunto | text | - | no | ftString | 255)",
             R"(Descricao | text | "Descrição" | no | ftString | 255)",
             R"(Resolucao | text | "Resolução" | no | ftMemo | -)",
             R"(Status | enum:TTicketStatus | - | no | ftString | 50)",
             R"(Fluxo | text | - | no | ftMemo | -)",
             R"(Itens | pivot:TSQLTicketsItemPivot | - | no | ftUnknown | -)",
             R"(Historico | pivot:TSQLTicketsHistoricoPivot | - | no | ftUnknown | -)",
         }},
        {"TSQLUsuarios",
         "Usuarios",
         Base::Registro,
         {
             R"(Login | text | - | yes | ftString | 50)",
             R"(Nome | text | - | yes | ftString | 255)",
             R"(Senha | text | - | no | ftString | 50)",
             R"(Administrador | bool | - | yes | ftBoolean | -)",
             R"(IDGrupo | int | "ID do Grupo" | yes | ftInteger | -)",
             R"(Inativo | bool | - | yes | ftBoolean | -)",
             R"(AssinaturasCabecalho | text | - | no | ftMemo | -)",
             R"(AssinaturasRodape | text | - | no | ftMemo | -)",
             R"(EmPausa | bool | "Em Pausa" | yes | ftBoolean | -)",
             R"(EmPausaPor | int | "Colocado em pausa Por" | yes | ftInteger | -)",
             R"(EmPausaEm | dt | "Colocado em pausa em" | yes | ftDateTime | -)",
             R"(Auditoria | enum:TUsuarioAuditoria | - | yes | ftString | 20)",
         }},
        {"TSQLGruposAcesso",
         "GruposAcesso",
         Base::Registro,
         {
             R"(Nome | text | - | yes | ftString | 100)",
             R"(AcessaCaixas | text | - | no | ftMemo | -)",
             R"(RecebeCaixas | text | - | no | ftMemo | -)",
             R"(AcessaTelas | text | - | no | ftMemo | -)",
             R"(AssinaturasCabecalho | text | - | no | ftMemo | -)",
             R"(AssinaturasRodape | text | - | no | ftMemo | -)",
             R"(AcessaConfigGlobal | bool | "Acessa Configurações Globais" | yes | ftBoolean | -)",
             R"(Clientes_AcessaAtendimento | bool | "Altera Atendimento em Clientes" | yes | ftBoolean | -)",
             R"(Emails_PodeDesignar | bool | "Pode Designar E-mails" | yes | ftBoolean | -)",
             R"(Relatorios | text | "Acesso dos Relatorios" | yes | ftMemo | -)",
             R"(Emails_PodeLimparSPAM | bool | "Pode Limpar Caixa de SPAMs" | yes | ftBoolean | -)",
             R"(Emails_PodeLimparLixeira | bool | "Pode Limpar Caixa de SPAMs" | yes | ftBoolean | -)",
         }},
        {"TSQLRespostasProntas",
         "RespostasProntas",
         Base::Registro,
         {
             R"(Descricao | text | "Descrição" | yes | ftString | 255)",
             R"(Texto=Nome | text | - | no | ftMemo | -)",
             R"(Grupo | text | - | no | ftString | 255)",
             R"(Caixas=Caixa | text | - | no | ftString | 255)",
             R"(BaseConhecimento | bool | "Base de Conhecimento" | yes | ftBoolean | -)",
         }},
        {"TSQLRespostasMaisUsadas",
         "RespostasMaisUsadas",
         Base::Simples,
         {"IDResposta | int | none", "IDUsuario | int | none", "Quantidade | int | none"}},
        {"TSQLConfigGlobal",
         "ConfigGlobal",
         Base::Registro,
         {
             R"(LocalizacaoArquivos | text | " " | no | ftString | 1024)",
             R"(LimiteTamanhoEmail | int | - | no | ftInteger | -)",
             R"(UsaLixeiraDoWindows | bool | - | no | ftBoolean | -)",
             R"(TextoAuditoria | text | - | no | ftMemo | -)",
             R"(AssuntoAuditoria | text | - | no | ftString | 50)",
             R"(CaixaAuditoria | int | - | no | ftInteger | -)",
             R"(TimerAvisoEmailsRejeitados | int | - | no | ftInteger | -)",
             R"(FiltraEmailsErroDelivery | bool | - | no | ftBoolean | -)",
             R"(TamanhoMaximoParaAnexoSaida | int | - | no | ftInteger | -)",
         }},
        {"TSQLConfigUsuario",
         "ConfigUsuario",
         Base::Registro,
         {
             R"(IDUsuario | int | - | no | ftInteger | -)",
             R"(TimerRefresh | int | - | no | ftInteger | -)",
             R"(Fonte | text | - | no | ftString | 255)",
             R"(FonteTamanho | int | - | no | ftInteger | -)",
             R"(EfeitoTela | enum:TEfeitoTela | - | no | ftString | 255)",
             R"(DuracaoEfeito | int | - | no | ftInteger | -)",
             R"(Skin | text | - | yes | ftString | 255)",
             R"(AposLembreteAbrirTarefa | bool | "Após mostrar lembrete abrir tarefa" | yes | ftBoolean | -)",
         }},
        {"TSQLClientesEmailsPivot",
         "ClientesEmailsPivot",
         Base::Pivo,
         {"Source | id | none", "Dest | id | none", "AssociationTime | dt | none"}},
        {"TSQLClientesEmails",
         "ClientesEmails",
         Base::Registro,
         {
             R"(ID_Cliente | int | "Código do Cliente" | yes | ftInteger | -)",
             R"(Email | text | "E-mail" | yes | ftString | 255)",
         }},
        {"TSQLClientes",
         "Clientes",
         Base::Registro,
         {
             R"(Nome | text | - | yes | ftString | 100)",
             R"(RazaoSocial | text | "Razão Social" | yes | ftString | 100)",
             R"(DataCadastro | dt | "Data de Cadastro" | yes | ftDateTime | -)",
             R"(UltimaAuditoria | dt | "Data de Ultima Auditoria" | yes | ftDateTime | -)",
             R"(Observacoes | text | "Observações" | no | ftMemo | -)",
             R"(Documento | text | - | yes | ftString | 50)",
             R"(Inativo | bool | - | yes | ftBoolean | -)",
             R"(Responsavel | text | "Responsável" | yes | ftString | 100)",
             R"(Acompanhar | bool | - | yes | ftBoolean | -)",
             R"(ID_AtendentePadrao | int | "Atendente Padrão" | yes | ftInteger | -)",
             R"(NaoEnviaAuditoria | bool | "Não Envia Auditoria" | yes | ftBoolean | -)",
             R"(Emails | pivot:TSQLClientesEmailsPivot | none)",
         }},
        {"TSQLClientesFones",
         "ClientesFones",
         Base::Registro,
         {
             R"(IDCliente | int | "Código do Cliente" | yes | ftInteger | -)",
             R"(Numero | text | "Número" | yes | ftString | 255)",
         }},
        {"TSQLAssinaturas",
         "Assinaturas",
         Base::Registro,
         {
             R"(Descricao | text | "Descrição" | yes | ftString | 50)",
             R"(Texto | text | - | yes | ftMemo | -)",
         }},
        {"TSQLTicketsHistoricoPivot",
         "TicketsHistoricoPivot",
         Base::Pivo,
         {"Source | id | none", "Dest | id | none", "AssociationTime | dt | none"}},
        {"TSQLTicketsHistorico",
         "TicketsHistorico",
         Base::Registro,
         {
             R"(ID_Ticket | int | - | no | ftInteger | -)",
             R"(ID_TicketItem | int | - | no | ftInteger | -)",
             R"(ID_Usuario | int | - | no | ftInteger | -)",
             R"(Tipo | enum:TTicketHistoricoTipo | - | no | ftString | 50)",
             R"(Texto | text | - | no | ftMemo | -)",
             R"(Criado_EM | dt | - | no | ftMemo | -)",
             R"(CaixaAnterior | int | - | no | ftInteger | -)",
             R"(CaixaNovo=CaixaAnterior | int | - | no | ftInteger | -)",
             R"(UsuarioAnterior | int | - | no | ftInteger | -)",
             R"(UsuarioNovo | int | - | no | ftInteger | -)",
         }},
        {"TSQLTarefas",
         "Tarefas",
         Base::Registro,
         {
             R"(Descricao | text | "Descrição" | yes | ftString | 255)",
             R"(IDUsuario | int | "Código do Usuário" | yes | ftInteger | -)",
             R"(IDCliente | int | "Código do Cliente" | yes | ftInteger | -)",
             R"(IDResponsavel | int | "Usuário Responsável" | yes | ftInteger | -)",
             R"(Observacoes | text | "Observações" | yes | ftMemo | -)",
             R"(DataInicio=Data de Início | dt | - | yes | ftDateTime | -)",
             R"(DataTermino=Data de Término | dt | - | yes | ftDateTime | -)",
             R"(Avisar | bool | - | yes | ftBoolean | -)",
             R"(AvisarEm | dt | "Avisar Em" | yes | ftDateTime | -)",
             R"(Grupo | text | - | yes | ftString | 255)",
             R"(Cor | int | none)",
             R"(Status | int | none)",
         }},
        {"TSQLBackup", "Backup", Base::Registro, {"DataUltimo | dt | none"}},
        {"TSQLListaNegra", "ListaNegra", Base::Registro, {"Email | text | none", "IncluidoEm | dt | none"}},
        {"TSQLUsuariosLogados",
         "UsuariosLogados",
         Base::Registro,
         {"IDUsuario | int | none", "DataHoraLogin | dt | none", "Computador | text | none",
          "Visualizando | text | none", "Versao | text | none"}},
        {"TSQLCategorias",
         "Categorias",
         Base::Registro,
         {
             R"(Descricao | text | "Descrição" | yes | ftString | 100)",
             R"(Cor | int | - | no | ftInteger | -)",
         }},
        {"TSQLRelatorios",
         "Relatorios",
         Base::Registro,
         {
             R"(Nome | text | - | yes | ftString | 100)",
             R"(Pasta | text | - | yes | ftString | 100)",
             R"(Descricao | text | - | yes | ftString | 100)",
             R"(Template | text | - | yes | ftMemo | -)",
             R"(AlteradoEm | dt | - | yes | ftDateTime | -)",
             R"(Ligacoes | text | - | yes | ftDateTime | -)",
         }},
        {"TSQLConsultas",
         "Consultas",
         Base::Registro,
         {
             R"(ID_Relatorio | int | - | yes | ftInteger | -)",
             R"(Nome | text | - | yes | ftString | 100)",
             R"(Descricao | text | - | yes | ftString | 100)",
             R"(ModeloDeDados | text | - | yes | ftMemo | -)",
             R"(Query | text | - | yes | ftMemo | -)",
             R"(SQL | text | - | yes | ftMemo | -)",
             R"(Parametros | text | - | yes | ftMemo | -)",
             R"(SQL_Texto | text | - | yes | ftMemo | -)",
             R"(Query_Texto | text | - | yes | ftMemo | -)",
         }},
        {"TSQLLogs",
         "Logs",
         Base::Registro,
         {
             R"(Texto | text | - | yes | ftMemo | -)",
             R"(DataHora | dt | - | yes | ftMemo | -)",
             R"(Tipo | enum:TTipoLog | - | yes | ftString | 50)",
         }},
        {"TSQLCaixasFavoritas",
         "CaixasFavoritas",
         Base::Registro,
         {"IDUsuario | int | none", "IDCaixa | int | none"}},
        {"TSQLPalavrasDicionario",
         "PalavrasDicionario",
         Base::Registro,
         {"Palavra | text | none", "Liberada | bool | none", "UsuarioAdicionou | int | none",
          "UsuarioLiberou | int | none"}},
        {"TSQLApagaEmailsHost",
         "ApagaEmailsHost",
         Base::Registro,
         {
             R"(ID_Caixa=Caixa | int | - | yes | ftInteger | -)",
             R"(UIDL | text | - | yes | ftString | 100)",
         }},
        {"TSQLDistribuicao",
         "Distribuicao",
         Base::Registro,
         {"ID_Caixa | int | none", "ID_Usuario | int | none", "ID_Ticket | int | none",
          "DataHora | dt | none", "Motivo | enum:TMotivoDistribuicao | none"}},
    };
    return t;
}

// One field line taken apart by Le. The members from nomeDataSet on describe the attribute and
// count only when atributo is true; for a "none" line they keep their defaults, except
// nomeDataSet, which is filled in either way.
struct CampoEsperado {
    QString nome;
    QString tipo; // as written in the line
    // Holds the name after "enum:" and stays empty for other types; the model test takes empty to
    // mean that the field must have no list of identifiers. The pivot class below works the same
    // way.
    QString enumeracao;
    QString pivo;
    bool atributo = false;
    QString nomeDataSet;
    QString titulo; // caption as shown (the data-set name when the line has "-")
    bool pesquisa = false;
    TFieldType tipoDataSet = ftUnknown;
    int tamanho = 0;
};

// A misspelt type in the table is reported as a test failure and not silently read as ftUnknown,
// which is itself a valid entry for the pivot fields. ADD_FAILURE is used because the fatal
// assertions return without a value and so do not compile in a function that returns one.
TFieldType TipoDataSet(const QString& s) {
    static const std::map<QString, TFieldType> m{{"ftString", ftString},   {"ftMemo", ftMemo},
                                                 {"ftInteger", ftInteger}, {"ftBoolean", ftBoolean},
                                                 {"ftFloat", ftFloat},     {"ftDateTime", ftDateTime},
                                                 {"ftUnknown", ftUnknown}};
    const auto it = m.find(s);
    if (it == m.end())
        ADD_FAILURE() << "data-set type " << s.toStdString();
    return it == m.end() ? ftUnknown : it->second;
}

// Cuts one field line into its parts. For example, "SMTP_Pop3Before=SMTP_POP3Before | bool |
// "Conecta POP3 Antes" | no | ftBoolean | -" gives the field name SMTP_Pop3Before, the data-set
// name SMTP_POP3Before, the caption without its quotes, not in search, ftBoolean and size 0. The
// checks inside are non-fatal, so a malformed line is reported together with its text and reading
// goes on.
CampoEsperado Le(const char* linha) {
    // The captions have accented letters, so the bytes are decoded as UTF-8 before anything is
    // cut. The blanks around each "|" remain in the parts, which is why each part is trimmed where
    // it is used.
    const QStringList p = QString::fromUtf8(linha).split(QLatin1Char('|'));
    CampoEsperado c;
    const QStringList nomes = p[0].trimmed().split(QLatin1Char('='));
    c.nome = nomes[0];
    // Without "=" the data-set name is the field name itself. This has to be settled before the
    // caption is read, because a caption of "-" falls back to it.
    c.nomeDataSet = nomes.size() > 1 ? nomes[1] : nomes[0];
    c.tipo = p[1].trimmed();
    // The prefix "enum:" has five characters, so mid(5) leaves the bare name: "enum:TTipoLog"
    // gives "TTipoLog". The pivot prefix has six.
    if (c.tipo.startsWith(QLatin1String("enum:")))
        c.enumeracao = c.tipo.mid(5);
    if (c.tipo.startsWith(QLatin1String("pivot:")))
        c.pivo = c.tipo.mid(6);
    // Three parts are the short form, a field without attribute. Returning here keeps atributo
    // false and avoids reading parts 3 to 5, which such a line does not have.
    if (p.size() == 3) {
        EXPECT_EQ(p[2].trimmed(), QStringLiteral("none")) << linha;
        return c;
    }
    EXPECT_EQ(p.size(), 6) << linha;
    c.atributo = true;
    const QString titulo = p[2].trimmed();
    // Trimming removes only blanks outside the quotes, and mid then drops the first and last
    // characters. "E-mail" in its quotes is 8 characters long and yields the 6 in between. The
    // caption of LocalizacaoArquivos is 3 characters with quotes and yields one blank, which must
    // stay different from "-".
    c.titulo = titulo == QLatin1String("-") ? c.nomeDataSet : titulo.mid(1, titulo.size() - 2);
    c.pesquisa = p[3].trimmed() == QLatin1String("yes");
    c.tipoDataSet = TipoDataSet(p[4].trimmed());
    // A "-" means that the attribute gives no size and is read as 0, the value the model has to
    // hold for types such as ftMemo and ftInteger.
    c.tamanho = p[5].trimmed() == QLatin1String("-") ? 0 : p[5].trimmed().toInt();
    return c;
}

// Takes the part before the first colon, so "enum:TTicketTipo" is looked up as "enum" and a type
// without a colon as it stands. Both "text" and "wtext" map to Text, so the tests cannot tell
// these two apart; the difference is only recorded in the table. An unknown word fails the test
// and returns Text just to have a value.
orm::FieldKind Genero(const CampoEsperado& c) {
    const QString base = c.tipo.section(QLatin1Char(':'), 0, 0);
    static const std::map<QString, orm::FieldKind> m{
        {"text", orm::FieldKind::Text},   {"wtext", orm::FieldKind::Text},
        {"int", orm::FieldKind::Integer}, {"bool", orm::FieldKind::Boolean},
        {"dt", orm::FieldKind::DateTime}, {"float", orm::FieldKind::Float},
        {"id", orm::FieldKind::Id},       {"enum", orm::FieldKind::Enum},
        {"pivot", orm::FieldKind::Pivot}};
    const auto it = m.find(base);
    if (it == m.end())
        ADD_FAILURE() << "type " << c.tipo.toStdString();
    return it == m.end() ? orm::FieldKind::Text : it->second;
}

// Gives the column type expected in the database. Dates share TEXT with ordinary text but not its
// collation, which the column test checks separately. Integers, booleans, IDs and enumerations all
// end in the default branch. A pivot would get INTEGER there too, so callers must skip pivots
// before asking.
QString TipoColuna(orm::FieldKind k) {
    switch (k) {
    case orm::FieldKind::Text:
    case orm::FieldKind::DateTime:
        return QStringLiteral("TEXT");
    case orm::FieldKind::Float:
        return QStringLiteral("FLOAT");
    default:
        return QStringLiteral("INTEGER");
    }
}

// Joins the log files of all folders under the program's data directory, so a test need not know
// the name of the folder that was written to. A missing directory or file adds nothing, which
// makes the empty string the sign that nothing was logged.
QString LogDoPrograma(const QString& dataHome) {
    QString texto;
    const QDir raiz(QDir(dataHome).filePath(QStringLiteral("Tressel Software/Vexor Desk")));
    for (const QString& sub : raiz.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(raiz.filePath(sub + QStringLiteral("/Logs/Log.txt")));
        if (f.open(QIODevice::ReadOnly))
            texto += QString::fromUtf8(f.readAll());
    }
    return texto;
}

} // namespace

// Walks the expected table and the model side by side. For each class it creates a record to check
// its base class, then compares every field with its line. A class or field that was moved, added
// or dropped therefore shows up either as a count that differs or as a mismatch at its position.
TEST_F(ModeloTest, ModelHoldsEveryClassInOrderWithItsFieldsAndAttributes) {
    EXPECT_EQ(modelo->root(), QStringLiteral("root"));
    const auto& esperado = Esperado();
    // This must be fatal, because the loop below uses one index for both lists and would read past
    // the end of the shorter one.
    ASSERT_EQ(modelo->tables().size(), esperado.size());
    // Checks the expected table against a fixed number, so dropping a class both here and in the
    // model does not pass unnoticed.
    ASSERT_EQ(esperado.size(), 29u);

    for (size_t i = 0; i < esperado.size(); ++i) {
        const TabelaEsperada& te = esperado[i];
        const orm::TableDef& t = *modelo->tables()[i];
        // Adds the class name to each failure reported in this round of the loop; the field line
        // is added in the same way further down. Without them a mismatch would not say which of
        // the many fields it belongs to.
        SCOPED_TRACE(te.classe);
        EXPECT_EQ(t.className, QString::fromUtf8(te.classe));
        EXPECT_EQ(t.tableName, QString::fromUtf8(te.tabela));

        // The record comes back as a raw pointer that the caller has to delete, so it goes
        // straight into a unique_ptr, which also frees it when an assertion leaves the test early.
        std::unique_ptr<orm::Record> r(t.create());
        ASSERT_TRUE(r);
        // Compares addresses, not contents: the record must refer to the very definition
        // registered in the model and not to an equal one.
        EXPECT_EQ(&r->tableDef(), &t);
        // The two casts together tell the three bases apart. A Registro class passes only the
        // first, a Pivo class only the second, and a Simples class such as TSQLRespostasMaisUsadas
        // must fail both.
        EXPECT_EQ(dynamic_cast<TSQLRecordBase*>(r.get()) != nullptr, te.base == Base::Registro);
        EXPECT_EQ(dynamic_cast<orm::PivotRecord*>(r.get()) != nullptr, te.base == Base::Pivo);

        ASSERT_EQ(t.fields.size(), te.campos.size());
        for (size_t k = 0; k < te.campos.size(); ++k) {
            const CampoEsperado c = Le(te.campos[k]);
            const orm::FieldDef& f = t.fields[k];
            SCOPED_TRACE(te.campos[k]);
            EXPECT_EQ(f.name, c.nome);
            EXPECT_EQ(f.kind, Genero(c));
            // The check goes both ways: a field that is no enumeration must have no list of names
            // at all, and an enumeration must have one that equals the expected list in content
            // and order. The null test is fatal because the pointer is followed right after it.
            if (c.enumeracao.isEmpty()) {
                EXPECT_EQ(f.enumNames, nullptr);
            } else {
                ASSERT_NE(f.enumNames, nullptr);
                EXPECT_EQ(*f.enumNames, Enumeracoes().at(c.enumeracao));
            }
            if (c.pivo.isEmpty()) {
                EXPECT_EQ(f.pivot, nullptr);
            } else {
                ASSERT_NE(f.pivot, nullptr);
                // The field's pivot member is called to obtain the table definition of the pivot
                // class. That class also has to be registered in the model, which the index of 0
                // or more confirms.
                EXPECT_EQ(f.pivot().className, c.pivo);
                EXPECT_GE(modelo->indexOf(f.pivot()), 0);
            }
            // Every field needs a getter to read its value, except pivots, whose links live as
            // rows of their own table.
            EXPECT_TRUE(f.get || f.kind == orm::FieldKind::Pivot);

            const std::optional<TAtributos> a = AtributosDoCampo(f);
            // Having or lacking an attribute must match before its contents are compared. The
            // check is fatal, so after it an empty optional means that the line said "none", and
            // the loop can go on to the next field.
            ASSERT_EQ(a.has_value(), c.atributo);
            if (!a)
                continue;
            EXPECT_EQ(a->NomeCampo, c.nomeDataSet);
            EXPECT_EQ(a->NomeAmigavel, c.titulo);
            EXPECT_EQ(a->VisivelEmPesquisa, c.pesquisa);
            EXPECT_EQ(a->Tipo, c.tipoDataSet);
            EXPECT_EQ(a->Tamanho, c.tamanho);
        }
    }
}

TEST_F(ModeloTest, CaptionFallsBackToTheDataSetName) {
    // Fields are looked up by their name in the class, not by the data-set name. DataInicio has
    // "-" as its caption in the table, so the data-set name "Data de Início" must appear both as
    // the name and as the caption.
    const auto inicio = AtributosDoCampo(*TSQLTarefas::Def().field(u"DataInicio"));
    ASSERT_TRUE(inicio);
    EXPECT_EQ(inicio->NomeCampo, QStringLiteral("Data de Início"));
    EXPECT_EQ(inicio->NomeAmigavel, QStringLiteral("Data de Início"));
    // A caption of one blank is a caption, not an empty one.
    const auto local = AtributosDoCampo(*TSQLConfigGlobal::Def().field(u"LocalizacaoArquivos"));
    ASSERT_TRUE(local);
    EXPECT_EQ(local->NomeAmigavel, QStringLiteral(" "));
}

// Builds the columns expected from the field lines and compares them with what the database
// reports. Tickets, for example, has 14 field lines, of which two are pivots, so its table must
// have 12 columns plus the ID, 13 in all, and 5 of them are text columns that ignore case.
TEST_F(ModeloTest, TablesGetOneColumnPerStoredFieldTextColumnsIgnoringCase) {
    for (const TabelaEsperada& te : Esperado()) {
        SCOPED_TRACE(te.tabela);
        // The ID is the first column of each table but appears in no field line, so the lists
        // start with it.
        QStringList nomes{QStringLiteral("ID")}, tipos{QStringLiteral("INTEGER")}, textos;
        for (const char* linha : te.campos) {
            const CampoEsperado c = Le(linha);
            const orm::FieldKind k = Genero(c);
            // A pivot field has no column of its own, as its links are stored in the pivot class's
            // table.
            if (k == orm::FieldKind::Pivot)
                continue;
            nomes << c.nome;
            tipos << TipoColuna(k);
            // Only fields of kind Text ignore case. A date also has a TEXT column but must not be
            // counted here, or the comparison with the number of COLLATE clauses would fail.
            if (k == orm::FieldKind::Text)
                textos << c.nome;
        }

        auto info = db->query(QStringLiteral("PRAGMA table_info(%1)").arg(QString::fromUtf8(te.tabela)));
        ASSERT_TRUE(info);
        QStringList nomesDb, tiposDb;
        for (int r = 0; r < info->rowCount(); ++r) {
            nomesDb << info->value(r, info->columnIndex(u"name")).toString();
            tiposDb << info->value(r, info->columnIndex(u"type")).toString().toUpper();
        }
        EXPECT_EQ(nomesDb, nomes);
        EXPECT_EQ(tiposDb, tipos);
        ASSERT_GT(info->rowCount(), 0);
        EXPECT_EQ(info->value(0, info->columnIndex(u"pk")).toInt(), 1);

        auto ddl = db->query(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name=?"),
                             {QString::fromUtf8(te.tabela)});
        ASSERT_TRUE(ddl);
        ASSERT_EQ(ddl->rowCount(), 1);
        const QString sql = ddl->value(0, 0).toString();
        // The pattern demands "(" or "," before the name and "," or ")" after NOCASE. That ties
        // the match to a whole column definition: Email cannot match inside a longer name that
        // ends in Email, and nothing more may follow the collation.
        for (const QString& t : textos)
            EXPECT_TRUE(sql.contains(
                QRegularExpression(QStringLiteral("[(,]\\s*%1\\s+TEXT\\s+COLLATE\\s+NOCASE\\s*[,)]")
                                       .arg(QRegularExpression::escape(t)),
                                   QRegularExpression::CaseInsensitiveOption)))
                << t.toStdString() << " in " << sql.toStdString();
        // The pattern above proves that each text column has the collation; this count proves that
        // no other column has one. For Tickets both sides must be 5, so its two date columns are
        // plain TEXT.
        EXPECT_EQ(sql.count(QStringLiteral("COLLATE"), Qt::CaseInsensitive), textos.size())
            << sql.toStdString();
    }
}

namespace {

struct IndiceEsperado {
    const char* tabela;
    // The order matters, since an index serves searches on its leading columns: ID_Cliente first
    // is a different index from ID_Caixa first. An entry can also be an expression, such as
    // "fold(Nome)", instead of a column name.
    QStringList campos;
    bool unico;
};

// Compared position by position with the list that IndicesDoModelo returns, so a new index has to
// be added at the same place in both. The last value is true for the indexes that also forbid
// duplicates: the login, the logged-on user and the dictionary word.
const std::vector<IndiceEsperado>& IndicesEsperados() {
    static const std::vector<IndiceEsperado> i{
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
        {"Clientes", {"RazaoSocial"}, false},
        {"ClientesFones", {"IDCliente"}, false},
        {"ClientesFones", {"Numero"}, false},
        {"ClientesEmailsPivot", {"Dest"}, false},
        {"Tarefas", {"IDCliente"}, false},
        {"TicketsItem", {"Criado_EM"}, false},
        // The cases screens.
        {"TicketsHistorico", {"ID_TicketItem"}, false},
        {"Tickets", {"ID_Cliente", "Atualizado_EM"}, false},
        {"ClientesEmails", {"ID_Cliente"}, false},
        {"Clientes", {"Nome"}, false},
        // The customer lookup by the start of the name, without case or accents.
        {"Clientes", {"fold(Nome)"}, false},
        // The summaries: cases created in a period, rejections of a period.
        {"Tickets", {"Criado_EM"}, false},
        {"TicketsHistorico", {"Tipo", "Criado_EM"}, false},
        // The folders of the e-mail view and their counts.
        {"TicketsItem",
         {"Localizacao", "ID_Caixa", "ID_Atendente", "Definicao", "ID_Ticket", "LidoPor"},
         false},
        {"TicketsItem", {"Localizacao", "ID_Atendente", "ID_Caixa"}, false},
        {"TicketsItem", {"ID_Atendente", "Criado_Por", "Enviado_EM"}, false},
        // Report packages: a report by name in its folder, and a report's queries.
        {"Relatorios", {"Nome", "Pasta"}, false},
        {"Consultas", {"ID_Relatorio"}, false},
    };
    return i;
}

// Unique flag of the index of that name on the table; nullopt when the table has no such index.
std::optional<bool> IndiceUnico(orm::Database& db, const QString& tabela, const QString& nome) {
    auto lista = db.query(QStringLiteral("PRAGMA index_list(%1)").arg(tabela));
    if (!lista)
        return std::nullopt;
    for (int r = 0; r < lista->rowCount(); ++r)
        if (lista->value(r, lista->columnIndex(u"name")).toString() == nome)
            return lista->value(r, lista->columnIndex(u"unique")).toInt() == 1;
    return std::nullopt;
}

QStringList ColunasDoIndice(orm::Database& db, const QString& nome) {
    QStringList out;
    auto info = db.query(QStringLiteral("PRAGMA index_info(%1)").arg(nome));
    if (info)
        for (int r = 0; r < info->rowCount(); ++r)
            out << info->value(r, info->columnIndex(u"name")).toString();
    return out;
}

} // namespace

// Compares the model's list with the expected one and then both with what the database really has:
// the name, the unique flag and the columns of each index. The list sizes must agree first,
// because one index walks both lists.
TEST_F(ModeloTest, IndexesAreCreatedOnceWithTheirColumnsAndUniqueness) {
    const auto& lista = IndicesDoModelo();
    const auto& esperado = IndicesEsperados();
    ASSERT_EQ(lista.size(), esperado.size());

    // Runs twice on the same database. The second run meets every index already in place and must
    // neither fail nor write to the log, which is checked at the end.
    CriaIndices(*db);
    CriaIndices(*db); // every start runs it again: nothing to do, nothing to log

    QStringList nomes;
    for (size_t i = 0; i < esperado.size(); ++i) {
        const TIndice& ind = lista[i];
        SCOPED_TRACE(ind.Nome().toStdString());
        EXPECT_STREQ(ind.Tabela, esperado[i].tabela);
        EXPECT_EQ(ind.Campos, esperado[i].campos);
        EXPECT_EQ(ind.Unico, esperado[i].unico);
        // An expression "fold(Nome)" is named "fold_Nome"; the engine lists it without a column name.
        QString campos = esperado[i].campos.join(QLatin1Char('_'));
        campos.replace(QLatin1Char('('), QLatin1Char('_')).remove(QLatin1Char(')'));
        QStringList colunas;
        // An entry with a bracket is an expression, for which ColunasDoIndice returns an empty
        // string, so the same is expected here. Other entries are expected under their own names.
        for (const QString& c : esperado[i].campos)
            colunas << (c.contains(QLatin1Char('(')) ? QString() : c);
        EXPECT_EQ(ind.Nome(), QStringLiteral("IDX_%1_%2").arg(QString::fromUtf8(esperado[i].tabela), campos));
        nomes << ind.Nome();

        const std::optional<bool> unico = IndiceUnico(*db, QString::fromUtf8(esperado[i].tabela), ind.Nome());
        // Fatal, because the optional is dereferenced next; an empty one means that the index was
        // never created.
        ASSERT_TRUE(unico.has_value());
        EXPECT_EQ(*unico, esperado[i].unico);
        EXPECT_EQ(ColunasDoIndice(*db, ind.Nome()), colunas);
    }
    // Index names are shared by the whole SQLite database, not kept per table, so two equal names
    // would leave one index uncreated. Removing duplicates must therefore not shorten the list.
    nomes.removeDuplicates();
    EXPECT_EQ(nomes.size(), qsizetype(esperado.size()));
    // The empty log shows that the repeated run was silent, not merely harmless.
    EXPECT_EQ(LogDoPrograma(qEnvironmentVariable("XDG_DATA_HOME")), QString());
}

TEST_F(ModeloTest, SecondLoginDifferingOnlyInCaseIsRefused) {
    // The refusal comes from the unique index, so it has to exist before the rows are inserted.
    // Without it "ana" and "ANA" can both be stored, as the next test shows. The index compares
    // with the collation of its column, NOCASE, so "Joana" and "JOANA" are the same key.
    CriaIndices(*db);
    TSQLUsuarios a;
    a.Login = QStringLiteral("Joana");
    ASSERT_GT(a.Insere(true, false), 0);

    TSQLUsuarios b;
    b.Login = QStringLiteral("JOANA");
    EXPECT_THROW(b.Insere(true, false), std::exception);
    // The search uses a third spelling and finds exactly one row. This shows that comparisons in a
    // condition ignore case as well, and that the refused insert left nothing behind.
    EXPECT_EQ(TSQLUsuarios().RecordCount(QStringLiteral("Login='joana'")), 1);

    // The unique index on the dictionary's words follows the same rule: once "Casa" is stored,
    // "casa" is a duplicate.
    TSQLPalavrasDicionario p1, p2;
    p1.Palavra = QStringLiteral("Casa");
    p2.Palavra = QStringLiteral("casa");
    ASSERT_GT(p1.Insere(true, false), 0);
    EXPECT_THROW(p2.Insere(true, false), std::exception);
}

TEST_F(ModeloTest, UniqueIndexThatRowsAlreadyBreakIsLoggedAndTheRestStillCreated) {
    // The two logins go in before the indexes exist, so nothing refuses them yet. They stand for a
    // database whose rows already break the rule when the index is first created.
    for (const char* login : {"ana", "ANA"}) {
        TSQLUsuarios u;
        u.Login = QString::fromUtf8(login);
        ASSERT_GT(u.Insere(true, false), 0);
    }
    // Creating the unique index on Login must fail on these rows. The failure may not leave this
    // call as an exception, since that would end the test and keep the later indexes from being
    // created.
    CriaIndices(*db);

    const QString log = LogDoPrograma(qEnvironmentVariable("XDG_DATA_HOME"));
    // The log has to name the index, so that whoever reads it knows which rule the rows break.
    EXPECT_TRUE(log.contains(QStringLiteral("IDX_Usuarios_Login"))) << log.toStdString();
    EXPECT_FALSE(
        IndiceUnico(*db, QStringLiteral("Usuarios"), QStringLiteral("IDX_Usuarios_Login")).has_value());
    // Every other index, before and after the failing one, exists.
    for (const TIndice& ind : IndicesDoModelo()) {
        // The login index is the eighth in the list, so the check covers seven indexes created
        // before the failure and all those after it. It stops neither the run nor undoes what was
        // already made.
        if (ind.Nome() != QLatin1String("IDX_Usuarios_Login")) {
            EXPECT_TRUE(IndiceUnico(*db, QString::fromUtf8(ind.Tabela), ind.Nome()).has_value())
                << ind.Nome().toStdString();
        }
    }
}
