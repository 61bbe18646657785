// untSMTP: a janela SMTP de uma caixa (TfrmSMTP). Mostra o log da sessão e o e-mail sendo
// enviado; a sessão em si (TSessaoSMTP, untSMTPSessao) roda sem janela.
#pragma once

#include "monitor/untAgendamento.h"
#include "monitor/untSMTPSessao.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class TfrmSMTP : public QWidget, public ISessaoSMTP {
    Q_OBJECT
public:
    explicit TfrmSMTP(QWidget* Dono = nullptr);
    ~TfrmSMTP() override;

    // Guarda o ID, carrega a caixa e monta o título.
    void SetIDCaixa(qint64 ID);
    qint64 IDCaixa() const { return Sessao->IDCaixa(); }
    // O painel dono (untPainelInfo); a janela só guarda a referência: o painel liga os sinais da
    // sessão (Erro, Conectado, Fechado) aos seus ícones.
    void SetMeuPainel(QObject* Painel) { MeuPainel = Painel; }
    QObject* Painel() const { return MeuPainel; }
    bool GetEnviandoEmail() const { return Sessao->EnviandoEmail(); }

    // ISessaoSMTP
    bool Conectado() const override { return Sessao->EnviandoEmail(); }
    bool Enviando() const override { return Sessao->EmSessao(); }
    void Conecta(int IDItem) override { Sessao->Conecta(IDItem); }

    TSessaoSMTP* Sessao = nullptr;
    QTabWidget* pgc = nullptr;
    QPlainTextEdit* mmo1 = nullptr;      // "Fluxo de Trabalho"
    QPlainTextEdit* mmoEmail = nullptr;  // "Email Atual": o corpo
    QPlainTextEdit* mmoAnexos = nullptr; // "Email Atual": os anexos
    QPushButton* btnEnviar = nullptr;

private:
    QObject* MeuPainel = nullptr;
};
