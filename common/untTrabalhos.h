// untTrabalhos: o trabalho de servidor das telas fora da thread da janela, e o resultado único das
// operações de lógica. Um só mecanismo para o cliente, as ferramentas de relatórios e as janelas do
// servidor.
//
// - TResultado: sucesso, ou o texto de erro que a pessoa deve ver (e se a ligação com o servidor
//   caiu, caso em que a pergunta de reconexão vale). TResultadoDe<T> leva também o valor.
// - FalhaDoServidor: o TResultado de uma operação da conexão que falhou, com o motivo em palavras
//   de gente (fora do alcance, sem resposta a tempo, sessão recusada, erro do servidor).
// - MostraResultado: o único jeito de uma janela mostrar um TResultado (pela ponte da interface):
//   sucesso não mostra nada; ligação perdida faz a pergunta de reconexão ("Sim" reconecta e tenta
//   de novo, "Não" fecha o programa); outra falha mostra o texto.
// - TTrabalhos: os trabalhos de uma tela. Cada um roda numa thread de trabalho (um por vez e na
//   ordem em que foram pedidos; ou até Paralelos() ao mesmo tempo, quando a tela pede) com o
//   módulo de dados do ambiente (a conexão da sessão no cliente); o valor volta à thread do
//   TTrabalhos, onde o "aplica" roda. Um trabalho cuja tela fechou (o TTrabalhos foi destruído) ou
//   cujo assunto mudou (um trabalho mais novo do mesmo assunto, Descarta ou Cancela) nunca é
//   aplicado; se ainda não tinha começado, nem roda. Enquanto houver trabalho, Ocupado() é
//   verdadeiro (a janela mostra que espera).
// - Ligação perdida no meio de um trabalho: o resultado diz SemConexao (também quando o trabalho
//   não o montou com FalhaDoServidor, mas o seu último pedido perdeu a ligação) e a tela o mostra
//   com MostraResultado, que faz a pergunta de reconexão. "Não" fecha o programa. "Sim": com
//   TentaDeNovo, a tela pede de novo o que queria; sem ele, o próprio trabalho volta à fila, que
//   primeiro reconecta e, conseguindo, o repete quando isso é seguro: o trabalho só leu, ou só
//   mandou pedidos que podem ir duas vezes (alteração ou exclusão por ID, lote só de alterações e
//   exclusões, serviço chamado como idempotente); o "aplica" recebe então o resultado da repetição.
//   Um trabalho que mandou um pedido que não pode ir duas vezes (inclusão, lote com inclusão,
//   serviço não idempotente) não é repetido: depois da reconexão a pessoa é avisada de que a
//   operação pode ter sido aplicada. Sem reconexão, nada mais acontece (a tela segue como estava
//   e a próxima operação pergunta de novo).
// - AoLado: um pedido que corre ao lado do trabalho que o chama, com o mesmo módulo de dados.
//
// O "trabalho" roda fora da thread da janela: só lê o que recebeu por valor e o ambiente (que vive
// mais que as telas); nunca mexe em modelos ou janelas. O "aplica" roda na thread da janela.
#pragma once

#include "platform/ui/message_box.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>

class IModuloDados;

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
    // A ligação com o servidor caiu (ou ele não pôde ser alcançado): a pergunta de reconexão vale.
    bool SemConexao() const { return semConexao_; }
    // O que "Sim" à pergunta de reconexão faz quando a tela não diz (o trabalho que deu este
    // resultado volta à fila); nulo fora dos trabalhos.
    const std::function<void()>* Repeticao() const { return repeticao_.get(); }

private:
    friend class TTrabalhos;
    QString erro_;
    bool semConexao_ = false;
    bool repetivel_ = false; // o trabalho não mandou nada que não possa ir duas vezes
    std::shared_ptr<const std::function<void()>> repeticao_;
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
// O texto de erro da conexão diz que a ligação com o servidor caiu ou não se fez.
bool LigacaoPerdida(const QString& ErroConexao);
// A falha de uma exceção que escapou de um trabalho.
TResultado FalhaDaExcecao(const QString& Oque, const std::exception& E);

// Mostra o resultado pela ponte da interface (ver no início do arquivo). TentaDeNovo roda depois de
// um "Sim" à pergunta de reconexão (sem ele, nada é repetido). Titulo e Icone: os da caixa de uma
// falha que não é de conexão (um aviso: "Atenção" e o ícone de aviso). Falso quando houve falha.
bool MostraResultado(const TResultado& Resultado, const std::function<void()>& TentaDeNovo = {},
                     const QString& Titulo = QStringLiteral("Erro"), int Icone = ui::MB_ICONERROR);

// ---------------------------------------------------------------------------------------------
// Trabalhos

// Onde os trabalhos de uma tela rodam: o módulo de dados que as operações de registro da thread do
// trabalho usam (nulo: o do programa). A sessão do cliente é um.
class IAmbienteTrabalhos {
public:
    virtual ~IAmbienteTrabalhos();
    virtual IModuloDados* ModuloDosTrabalhos() = 0;
};

class TTrabalhos : public QObject {
    Q_OBJECT
public:
    // Sem ambiente: os trabalhos usam o módulo de dados do programa (servidor, relatórios).
    explicit TTrabalhos(QObject* Dono = nullptr);
    explicit TTrabalhos(IAmbienteTrabalhos& Ambiente, QObject* Dono = nullptr);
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
            [valor, Trabalho = std::move(Trabalho)](const QString& Oque) -> TResultado* {
                try {
                    *valor = Trabalho();
                } catch (const std::exception& e) {
                    if (ehFimDoPrograma(e))
                        throw;
                    *valor = FalhaDaExcecao(Oque, e);
                }
                return valor.get();
            },
            [valor, Aplica = std::move(Aplica)] { Aplica(std::move(*valor)); });
    }

    // Quantos trabalhos desta tela podem rodar ao mesmo tempo (1: um por vez, na ordem).
    void DefineParalelos(int Quantos);
    int Paralelos() const;

    // Todos os pedidos feitos até aqui ficam velhos (a tela mudou de assunto).
    void Descarta();
    // Os pedidos de um assunto ficam velhos.
    void Descarta(const QString& Assunto);
    // Um pedido fica velho: se ainda não começou, não roda (nada dele vai à rede).
    void Cancela(quint64 Numero);

    bool Ocupado() const { return pendentes_ > 0; }
    int Pendentes() const { return pendentes_; }
    // O texto das falhas sem assunto ("Não foi possível ..." de FalhaDaExcecao).
    QString Oque = QStringLiteral("Não foi possível concluir a operação");

    // Roda os eventos até não haver trabalho, no máximo ms (testes, fechamento pedido pela pessoa).
    bool Espera(int ms = 30000);
    // Espera até as threads de trabalho de todas as telas pararem (testes: nenhum trabalho de uma
    // tela fechada fica rodando sobre uma sessão que vai acabar).
    static bool EsperaTodos(int ms = 30000);

    // Roda Funcao numa thread de trabalho ao lado de quem chama, com o módulo de dados da thread
    // que chama. Valor() espera por ela (ou a roda ali mesmo, se ainda não começou); o destrutor
    // também espera, de modo que nada dela roda depois do trabalho que a pediu.
    template <class T> class TAoLado;
    template <class F> static TAoLado<std::invoke_result_t<F>> AoLado(F Funcao);

Q_SIGNALS:
    void OcupadoMudou(bool Ocupado);

private:
    struct TFila;
    using TTrabalho = std::function<TResultado*(const QString&)>;
    static bool ehFimDoPrograma(const std::exception& E);
    static void rodaAoLado(std::function<void()> Tarefa);
    // Reconecta: o trabalho que volta depois de um "Sim" reconecta antes; sem reconexão, nem ele
    // nem o "aplica" rodam.
    quint64 pede(const QString& Assunto, TTrabalho Trabalho, std::function<void()> Aplica,
                 bool Reconecta = false);
    void terminou(quint64 Numero, const QString& Assunto, bool Rodou, const TTrabalho& Trabalho,
                  const std::function<void()>& Aplica, TResultado* Resultado);

    std::shared_ptr<TFila> fila_; // dividida com as threads de trabalho
    int pendentes_ = 0;
};

template <class T> class TTrabalhos::TAoLado {
public:
    TAoLado() = default;
    TAoLado(TAoLado&&) noexcept = default;
    TAoLado& operator=(TAoLado&&) = delete;
    ~TAoLado() {
        // Depois de Valor() o futuro já foi lido (e não vale mais): nada a esperar.
        if (estado_ && !reclama() && estado_->futuro.valid())
            estado_->futuro.wait();
    }
    bool Pedido() const { return estado_ != nullptr; }
    T Valor() {
        reclama();
        return estado_->futuro.get();
    }

private:
    friend class TTrabalhos;
    struct TEstado {
        std::packaged_task<T()> tarefa;
        std::future<T> futuro;
        std::atomic<bool> tomada{false};
    };
    // Toma a tarefa para rodar aqui, se nenhuma thread a começou. Verdadeiro quando rodou aqui.
    bool reclama() {
        if (estado_->tomada.exchange(true))
            return false;
        estado_->tarefa();
        return true;
    }
    std::shared_ptr<TEstado> estado_;
};

template <class F> TTrabalhos::TAoLado<std::invoke_result_t<F>> TTrabalhos::AoLado(F Funcao) {
    using T = std::invoke_result_t<F>;
    TAoLado<T> valor;
    valor.estado_ = std::make_shared<typename TAoLado<T>::TEstado>();
    valor.estado_->tarefa = std::packaged_task<T()>(std::move(Funcao));
    valor.estado_->futuro = valor.estado_->tarefa.get_future();
    std::shared_ptr<typename TAoLado<T>::TEstado> estado = valor.estado_;
    rodaAoLado([estado] {
        if (!estado->tomada.exchange(true))
            estado->tarefa();
    });
    return valor;
}
