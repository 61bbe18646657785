// untTrabalhos: o trabalho de servidor das telas fora da thread da janela, e o resultado único das
// operações de lógica.
//
// - TResultado: sucesso, ou o texto de erro que a pessoa deve ver (e se o servidor está fora do
//   alcance, caso em que a pergunta de reconexão vale). TResultadoDe<T> leva também o valor.
// - FalhaDoServidor: o TResultado de uma operação da conexão que falhou, com o motivo em palavras
//   de gente (fora do alcance, sem resposta a tempo, sessão recusada, erro do servidor).
// - MostraResultado: o único jeito de uma janela mostrar um TResultado (pela ponte da interface):
//   sucesso não mostra nada; servidor fora do alcance faz a pergunta de reconexão ("Sim" tenta de
//   novo, "Não" fecha o programa); outra falha mostra o texto.
// - TTrabalhos: os trabalhos de uma tela. Cada um roda numa thread de trabalho (um por vez, na ordem
//   em que foram pedidos) com a conexão da sessão como módulo de dados da thread; o valor volta à
//   thread do TTrabalhos, onde o "aplica" roda. Um trabalho cuja tela fechou (o TTrabalhos foi
//   destruído) ou cujo assunto mudou (um trabalho mais novo do mesmo assunto, ou Descarta) nunca é
//   aplicado. Enquanto houver trabalho, Ocupado() é verdadeiro (a janela mostra que espera).
//
// O "trabalho" roda fora da thread da janela: só lê o que recebeu por valor e a sessão (que vive
// mais que as telas); nunca mexe em modelos ou janelas. O "aplica" roda na thread da janela.
#pragma once

#include "client/logic/untGlobais_Cliente.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <utility>

// ---------------------------------------------------------------------------------------------
// Resultado

class TResultado {
public:
    TResultado() = default; // sucesso
    static TResultado Falha(const QString& Texto, bool SemConexao = false);

    bool Ok() const { return erro_.isEmpty(); }
    explicit operator bool() const { return Ok(); }
    // O texto que a pessoa vê ("" no sucesso).
    const QString& Erro() const { return erro_; }
    // O servidor não pôde ser alcançado (nada foi enviado): a pergunta de reconexão vale.
    bool SemConexao() const { return semConexao_; }

private:
    QString erro_;
    bool semConexao_ = false;
};

template <class T> class TResultadoDe : public TResultado {
public:
    TResultadoDe() = default;
    TResultadoDe(T Valor) : valor_(std::move(Valor)) {}          // NOLINT: sucesso com o valor
    TResultadoDe(const TResultado& Falha) : TResultado(Falha) {} // NOLINT: a falha, valor padrão
    T& Valor() { return valor_; }
    const T& Valor() const { return valor_; }

private:
    T valor_{};
};

// A falha de "Oque" pelo erro que a conexão da thread deu (ErroConexao vazio: o último erro do
// módulo de dados da thread). Ex.: "Não foi possível abrir a pasta: o servidor não respondeu a tempo."
TResultado FalhaDoServidor(const QString& Oque, const QString& ErroConexao = QString());
// O motivo em palavras de gente de um texto de erro da conexão.
QString MotivoDoErro(const QString& ErroConexao);
// A falha de uma exceção que escapou de um trabalho.
TResultado FalhaDaExcecao(const QString& Oque, const std::exception& E);

// Mostra o resultado pela ponte da interface (ver no início do arquivo). TentaDeNovo roda depois de
// um "Sim" à pergunta de reconexão (sem ele, nada é repetido). Falso quando houve falha.
bool MostraResultado(const TResultado& Resultado, const std::function<void()>& TentaDeNovo = {});

// ---------------------------------------------------------------------------------------------
// Trabalhos

class TTrabalhos : public QObject {
    Q_OBJECT
public:
    explicit TTrabalhos(TSessaoCliente& Sessao, QObject* Dono = nullptr);
    // Os trabalhos que ainda esperam não rodam; o que está rodando termina na sua thread e o seu
    // valor é jogado fora. Nunca espera pela rede.
    ~TTrabalhos() override;

    // Pede um trabalho. Com Assunto não vazio, um pedido mais novo do mesmo assunto torna este
    // velho: se ainda não rodou, não roda; se rodou, o valor não é aplicado. Devolve o número do
    // pedido.
    template <class T>
    quint64 Roda(const QString& Assunto, std::function<TResultadoDe<T>()> Trabalho,
                 std::function<void(TResultadoDe<T>)> Aplica) {
        auto valor = std::make_shared<TResultadoDe<T>>();
        return pede(
            Assunto,
            [valor, Trabalho = std::move(Trabalho)](const QString& Oque) {
                try {
                    *valor = Trabalho();
                } catch (const std::exception& e) {
                    *valor = FalhaDaExcecao(Oque, e);
                }
            },
            [valor, Aplica = std::move(Aplica)] { Aplica(std::move(*valor)); });
    }

    // Todos os pedidos feitos até aqui ficam velhos (a tela mudou de assunto).
    void Descarta();
    // Os pedidos de um assunto ficam velhos.
    void Descarta(const QString& Assunto);

    bool Ocupado() const { return pendentes_ > 0; }
    int Pendentes() const { return pendentes_; }
    // O texto das falhas sem assunto ("Não foi possível ..." de FalhaDaExcecao).
    QString Oque = QStringLiteral("Não foi possível concluir a operação");

    // Roda os eventos até não haver trabalho, no máximo ms (testes, fechamento pedido pela pessoa).
    bool Espera(int ms = 30000);
    // Espera até as threads de trabalho de todas as telas pararem (testes: nenhum trabalho de uma
    // tela fechada fica rodando sobre uma sessão que vai acabar).
    static bool EsperaTodos(int ms = 30000);

Q_SIGNALS:
    void OcupadoMudou(bool Ocupado);

private:
    struct TFila;
    quint64 pede(const QString& Assunto, std::function<void(const QString&)> Trabalho,
                 std::function<void()> Aplica);
    void terminou(quint64 Numero, const QString& Assunto, bool Rodou, const std::function<void()>& Aplica);

    TSessaoCliente& sessao_;
    std::shared_ptr<TFila> fila_; // dividida com a thread de trabalho
    int pendentes_ = 0;
};
