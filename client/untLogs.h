// untLogs: a janela dos logs de erro (administradores, na entrada). A lógica está em
// logic/untLogsLogica; a leitura e a limpeza vêm por trabalhos (a janela nunca espera o
// servidor; enquanto limpa, ela não fecha).
#pragma once

#include "client/logic/untLogsLogica.h"
#include "client/untBase.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

class TfrmLogs : public TfrmBaseModal {
    Q_OBJECT
public:
    // Pede as linhas; o texto aparece quando a leitura voltar (Logica().Carregou).
    explicit TfrmLogs(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    bool MostraTela() const { return logica_.MostraTela(); }
    TLogs& Logica() { return logica_; }
    // "Ok": com "Limpar registro de logs" marcado, pede a limpeza e fecha quando ela voltar (uma
    // falha é mostrada antes); sem a marca, fecha na hora.
    virtual void btnOkClick();
    void done(int Resultado) override;

    QPlainTextEdit* mmoLogs = nullptr;
    QPushButton* btnOk = nullptr;
    QCheckBox* cboxVistos = nullptr;

private:
    TLogs logica_;
};

// Lê os logs num trabalho e, para um administrador, mostra a janela quando há linhas; os demais
// nunca os veem.
void MostraLogs(TSessaoCliente& Sessao, QWidget* Dono = nullptr);
