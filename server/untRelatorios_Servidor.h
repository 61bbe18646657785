// untRelatorios_Servidor: o serviço de relatórios do servidor ("Servidor de Relatórios do Vexor").
// Um segundo serviço HTTP na sua própria porta (15265; PortaRelatorios em cfg_servidor.ini), com a
// mesma conta, as mesmas sessões assinadas e a mesma compressão do serviço principal. Os programas
// clientes pedem por ele a lista de relatórios e de estilos e um relatório renderizado aqui, a
// partir do banco do servidor, cujas páginas eles mostram, imprimem ou gravam.
//
// Contas: a do serviço (ContaServico, a mesma do serviço principal), que vê e gera todos os
// relatórios, e a de cada usuário ativo (o Login e a senha com que ele entra no cliente; a prova
// é derivada do resumo Argon2id da senha em Usuarios, que nunca sai do servidor). Um usuário que
// não é administrador só vê e gera os relatórios que o seu grupo de acesso libera ("." + ID + "."
// em Relatorios do grupo); os direitos são lidos a cada pedido.
//
// Serviços (todos pedem sessão autenticada):
// - root/ParametrosSessao: {"Lista": [linhas de relatório], "Templates_Lista": [estilos]};
// - root/Diretorio: {"Report Files": [IDs dos relatórios, como texto]};
// - root/Relatorio: corpo JSON com os parâmetros de sessão "Template", "Titulo", "Descricao",
//   "Parametros", "Parametros_Descricao", "IdRel", "Empresas", "Ordem" e "Usuario" (o ID do
//   usuário; quando vem, tem de ser o da sessão); devolve a lista de páginas do motor de
//   relatórios na sua forma binária (sem "IdRel", o objeto JSON vazio).
//
// O log do serviço: um documento XML por dia na pasta LogFiles ao lado do programa
// (LogFiles/Relatorios_aaaammdd.xml), um elemento <Evento> por início, reinício e pedido
// atendido (data, tipo, usuário, endereço, relatório, estilo, páginas, duração, bytes entregues e
// erro; os valores dos parâmetros ficam de fora, e de um estilo com vírgulas, que pode levar login
// e senha, só o que vem antes da primeira). As páginas só aparecem quando o cliente recebeu o
// relatório inteiro; senão o erro diz que não, com as páginas feitas até a renderização parar.
//
// Só os serviços acima: registros, consultas, lotes e transações são do serviço principal. Cada
// relatório lê no máximo LimiteLinhasRelatorio linhas, e os em curso juntos LimiteLinhasServico;
// as páginas que o cliente ainda não leu esperam até LimiteBytesPendentes, e daí a renderização
// espera por ele (e para quando ele vai embora).
#pragma once

#include "platform/orm/Database.h"
#include "platform/rest/Server.h"
#include "reports/dmRelatorio.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <utility>
#include <vector>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class TRelatorios_Servidor : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 PortaPadrao = 15265;
    static inline const QString Titulo = QStringLiteral("Servidor de Relatórios do Vexor");
    // A recusa de um pedido de reinício remoto ("/reset" em Template).
    static inline const QString TextoReset =
        QStringLiteral("Senha incorreta ou usuário não é administrador !!");
    // A conta do serviço (a do próprio servidor); qualquer outro nome é o Login de um usuário.
    static inline const QString ContaServico = QStringLiteral("Admin");
    // As recusas por direito de acesso.
    static inline const QString TextoSemDireito =
        QStringLiteral("O seu grupo de acesso não libera este relatório. Peça ao administrador do sistema.");
    static inline const QString TextoOutroUsuario =
        QStringLiteral("O usuário do pedido de relatório não é o usuário da sessão.");
    static inline const QString TextoUsuarioInativo =
        QStringLiteral("O usuário da sessão não existe mais ou está inativo.");

    struct Opcoes {
        quint16 Porta = PortaPadrao;
        QString Endereco;      // vazio: todas as interfaces
        QString PastaPrograma; // onde ficam ListaRelatorios.txt e Templates (vazia: PathExe())
        QString Raiz = QStringLiteral("root");
        // Onde a conta do serviço age, além do laço local (vazio: os endereços desta máquina).
        QString EnderecosContaServico;
        // O que os relatórios podem ocupar: as linhas que os dados de um relatório podem ter, as
        // de todos os relatórios em curso juntos (o pedido que passaria delas falha com um erro
        // que diz o limite) e os bytes de páginas prontas que esperam o cliente ler.
        qint64 LimiteLinhasRelatorio = 200000;
        qint64 LimiteLinhasServico = 500000;
        qint64 LimiteBytesPendentes = 2 * 1024 * 1024;
    };

    TRelatorios_Servidor(orm::Database& Dados, Opcoes opcoes, QObject* parent = nullptr);
    ~TRelatorios_Servidor() override;

    // FormCreate: monta as listas e liga o serviço (nenhum pedido chega antes de as listas
    // existirem). false com o erro quando a porta não abre.
    bool Inicia(QString* Erro = nullptr);
    // Desliga e religa o serviço (ResetaServidorRelatorios): espera as renderizações em curso; as
    // sessões abertas se perdem. Pode ser chamado de qualquer thread; dois reinícios ao mesmo tempo
    // rodam um depois do outro.
    bool Reinicia(QString* Erro = nullptr);
    quint16 Porta() const;

    // As linhas que os relatórios em curso ainda podem ler juntos (do limite do serviço).
    qint64 LinhasLivres() const { return FLinhasLivres.load(); }

    // Monta as listas de relatórios e de estilos e grava ListaRelatorios.txt.
    void MontaListaRelatorios();
    QStringList Relatorios() const;
    QStringList Templates() const;

    // A linha de um relatório na lista ("|" e quebras de linha dos campos viram brancos).
    static QString LinhaRelatorio(qint64 ID, const QString& Nome, const QString& Pasta,
                                  const QString& Descricao, const QString& AlteradoEmIso);

    // O arquivo de log do dia dado.
    QString ArquivoLog(const QDate& Dia) const;
    using TCamposLog = std::vector<std::pair<QString, QString>>;
    // Acrescenta um evento ao log do dia (o documento continua bem formado); nunca lança.
    void RegistraLog(const QString& Tipo, const rest::Request* Pedido, const TCamposLog& Campos);

private:
    // O que a sessão do pedido pode ver: tudo (a conta do serviço ou um administrador) ou os
    // relatórios que o grupo do usuário libera.
    struct TAcesso {
        bool Todos = false;
        qint64 IDUsuario = 0; // 0: a conta do serviço
        QString Relatorios;   // ".3.7." do grupo
        QString Erro;         // o usuário não pôde ser lido: nada é liberado
        bool Pode(qint64 IDRelatorio) const;
    };
    TAcesso AcessoDoPedido(const rest::Request& Pedido) const;
    // A prova de entrada de um usuário (o resumo da senha de Usuarios); nada para outro nome.
    std::optional<rest::auth::StoredKey> ContaDeUsuario(const QString& Login) const;
    void CriaServidor();
    rest::Response ParametrosSessao(const rest::Request& Pedido);
    rest::Response Diretorio(const rest::Request& Pedido);
    rest::Response Relatorio(const rest::Request& Pedido);
    QString ArquivoLista() const;

    orm::Database& FDados;
    Opcoes FOpcoes;
    TdmRel FdmRel;
    std::unique_ptr<rest::Server> rsServer;
    std::mutex FTravaReinicio;           // um reinício por vez
    std::atomic<quint16> FPortaAtual{0}; // a porta do serviço ligado (0: desligado)
    // Renderizações em curso; o reinício espera que cheguem a zero e recusa as novas enquanto isso.
    std::mutex FTravaServico;
    std::condition_variable FFimRenderizacao;
    int FEmCurso = 0;
    std::atomic<qint64> FLinhasLivres{0}; // o que os relatórios em curso deixam de LimiteLinhasServico
    bool FReiniciando = false;
    std::mutex FTravaLog;
    mutable std::mutex FTravaListas;
    QStringList strRelatorios;
    QStringList strTemplates;
    QTimer tmrTrimMemory;
};
