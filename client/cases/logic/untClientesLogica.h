// untClientesLogica: o que o cadastro de clientes faz além do cadastro de base, sem a janela: o
// resumo dos casos por tipo (e as séries do gráfico), o CPF/CNPJ formatado, as listas de e-mails e
// telefones do cliente, os atendentes, e o editor de uma lista (e-mails ou telefones), que grava
// tudo num pedido só, numa transação curta do servidor.
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"
#include "model/dbClientes.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

inline constexpr int IDTelaClientes = 7;

// ---------------------------------------------------------------------------------------------
// Resumo

struct TLinhaResumo {
    QString Tipo; // "E-mails", "Telefonemas", "Chats On-line", "Atendimentos Presenciais"
    int Abertos = 0;
    int Total = 0;
};

// Os casos do cliente contados por tipo (total e abertos), nas quatro linhas na ordem dos tipos.
// Um ticket de outro tipo levanta std::runtime_error "$CL414 tipo não especificado". Sem cliente
// (ID < 1) as quatro linhas ficam com zero.
QList<TLinhaResumo> MontaResumo(TSessaoCliente& Sessao, qint64 IDCliente);
// O mesmo, com a falha da leitura no resultado.
TResultadoDe<QList<TLinhaResumo>> LeResumo(TSessaoCliente& Sessao, qint64 IDCliente);

// O que a tela mostra de um cliente além do registro: o resumo, os endereços e os telefones (ID e
// texto, por ordem de ID). Dois pedidos, seja qual for o número de casos.
struct TDetalhesCliente {
    QList<TLinhaResumo> Resumo;
    QList<QPair<qint64, QString>> Emails, Fones;
};
TResultadoDe<TDetalhesCliente> LeDetalhesCliente(TSessaoCliente& Sessao, qint64 IDCliente);

// O gráfico do resumo: duas categorias e uma série por tipo (os valores na ordem das categorias).
struct TSerieGrafico {
    QString Nome;
    QList<double> Valores;
};
QStringList CategoriasResumo(); // "Casos Abertos", "Total de Casos"
QList<TSerieGrafico> SeriesResumo(const QList<TLinhaResumo>& Resumo);

// ---------------------------------------------------------------------------------------------
// CPF / CNPJ

// Tira pontuação e brancos; 11 caracteres viram CPF (000.000.000-00), 14 viram CNPJ
// (00.000.000/0000-00). Outro tamanho: Valido falso e o texto limpo.
QString FormataDocumento(const QString& Texto, bool* Valido = nullptr);

// ---------------------------------------------------------------------------------------------
// Listas do cliente

// Os endereços ("ID", "Email") e os telefones ("ID", "Numero") do cliente, por ordem de ID.
orm::ResultTable EmailsDoCliente(TSessaoCliente& Sessao, qint64 IDCliente);
orm::ResultTable FonesDoCliente(TSessaoCliente& Sessao, qint64 IDCliente);

// "(nenhum específico, seguir a fila de distribuição)" com 0, depois todos os usuários (também os
// inativos) com o nome e o ID, pela conexão do trabalho; a falha da leitura no resultado.
TResultadoDe<QList<QPair<QString, qint64>>> LeAtendentes(TSessaoCliente& Sessao);

// ---------------------------------------------------------------------------------------------
// A tela de clientes

// O que a tela de clientes lê além da linha do cadastro, em trabalhos (a tela nunca espera o
// servidor): os detalhes do cliente na tela (resumo, e-mails e telefones, em dois pedidos) e os
// atendentes. Um pedido de detalhes mais novo passa o mais velho; uma falha deixa os detalhes que
// estavam (e o cliente deles) e vem no sinal com o motivo.
class TClientesTela : public QObject {
    Q_OBJECT
public:
    explicit TClientesTela(TSessaoCliente& Sessao, QObject* Dono = nullptr);

    TTrabalhos& Trabalhos() { return trabalhos_; }

    // Pede os detalhes do cliente. Menos de 1 (nenhum cliente, uma linha nova): quatro linhas de
    // zero e listas vazias na hora, sem ir ao servidor; um pedido anterior não chega mais.
    void CarregaDetalhes(qint64 IDCliente);
    // O cliente cujos detalhes estão em Detalhes (-1: nenhum ainda).
    qint64 IDDetalhes() const { return idDetalhes_; }
    const TDetalhesCliente& Detalhes() const { return detalhes_; }

    void CarregaAtendentes();
    const QList<QPair<QString, qint64>>& Atendentes() const { return atendentes_; }

Q_SIGNALS:
    void DetalhesCarregados(const TResultado& Resultado);
    void AtendentesCarregados(const TResultado& Resultado);

private:
    TSessaoCliente& sessao_;
    TTrabalhos trabalhos_;
    qint64 idDetalhes_ = -1;
    TDetalhesCliente detalhes_;
    QList<QPair<QString, qint64>> atendentes_;
};

// ---------------------------------------------------------------------------------------------
// Serviços de método dos clientes

// Chama o serviço do servidor na conexão da thread (fora da thread da janela): a resposta, ou a
// falha "Oque: motivo", com o texto do próprio serviço quando foi ele quem recusou.
TResultadoDe<QByteArray> ChamaServicoClientes(TSessaoCliente& Sessao, const QString& Servico,
                                              const QByteArray& Corpo, const QString& Oque);

// ---------------------------------------------------------------------------------------------
// Editor de uma lista (e-mails ou telefones)

enum class TListaCliente { Emails, Fones };

class TClientesEditaOutros : public QAbstractTableModel {
    Q_OBJECT
public:
    struct TLinha {
        qint64 id = 0; // 0 ou menos: ainda não gravada
        QString Valor;
    };

    TClientesEditaOutros(TSessaoCliente& Sessao, TListaCliente Lista, QObject* Dono = nullptr);

    // Pede as linhas do cliente num trabalho (o mesmo que CarregaAsync): quando chegam, ficam no
    // lugar das que havia e as apagadas são esquecidas.
    void SetIDCliente(qint64 IDCliente);
    qint64 IDCliente() const { return idCliente_; }
    TListaCliente Lista() const { return lista_; }
    QString Titulo() const;       // "E-mails do Cliente" / "Telefones do Cliente"
    QString TituloColuna() const; // "Endereço" / "Número"

    // Uma linha nova (id 0 menos o número de linhas); devolve a posição.
    int Insere(const QString& Valor = QString());
    void SetaValor(int Linha, const QString& Valor);
    // Tira a linha; uma linha gravada entra nos Excluidos.
    void Apaga(int Linha);
    const QList<TLinha>& Linhas() const { return linhas_; }
    const QList<qint64>& Excluidos() const { return excluidos_; }

    // As formas da janela, em trabalhos (a janela não espera o servidor): a leitura das linhas do
    // cliente (o fim em Carregou; uma falha deixa as linhas como estavam) e a gravação de uma cópia
    // das linhas (o fim em Salvou; a gravação pedida vai até o fim, mesmo com a janela fechada).
    // A gravação vai num pedido, numa transação do servidor: as linhas gravadas são atualizadas,
    // as novas inseridas (os e-mails também ligados ao cliente), as excluídas apagadas (um e-mail
    // também perde a sua ligação). Os telefones vão num lote; os e-mails pelo serviço
    // GravaEmailsCliente (o endereço novo precisa do seu ID para a ligação). Linhas novas de texto
    // vazio são deixadas de lado. Qualquer falha não muda nada e vem com a mensagem.
    void CarregaAsync(qint64 IDCliente);
    void SalvaAsync();
    TTrabalhos& Trabalhos() { return trabalhos_; }

    int rowCount(const QModelIndex& Pai = QModelIndex()) const override;
    int columnCount(const QModelIndex& Pai = QModelIndex()) const override;
    QVariant data(const QModelIndex& Indice, int Papel = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& Indice, const QVariant& Valor, int Papel = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& Indice) const override;
    QVariant headerData(int Secao, Qt::Orientation Orientacao, int Papel = Qt::DisplayRole) const override;

Q_SIGNALS:
    void Carregou(const TResultado& Resultado);
    void Salvou(const TResultado& Resultado);

private:
    void aplicaLinhas(qint64 IDCliente, QList<TLinha> Linhas);

    TSessaoCliente& sessao_;
    TListaCliente lista_;
    qint64 idCliente_ = 0;
    QList<TLinha> linhas_;
    QList<qint64> excluidos_;
    TTrabalhos trabalhos_;
};
