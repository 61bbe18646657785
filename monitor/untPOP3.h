// untPOP3: a janela POP3 de uma caixa (TfrmPOP3). Mostra o log e o estado da sessão; a sessão em
// si (TSessaoPOP3, untPOP3Sessao) roda sem janela.
#pragma once

#include "monitor/untAgendamento.h"
#include "monitor/untPOP3Sessao.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class TfrmPOP3 : public QWidget, public ISessaoPOP3 {
    Q_OBJECT
public:
    explicit TfrmPOP3(QWidget* Dono = nullptr);
    ~TfrmPOP3() override;

    // Guarda o ID, carrega a caixa e monta o título.
    void SetIDCaixa(qint64 ID);
    qint64 IDCaixa() const { return Sessao->IDCaixa(); }
    // O painel dono (untPainelInfo); a janela só guarda a referência: o painel liga os sinais da
    // sessão (Erro, Conectado, Fechado, EnviarPendentes) aos seus ícones e ao seu "Enviar".
    void SetMeuPainel(QObject* Painel) { MeuPainel = Painel; }
    QObject* Painel() const { return MeuPainel; }

    // ISessaoPOP3
    bool BaixandoEmail() const override { return Sessao->BaixandoEmail(); }
    quint32 UltimaAtividade() const override { return Sessao->UltimaAtividade(); }
    void Conecta() override { Sessao->Conecta(); }

    TSessaoPOP3* Sessao = nullptr;
    QTabWidget* pgc = nullptr;
    QPlainTextEdit* mmoLog = nullptr;
    QPlainTextEdit* mmoEmail = nullptr;
    QLabel* lbInfo = nullptr;
    QPushButton* btn1 = nullptr; // "Baixar"
    QPushButton* btn2 = nullptr; // importação Tandem
    QPushButton* btn3 = nullptr; // importação manual

private:
    void ImportacaoManual();
    QObject* MeuPainel = nullptr;
};
