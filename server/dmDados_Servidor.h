// dmDados_Servidor: o módulo de dados do servidor. Abre ou cria o banco (tabelas, pragmas,
// gatilhos, versão, índices), publica o banco pelo serviço HTTP com a interface IVersao e os
// serviços de método, cria o usuário ADMIN padrão, carrega as configurações globais e oferece os
// pequenos serviços de banco que as outras partes do servidor chamam.
#pragma once

#include "model/dbModelo.h"
#include "platform/orm/Database.h"
#include "platform/rest/Server.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// ---------------------------------------------------------------------------------------------
// Configurações do servidor

// Valor da chave na seção "Configuracoes" de cfg_servidor.ini, na pasta de dados do servidor
// (criada aqui quando falta); o padrão quando o arquivo, a chave ou o valor faltam. Chaves:
// PathDB (PathExe + "V2.db3"), Porta ("8080"), SenhaAdminInicial (sem padrão), SenhaAdmin
// ("draklim", a senha da conta Admin do serviço HTTP).
QString GetCfgIni(const QString& Chave, const QString& Padrao);
// Os endereços de onde a conta do serviço age por inteiro, além do laço local (cfg_servidor.ini
// EnderecosContaServico; vazio: os desta máquina).
QString EnderecosContaServico();
// A porta do serviço de relatórios (PortaRelatorios em cfg_servidor.ini; 15265 quando falta ou
// não vale). O serviço HTTP a diz aos clientes (método "PortaRelatorios").
quint16 PortaRelatoriosConfigurada();

// Primeiro início do servidor (não há cfg_servidor.ini na pasta de dados): grava o arquivo, só
// do dono, com o banco na pasta de dados (PathDB = PathAppData + "V2.db3"), a porta 8080 e duas
// senhas aleatórias: SenhaAdminInicial (a primeira senha do usuário ADMIN) e SenhaAdmin (a da
// conta Admin do serviço). O monitor que o servidor abre ao seu lado recebe, quando ainda não tem
// cfg_monitor.ini, o endereço desta máquina, a porta e a SenhaAdmin. Um cfg_servidor.ini que já
// existe nunca é mexido. true quando gravou o arquivo; nenhum segredo vai para o log.
bool CriaConfiguracaoPrimeiroInicio();

// ---------------------------------------------------------------------------------------------
// Gatilhos

enum TTriggerEvent { teInsert, teUpdate, teDelete, teUpdateOf };
enum TTriggerTime { ttBefore, ttAfter };
enum TTriggerKind { tkForEachRow, tkForEachStatement };

struct TSQLTrigger {
    bool IsTemporary = false;
    TTriggerEvent TriggerEvent = teDelete;
    TTriggerTime TriggerTime = ttBefore;
    TTriggerKind TriggerKind = tkForEachRow;
    QString WhenClause;
    QString TriggerSQL; // comandos do corpo
};

// Apagar um cliente apaga seus e-mails e as linhas pivô deles.
extern const TSQLTrigger TRIGGER_ClientesBeforeDelete;
// Apagar um ticket apaga seus itens, seu histórico e as linhas pivô deles, dentro do banco (sem
// passar pelo gancho de alterações).
extern const TSQLTrigger TRIGGER_TicketsBeforeDelete;

// A gravação que deixaria o sistema sem administrador ativo é recusada com este texto.
inline const QString TextoUltimoAdministrador =
    QStringLiteral("Este é o último administrador ativo do sistema: ele não pode perder a marca de "
                   "administrador, ficar inativo nem ser apagado!");

// ---------------------------------------------------------------------------------------------
// Interface IVersao

inline const QString NomeIVersao = QStringLiteral("IVersao");
// Mudou quando cada agente passou a entrar com a sua própria conta: um cliente antigo (que entra com
// a conta do serviço) vê a diferença e se atualiza.
inline const QString ContratoIVersao = QStringLiteral("2026.12.18.07.00.00.000");
// TVersao.PegaVersao.
inline const QString VersaoIVersao = QStringLiteral("1.0");

// ---------------------------------------------------------------------------------------------
// TDB: o banco do servidor e os serviços de método que o serviço HTTP publica em root/<nome>.
//
// Entradas dos serviços: pares nome=valor codificados como URL, na consulta do endereço ou no
// corpo do pedido (nomes sem diferenciar maiúsculas; os valores valem byte a byte). Todos pedem
// uma sessão autenticada e rodam na thread do serviço HTTP que recebeu o pedido.

class TDB : public orm::Database {
public:
    // WAL e synchronous NORMAL: uma conexão que escreve e as de leitura ao lado dela; a trava de
    // instância única do programa mantém os outros processos longe do arquivo.
    TDB(const QString& Arquivo, const orm::Model& Modelo);

    // Baixa um arquivo da pasta do programa. Entradas NomeArquivo (relativo a PathExe), Comprime
    // ("True": zipado antes, com o arquivo pelo nome simples) e Binario ("True": em Base64).
    // 200 com o conteúdo; 404 sem corpo quando o corpo ficaria vazio: arquivo ausente, ilegível
    // ou vazio, entrada ausente, ou um nome fora da lista dos que se entregam (o programa do
    // cliente e a sua assinatura, no primeiro nível da pasta do programa), caso em que nada é
    // lido; um link nunca é seguido, e um conteúdo de banco nunca sai. O corpo sai em partes
    // enquanto é lido (o zip, num arquivo temporário do pedido): a memória de cada download fica
    // limitada, qualquer que seja o tamanho do arquivo.
    rest::Response PegaArquivoDoServidor(const rest::Request& Pedido);

    // Grava Conteudo em PathAppData + "Arquivos/" + NomeArquivo, trocando um arquivo existente e
    // descarregando em disco. 200 com NomeArquivo quando o arquivo existe depois; 404 sem corpo
    // quando a pasta falta, a gravação falha, a entrada falta, o conteúdo passa de
    // TamanhoMaximoEnvio ou o nome tem separadores ou "..", caso em que nada é gravado.
    rest::Response MandaArquivoParaServidor(const rest::Request& Pedido);
    static constexpr qint64 TamanhoMaximoEnvio = 10 * 1024 * 1024;

    // Marca ou desmarca a leitura de um usuário num item: lê LidoPor e grava o novo dentro de uma
    // transação curta do próprio servidor (a marca de outro agente no meio nunca se perde, e nenhum
    // cliente segura a transação através da rede). Entradas JSON ID, IDUsuario (> 0) e Lido
    // (booleano); 200 com {"LidoPor": novo texto}; 400 com entradas inválidas; 404 sem o item.
    rest::Response MarcaLido(const rest::Request& Pedido);

    // Põe ou tira um agente da pausa da distribuição de e-mails: só EmPausa, EmPausaPor e
    // EmPausaEm mudam, lidos e gravados numa transação curta do próprio servidor (uma mudança de
    // grupo, senha ou marcas feita ao mesmo tempo nunca se perde). Entradas JSON ID (o agente),
    // EmPausa (booleano) e IDUsuario (quem pausa: administrador, ou com o direito de alterar da
    // tela 10 no grupo). 200 com {"EmPausa", "EmPausaPor", "EmPausaEm"}; 400 com entradas
    // inválidas; 404 sem o agente; 409 sem o direito ou com o agente inativo (nunca 403: é a
    // resposta da sessão recusada, que o cliente repete).
    rest::Response PausaUsuario(const rest::Request& Pedido);

    // Reinicia o serviço de relatórios na thread do pedido, esperando o fim (a thread principal
    // nunca espera pelas renderizações em curso); sem serviço de relatórios, nada. 200 sem corpo.
    rest::Response ResetaServidorRelatorios(const rest::Request& Pedido);
    // Se o usuário ADMIN ainda tem a senha inicial da instalação (SenhaAdminInicial): 200 com
    // {"result":true} ou {"result":false} (também sem ADMIN ou sem a configuração). A senha
    // nunca sai do servidor; o assistente do cliente pergunta aqui.
    rest::Response AdminComSenhaInicial(const rest::Request& Pedido);

    // O reinício do serviço de relatórios, definido pela janela do serviço quando ela existe.
    void DefineReinicioRelatorios(std::function<void()> Reinicio);
    // Roda o reinício definido (o mesmo de ResetaServidorRelatorios e do duplo clique em "Filtro"
    // no gerenciador de relatórios), esperando o fim; falso quando não há serviço de relatórios.
    bool ReiniciaServidorRelatorios();

private:
    std::mutex travaRelatorios_;
    std::function<void()> reinicioRelatorios_;
};

// O serviço MarcaLido sobre um banco qualquer (ver TDB::MarcaLido).
rest::Response MarcaLidoNoBanco(orm::Database& Banco, const rest::Request& Pedido);
// O serviço PausaUsuario sobre um banco qualquer (ver TDB::PausaUsuario).
rest::Response PausaUsuarioNoBanco(orm::Database& Banco, const rest::Request& Pedido);

// ---------------------------------------------------------------------------------------------
// TDM

class TDM : public IModuloDados {
public:
    // A criação do módulo (DataModuleCreate): log, configurações, modelo, banco, serviço HTTP,
    // configurações globais. Erro ao abrir ou criar o banco: a caixa "Erro ao inicializar o
    // Servidor !! Erro:" + texto e o fim do processo (KillApplication, código 1). Falha ao abrir a
    // porta do serviço HTTP: std::runtime_error.
    TDM();
    ~TDM() override;
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    QString PathDB;        // arquivo do banco
    QString PortaServidor; // porta do serviço HTTP

    // IModuloDados: as operações rodam no próprio processo e não têm erro de transporte.
    TDB& Dados() override { return *FDados; }
    QString UltimoErro(TRetornaUltimoErro TipoRetorno) override;
    QString PegaUltimoErro() override;
    bool ConectaServidor() override { return true; }

    rest::Server& ServidorHttp() { return *FServidorHttp; }
    const orm::Model& ModeloDB() const { return *FModeloDB; }

    // Valor da coluna ARetorno na primeira linha da consulta (só leitura, uma instrução); "" quando
    // a consulta falha, não tem linhas ou não tem a coluna.
    QString ExecutaSQL(const QString& ASql, const QString& ARetorno);
    // Executa um ou mais comandos direto no banco; o sucesso.
    bool EngineExecuteAll(const QString& SQL);
    // Encerra todas as sessões abertas do serviço HTTP.
    void DerrubaSessoes();
    // Cópia online do banco para o arquivo Destino (backups): 1024 páginas por passo, e os
    // pedidos seguem entre os passos. Progresso(feito, total) pode devolver false para cancelar.
    bool CopiaBancoOnline(const QString& Destino, const std::function<bool(int, int)>& Progresso,
                          QString* Erro);
    // Antes de trocar o arquivo do banco (restauração): para o serviço HTTP e a fila de pastas a
    // apagar e fecha o banco. Depois disso o processo só pode terminar (e reiniciar).
    void FechaBancoParaRestauracao();
    // Cria o gatilho "TRG_" + tabela + "_" + inicial do momento + inicial do evento + "R"
    // (recriando-o quando já existe); false quando a tabela não é do modelo ou o comando falha.
    bool CreateSQLTrigger(const orm::TableDef& aTable, const TSQLTrigger& Trigger);

private:
    void CriaDB();
    void IniciaServidor();
    void AbreConfigGlobal();
    void CriaAdministrador();
    void CriaGatilhosAdministrador();
    void DefineContaServico();
    void VerificaRelatoriosOriginais();
    void UpdateDados(orm::Change Alteracao, const orm::TableDef& Tabela, qint64 ID);

    std::unique_ptr<orm::Model> FModeloDB;
    std::unique_ptr<TDB> FDados;
    std::unique_ptr<rest::Server> FServidorHttp;
};

// O módulo de dados do programa (um só).
extern TDM* DM;

// ---------------------------------------------------------------------------------------------
// Relatório de falhas: exceções que chegam ao topo e falhas fatais gravam o relatório completo
// em PathAppData + "vbugreport.txt" (sobrescrito, legível só pelo dono); nada é mostrado.
void InstalaRelatorioFalhas_Servidor();
