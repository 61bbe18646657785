// untEmails_Rejeicao: o aviso de e-mail rejeitado pela supervisão (TfrmEmails_Rejeicao), sem
// borda, sempre por cima, no canto superior direito da tela; e a ligação do aviso com a janela
// principal (o EMAIL_REJEITADO que ela recebe e o relógio dos lembretes, em
// logic/untEmails_RejeicaoLogica).
#pragma once

#include "client/email/logic/untEmails_RejeicaoLogica.h"

#include <QWidget>

#include <functional>

class QTextEdit;
class QToolButton;
class TfrmPrincipal_Cliente;

class TfrmEmails_Rejeicao : public QWidget {
    Q_OBJECT
public:
    explicit TfrmEmails_Rejeicao(const QColor& Fundo, QWidget* Dono = nullptr);

    void SetaRejeicao(const QString& Texto);
    QString Rejeicao() const { return FRejeicao; }

    // "Fechar": leva à caixa de saída da tela de e-mails (quem cria o aviso liga) e fecha.
    std::function<void()> VaiPraCaixaDeSaida;

    QTextEdit* mmoRejeicao = nullptr;
    QToolButton* btnFechar = nullptr;

Q_SIGNALS:
    void Fechado();

protected:
    void showEvent(QShowEvent* Evento) override;
    void closeEvent(QCloseEvent* Evento) override;

private:
    QString FRejeicao;
};

// Liga o aviso à janela principal: o EMAIL_REJEITADO para o usuário e, para o agente
// supervisionado, o relógio dos lembretes. "Fechar" abre a tela de e-mails na caixa de saída.
// A tela de e-mails abre pela navegação da sessão.
TLembreteRejeicoes* LigaAvisoRejeicoes(TfrmPrincipal_Cliente& Principal, TSessaoCliente& Sessao);
