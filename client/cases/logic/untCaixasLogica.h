// untCaixasLogica: o cadastro das caixas de e-mail sem a janela. Sobre o núcleo dos cadastros
// (TCadastro): os valores de uma caixa nova, os padrões de provedores, os dias da pesquisa de
// satisfação (sete "1"/"0", domingo primeiro), a lista de grupos, "Duplicar", as assinaturas, o
// exemplo do chat e o aviso ATUALIZA_CAIXA ao monitor, mandado só depois de uma gravação ou
// exclusão que aconteceu.
//
// Com trabalhos no cadastro (a janela), a gravação e a exclusão voltam na hora (pedidas) e o que
// vem depois delas (o grupo novo na lista, o aviso, as pastas) acontece quando TCadastro::Gravou
// diz que deram certo; a lista de grupos vem por CarregaGruposAsync (o fim em GruposCarregados).
#pragma once

#include "client/cases/logic/untAdministracaoComum.h"
#include "client/logic/untBaseCadastros.h"
#include "model/dbCaixas.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

// Um padrão de provedor ("Carregar padrões pré-definidos").
struct TPadraoCaixa {
    QString Nome;
    int POP3_SSLTipo = 0;
    QString POP3_Porta;
    int SMTP_SSLTipo = 0;
    QString SMTP_Porta;
    QString POP3_Host; // vazio: o campo é esvaziado
    QString SMTP_Host;
};
// "Padrão", "GMAIL", "YAHOO", "OUTLOOK", "LIVE, HOTMAIL, MSN", "LOCAWEB", nesta ordem.
const QList<TPadraoCaixa>& PadroesCaixa();

// Os nomes dos dias da semana, domingo primeiro.
const QStringList& DiasDaSemana();
// Sete caracteres, "1" para cada dia marcado, domingo primeiro (dias que faltam contam desmarcados).
QString DiasParaTexto(const QList<bool>& Dias);
// Dia i marcado exatamente quando o caractere i é "1"; um texto curto ou vazio desmarca o resto.
QList<bool> TextoParaDias(const QString& Texto);

// O exemplo de e-mail de retorno de chat do padrão, com a data do dia.
QString ExemploChat(TChatPadraoEmail Padrao, const QDate& Hoje);

class TCaixasLogica : public QObject {
    Q_OBJECT
public:
    TCaixasLogica(TSessaoCliente& Sessao, TCadastro& Cadastro, QObject* Dono = nullptr);

    TCadastro& Cadastro() { return cadastro_; }
    TTrabalhos& Trabalhos() { return trabalhos_; }

    // Os grupos de todas as caixas (distintos, não vazios, em ordem), num trabalho, numa leitura só
    // (uma falha deixa a lista que estava).
    void CarregaGruposAsync();
    const QStringList& Grupos() const { return grupos_; }

    // Uma caixa nova: sem distribuição, sem SSL nos dois lados, "Deixar Cópia no Servidor".
    bool Insere();
    // Aplica o padrão pelo nome (põe em edição); falso para um nome desconhecido ou sem direito.
    bool AplicaPadrao(const QString& Nome);
    // Os dias da pesquisa da linha na tela e a troca deles (põe em edição).
    QList<bool> Dias() const {
        return TextoParaDias(cadastro_.Valor(QStringLiteral("Auditoria_DiasEnvio")).toString());
    }
    bool SetaDias(const QList<bool>& Dias);

    // Grava; depois de uma gravação que guardou a linha: o grupo novo entra na lista, o aviso "UPD"
    // vai ao monitor e as pastas de e-mail são refeitas.
    bool Salva();
    // Apaga (confirmação e direito no núcleo); só depois de apagada: "DEL" e as pastas.
    bool Apaga();
    // Copia a caixa gravada na tela numa linha nova, sem gravar; nada numa linha sem ID.
    bool Duplica();
    // As assinaturas pela escolha instalada pela janela; na confirmação, põe em edição e troca as duas.
    bool EditaAssinaturas();

    // Ganchos da janela: a escolha das assinaturas e a reconstrução das pastas da tela de e-mails.
    std::function<bool(QString& Cabecalho, QString& Rodape)> EscolheAssinaturas;
    std::function<void()> AtualizaPastasEmails;

Q_SIGNALS:
    void GruposCarregados(const TResultado& Resultado);

private:
    void AdicionaGrupo(const QString& Grupo);
    void poeGrupos(const QList<TItemLista>& Linhas);
    // Depois de uma gravação ou exclusão que aconteceu.
    void gravou(const QString& Grupo);
    void apagou(qint64 ID);

    TSessaoCliente& sessao_;
    TCadastro& cadastro_;
    QStringList grupos_;
    TTrabalhos trabalhos_;
    // O pedido com trabalhos que ainda não voltou: a gravação (com o grupo) ou a exclusão (o ID).
    enum class TPedido { Nenhum, Grava, Apaga };
    TPedido pedido_ = TPedido::Nenhum;
    QString grupoPedido_;
    qint64 idPedido_ = 0;
};
