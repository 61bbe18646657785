// dmRelatorios: o módulo de relatórios do cliente (TdmRel, instância da sessão). Fala com o serviço
// de relatórios do servidor pelo cliente do protocolo (reports/untClienteRelatorios), sempre fora
// da thread da janela:
//
// - BuscaRelatoriosServidor: a lista de relatórios (cdsRelatorios e o dicionário Grupo + " " +
//   Nome) e a de estilos (strEstilos), num trabalho. Com Mostramensagem, uma falha pergunta
//   "Deseja tentar novamente ?"; sem ele (a janela principal, no início) desiste calada. O tempo da
//   lista é curto (segundos): a tela diz logo que o serviço não respondeu.
// - O serviço de relatórios é de todos: uma falha de tempo nunca o reinicia sozinha. Só a nova
//   tentativa pedida por um administrador, depois de uma falha de tempo ou de conexão, chama
//   ResetaServidorRelatorios antes de tentar de novo.
// - LeLista e GeraRelatorio: o trabalho em si, para rodar numa thread de trabalho (cada chamada
//   com o seu cliente do protocolo). O relatório chega em partes; cada parte com páginas novas vai
//   a AoChegar enquanto o resto ainda é renderizado, e nenhum tempo longo prende a janela.
//
// A conta: a do agente logado (o login e a senha que ele digitou), para o serviço só listar e
// renderizar o que o grupo dele libera; sem usuário logado, a do serviço principal. O servidor vem
// de cfg_cliente.ini (Servidor); a porta, o servidor principal a diz (método "PortaRelatorios",
// perguntado no primeiro trabalho que precisa dela), a não ser que cfg_cliente.ini tenha
// PortaRelatorios, que vale por cima da do servidor.
#pragma once

#include "client/logic/untTrabalhos.h"
#include "platform/report/PageList.h"
#include "reports/untValoresRelatorio.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

namespace orm {
class Model;
}

// Os clientes do protocolo com a sessão aberta que esperam o próximo relatório (dmRelatorios.cpp).
class TSessoesRelatorios;

// Um relatório como o serviço o lista.
struct TDadosRelatorio {
    TDadosRelatorio() = default;
    TDadosRelatorio(qint64 ID_, QString Nome_, QString Grupo_ = {})
        : ID(ID_), Nome(std::move(Nome_)), Grupo(std::move(Grupo_)) {}
    qint64 ID = 0;
    QString Nome;
    QString Grupo;   // a pasta, com "@" entre as partes
    QString Arquivo; // o ID como texto
    QString Descricao;
    QString Modificado_Em;
    QString Ordem;
};

struct TListaRelatorios {
    QList<TDadosRelatorio> Relatorios; // na ordem do diretório do serviço
    QStringList Estilos;
};

// Onde e como entrar no serviço de relatórios.
struct TContaRelatorios {
    QString Servidor;
    quint16 Porta = 15265; // 0: a que o servidor principal disser
    QString Usuario, Senha;
    int TempoConexaoMs = 3000;
    int TempoListaMs = 10000;       // a lista: segundos
    int TempoRelatorioMs = 1800000; // o relatório: chega em partes, a janela nunca espera por ele
};

// A conta pelas configurações do cliente (ver no início do arquivo).
TContaRelatorios ContaRelatoriosPadrao();
// A conta com a porta resolvida: sem porta (0), a que o servidor principal diz pela conexão desta
// thread (15265 quando ele não diz). Para rodar num trabalho.
TContaRelatorios ComPortaDoServidor(TContaRelatorios Conta);
// A conta do agente logado (login e senha do login), que o serviço de relatórios confere contra
// os direitos do grupo dele; sem usuário logado, a do serviço.
TContaRelatorios ContaRelatoriosDaSessao(const TSessaoCliente& Sessao);
// A senha do usuário de Login acaba de ser gravada por este cliente: sendo o usuário logado, a
// senha da sessão e a conta com que o módulo de relatórios da sessão entra passam a ser a nova.
void SenhaDoUsuarioGravada(TSessaoCliente& Sessao, const QString& Login, const QString& Nova);

// As linhas de "Lista" ("ID=Nome|Grupo|Descricao|Modificado|ORDEM") dos nomes do diretório, na
// ordem do diretório; um nome sem linha fica de fora.
QList<TDadosRelatorio> MontaRelatorios(const QStringList& Lista, const QStringList& Diretorio);

// A falha da busca da lista: o passo ("0001" entrada, "0004" listas, "0005" diretório) e o texto.
struct TFalhaLista {
    QString Passo;
    QString Erro;
    // "Não foi possível conectar ao servidor de relatórios. Motivo(0001): ..."
    QString Texto() const;
    // A falha que pede o reinício do serviço (tempo esgotado ou sem conexão).
    bool PedeReinicio() const;
};

class TdmRel : public QObject {
    Q_OBJECT
public:
    explicit TdmRel(TSessaoCliente& Sessao, QObject* Dono = nullptr);
    ~TdmRel() override;

    // Quem o módulo usa para entrar (os testes trocam servidor e porta).
    TContaRelatorios Conta;
    // A impressora do próximo relatório ("" = a padrão).
    QString UsarEstaImpressora;

    // A busca num trabalho; ao terminar, BuscaTerminou (a lista fica vazia quando a pessoa
    // desiste).
    void BuscaRelatoriosServidor(bool Mostramensagem);
    bool Buscando() const { return trabalhos_.Ocupado(); }
    // Espera a busca em curso terminar (testes).
    bool EsperaBusca(int ms = 30000) { return trabalhos_.Espera(ms); }

    const QList<TDadosRelatorio>& cdsRelatorios() const { return relatorios_; }
    const QStringList& strEstilos() const { return estilos_; }
    // Chave Grupo + " " + Nome.
    const std::map<QString, TDadosRelatorio>& Dicionario() const { return dicionario_; }
    // O relatório pelo ID; nullptr quando não está na lista.
    const TDadosRelatorio* Relatorio(qint64 ID) const;

    // O trabalho em si, em qualquer thread.
    static TResultadoDe<TListaRelatorios> LeLista(const orm::Model& Modelo, const TContaRelatorios& Conta,
                                                  TFalhaLista* Falha = nullptr);
    // Sessoes: as entradas no serviço já feitas, que o relatório seguinte reaproveita (sem elas,
    // cada relatório entra de novo).
    using TAoChegar = std::function<bool(const report::PageList& Parcial)>;
    static TResultadoDe<report::PageList>
    GeraRelatorio(const orm::Model& Modelo, const TContaRelatorios& Conta, const TValoresRelatorio& Valores,
                  const TAoChegar& AoChegar = {}, const std::shared_ptr<TSessoesRelatorios>& Sessoes = {});
    std::shared_ptr<const orm::Model> Modelo() const { return modelo_; }
    const std::shared_ptr<TSessoesRelatorios>& Sessoes() const { return sessoes_; }

Q_SIGNALS:
    void BuscaTerminou(bool Ok);

private:
    void busca(bool Mostramensagem, bool Reinicia);
    void aplica(const TListaRelatorios& Lista);

    TSessaoCliente& sessao_;
    std::shared_ptr<const orm::Model> modelo_;
    std::shared_ptr<TSessoesRelatorios> sessoes_;
    TTrabalhos trabalhos_;
    QList<TDadosRelatorio> relatorios_;
    QStringList estilos_;
    std::map<QString, TDadosRelatorio> dicionario_;
};
