// untEmails_Supervisao: a supervisão e o SPAM/lixeira na tela de e-mails. O painel de supervisão
// no alto do painel de leitura ("Rejeitar [F2]"/"Aceitar [F3]" para o supervisor, o motivo em
// vermelho para o agente), as ações "Marcar como SPAM", "Apagar SPAMs" e "Limpar Lixeira" da
// faixa e o clique no ícone de SPAM da lista. A janela só mostra e repassa: as regras estão em
// logic/untSupervisaoLogica (TSupervisao) e logic/untSpamLixeiraLogica (TSpamLixeira).
#pragma once

#include "client/email/logic/untSpamLixeiraLogica.h"
#include "client/email/logic/untSupervisaoLogica.h"

#include <QObject>

class QAction;
class QLabel;
class QTextEdit;
class QToolButton;
class QWidget;
class TfrmEmails;

class TSupervisaoEmails : public QObject {
    Q_OBJECT
public:
    TSupervisaoEmails(TfrmEmails& Tela, TSessaoCliente& Sessao);

    // O painel da linha em foco (a cada troca de foco e depois de uma decisão).
    void MostraPainelAuditoria();
    // "Rejeitar [F2]" / "Aceitar [F3]" sobre a linha em foco.
    void AuditaEmail(TDecisaoAuditoria Decisao);
    // As ações de SPAM e lixeira da faixa.
    void MarcarSPAM();
    void ApagarSPAM();
    void LimparLixeira();
    // O ícone de SPAM de uma linha (do modelo): marca ou desmarca só ela.
    void MarcaSPAMLinha(int Linha);

    TSupervisao Supervisao;
    TSpamLixeira SpamLixeira;

    QWidget* pnlAuditoria = nullptr;
    QWidget* pnlAuditor = nullptr;
    QWidget* pnlAuditado = nullptr;
    QLabel* lbAuditor = nullptr;
    QTextEdit* mmoMotivoRejeicao = nullptr;
    QToolButton* btnAuditRejeitar = nullptr;
    QToolButton* btnAuditAceitar = nullptr;
    QAction* actAuditRejeitar = nullptr; // F2
    QAction* actAuditAceitar = nullptr;  // F3
    QLabel* pnlAguarde = nullptr;

protected:
    bool eventFilter(QObject* Objeto, QEvent* Evento) override;

private:
    void montaPainel();
    void ligaAcoes();
    bool caixaDeSaidaNaTela() const;
    bool pastaNaTela(int Tipo) const;
    TLinhaSpam linhaSpam(int Linha) const;
    QList<int> linhasSelecionadas() const;
    // Tira as linhas dos itens da lista (com os contadores); muitas: a pasta é lida de novo.
    void tiraLinhas(const QList<qint64>& IDs);
    // A linha mudou de SPAM: a marca na lista e, na pasta de SPAM, a linha sai.
    void aplicaMarca(const TLinhaSpam& Linha);

    TfrmEmails& tela_;
    TSessaoCliente& sessao_;
};

// A supervisão e o SPAM/lixeira da tela (criados por TfrmEmails::LigaSupervisaoSpam).
TSupervisaoEmails* SupervisaoDaTela(TfrmEmails& Tela);
// Mostra a caixa de saída na tela de e-mails.
void VaiPraCaixaDeSaida(TfrmEmails& Tela);
// O supervisor com a caixa de saída na tela: a resposta e a composição não oferecem tomar o
// e-mail para si.
bool EmailEditadoPelaAuditoria(TfrmEmails& Tela);
