// untGerenciadorDicionarioLogica: o gerenciador das palavras do dicionário compartilhado (tela 16),
// sem a janela.
//
// - A lista: as palavras pendentes ou liberadas, com um trecho opcional (procurado literalmente:
//   "%" e "_" digitados são só caracteres), em ordem, de uma consulta; cada linha marcável.
// - Liberar (as marcadas) e apagar (as marcadas) vão num só lote: tudo ou nada. Numa falha a lista e
//   as linhas ficam como estavam, e a falha é dita.
// - Nova palavra (vista das liberadas): AdicionaPalavraDicionario e a pesquisa de novo.
// - Quem cadastrou / quem liberou a palavra atual: o texto some 4 s depois do último pedido.
// Tudo o que vai ao servidor roda fora da thread da interface (TTrabalhos); enquanto isso
// Ocupado() é verdadeiro e o sinal OcupadoMudou avisa.
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"

#include <QAbstractListModel>
#include <QList>
#include <QTimer>

struct TPalavraLinha {
    qint64 ID = 0;
    QString Palavra;
    bool Marcada = false;
};

// A lista de palavras: texto = a palavra, marca = Qt::CheckStateRole, Qt::UserRole = o ID.
class TModeloPalavras : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void Troca(QList<TPalavraLinha> Linhas);
    const QList<TPalavraLinha>& Linhas() const { return linhas_; }
    QList<qint64> Marcadas() const;
    void RemoveIDs(const QList<qint64>& IDs);
    // Seleção: marcar tudo, desmarcar tudo, inverter.
    void MarcaTudo(bool Marca);
    void InverteSelecao();
    int Linha(const QString& Palavra) const;

private:
    QList<TPalavraLinha> linhas_;
};

// O texto do filtro como valor de "like ? escape '\'": \, % e _ escapados, % nos dois lados.
QString PadraoPalavra(const QString& Trecho);
// "(Sistema)" para ID <= 0, senão o nome do usuário em cache.
QString NomeQuem(qint64 ID);

class TGerenciadorDicionario : public QObject {
    Q_OBJECT
public:
    explicit TGerenciadorDicionario(TSessaoCliente& Sessao, QObject* parent = nullptr);

    TModeloPalavras& Modelo() { return modelo_; }

    // A vista pedida pelos botões de rádio (Pendentes no início).
    bool Liberadas = false;
    QString Trecho;

    // Textos que seguem a vista da última pesquisa.
    QString TextoBotaoAdd() const;
    QString TextoBotaoQuem() const;
    QString TituloLista() const;
    bool VistaLiberadas() const { return vistaLiberadas_; }

    // "&Pesquisar".
    void Pesquisa();
    // "Adicionar" (vista das pendentes: libera as marcadas, com confirmação) ou "Nova" (vista das
    // liberadas: pede a palavra).
    void Adiciona();
    void LiberaPalavras();
    void NovaPalavra();
    // "Apagar" as marcadas, com confirmação.
    void Apaga();
    // Quem cadastrou (e, na vista das liberadas, quem liberou) a palavra da linha.
    void Quem(int Linha);
    QString TextoQuem() const { return textoQuem_; }
    void ZeraQuem();
    QTimer& RelogioQuem() { return tmrZeraQuem_; }

    bool Ocupado() const { return fila_.Pendentes() > 0; }

Q_SIGNALS:
    void OcupadoMudou(bool Ocupado);
    // Uma pesquisa terminou (a lista e os textos já são os novos); Ok falso: a lista ficou como estava.
    void Pesquisou(bool Ok);
    // Liberar, apagar ou nova palavra terminou.
    void AcaoTerminou(bool Ok);
    void QuemMudou(const QString& Texto);

private:
    void Comecou();
    void Terminou();
    void MostraErro(const QString& Oque, const QString& Erro);

    TSessaoCliente& sessao_;
    TModeloPalavras modelo_;
    TTrabalhos fila_;
    bool vistaLiberadas_ = false;
    QString textoQuem_;
    QTimer tmrZeraQuem_;
};
