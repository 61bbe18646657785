// untLeituraEmailLogica: o painel de leitura da tela de e-mails sem a janela: corpo, anexos e
// comentários do item, o histórico do ticket e a marca de leitura no servidor.
#pragma once

#include "client/email/logic/untModeloEmailsLogica.h"
#include "common/untAnexos.h"

#include <QStringList>

// ---------------------------------------------------------------------------------------------
// Painel de leitura

struct TConteudoItem {
    QString Assunto;
    QString Corpo;
    QString Erro;  // texto da falha ao ler o corpo ("" sem falha)
    QString Pasta; // pasta do item ("" quando não existe)
    QList<TAnexoItem> Anexos;
    QStringList Comentarios;
};
// Corpo e anexos a partir da pasta do próprio item (nada é criado); os comentários por uma consulta.
TConteudoItem CarregaConteudo(TSessaoCliente& Sessao, const TLinhaEmail& Linha, bool ComComentarios = true);
QStringList CarregaComentarios(TSessaoCliente& Sessao, qint64 IDItem);
// Os comentários do item (a leitura do painel, feita num trabalho): uma consulta e os nomes de
// quem comentou numa só; a falha com o texto da pessoa.
TResultadoDe<QStringList> LeComentarios(TSessaoCliente& Sessao, qint64 IDItem);
// As linhas do histórico do ticket, em ordem de criação (comentários com o texto em seguida), pela
// conexão do trabalho que as lê; a falha com o texto da pessoa.
TResultadoDe<QStringList> LeHistoricoTicket(qint64 IDTicket);

// Marca ou desmarca a leitura do usuário no item (um pedido ao serviço MarcaLido, que lê e grava
// numa transação curta do servidor); o novo LidoPor em LidoPorNovo. Falso quando o item não existe
// ou a gravação falhou. LeituraServidor diz o motivo.
bool MarcaLidoServidor(TSessaoCliente& Sessao, qint64 IDItem, bool Lido, QString* LidoPorNovo = nullptr);
TResultadoDe<QString> LeituraServidor(TSessaoCliente& Sessao, qint64 IDItem, bool Lido);

// O painel de leitura: os comentários do item em foco e o histórico do seu ticket, lidos em
// trabalhos (nos trabalhos dos painéis da tela). Um pedido mais novo descarta o anterior; o
// resultado chega por sinal com o item (ou o ticket).
class TLeituraEmail : public QObject {
    Q_OBJECT
public:
    TLeituraEmail(TSessaoCliente& Sessao, TTrabalhos& Trabalhos, QObject* Dono = nullptr);

    void LeComentarios(qint64 IDItem);
    void LeHistorico(qint64 IDTicket);
    // O painel ficou vazio: a leitura pedida não vale mais.
    void Descarta();

Q_SIGNALS:
    void ComentariosLidos(qint64 IDItem, const TResultadoDe<QStringList>& Resultado);
    void HistoricoLido(qint64 IDTicket, const TResultadoDe<QStringList>& Resultado);

private:
    TSessaoCliente& sessao_;
    TTrabalhos& trabalhos_;
};
