// untComposicaoLogica: o que a tela de e-mails decide em volta das abas de composição, sem a
// janela: o título da aba de uma resposta, a caixa que a composição recebe da pasta na tela, a aba
// que já responde um item, a ação adiada de "Enviar", "Enviar Sem Fechar Caso" e "Fechar", e a
// lista das respostas mais usadas do agente (a mais usada primeiro).
#pragma once

#include "client/logic/untGlobais_Cliente.h"

#include <QList>
#include <QString>
#include <QStringList>

// Título da aba aberta de uma linha: o assunto sem as marcas de ticket e sem "RE:"/"RES:", sem
// brancos e controles nas pontas, + " (" + o endereço da resposta + ")".
QString TituloAbaResposta(const QString& Assunto, const QString& EmailParaResposta);

// A caixa que a composição recebe da pasta na tela (PegaIDCaixaAtual): a caixa inteira de uma
// caixa dá a própria caixa quando TiraEntrada; sem pasta, 0.
qint64 PegaIDCaixaAtual(int IDCaixaDaPasta, bool TiraEntrada);

// As abas de composição da tela, na ordem das páginas depois da primeira: a etiqueta de cada uma
// é o item que ela responde ou reabre (0 para um e-mail novo ou um encaminhamento).
class TAbasComposicao {
public:
    void Adiciona(qint64 Tag) { tags_.append(Tag); }
    void Remove(int Aba) {
        if (Aba >= 0 && Aba < tags_.size())
            tags_.removeAt(Aba);
    }
    int Quantas() const { return int(tags_.size()); }
    qint64 Tag(int Aba) const { return tags_.value(Aba); }
    // A aba que já responde o item (só itens de verdade), -1 quando nenhuma.
    int AbaDoItem(qint64 IDItem) const;

private:
    QList<qint64> tags_;
};

// A ação adiada pelo temporizador (a etiqueta de tmrAcaoDelayed).
enum class TAcaoAdiada { Fechar = 0, Enviar = 1, EnviarSemFechar = 2 };

// Uma resposta da galeria "Mais usadas".
struct TRespostaMaisUsada {
    qint64 ID = 0;
    qint64 Qtde = 0;
    QString Nome;
    QString Texto;
};
// As respostas que o agente já usou, da mais usada para a menos usada (empate: a de ID menor).
QList<TRespostaMaisUsada> CarregaMaisUsadas(TSessaoCliente& Sessao);
// Os arquivos da resposta (a pasta dos anexos dela), caminhos completos.
QStringList ArquivosMaisUsada(TSessaoCliente& Sessao, qint64 IDResposta);
