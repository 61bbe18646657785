// untSobre: a caixa "Sobre" (bloco "Sobre o Vexor Desk"): o fabricante e os seus contatos, a
// versão e o build compilados no programa, as novidades do fabricante e as videoaulas.
#pragma once

#include "client/untBase.h"

#include <functional>

class QLabel;
class QPushButton;

class TfrmSobre : public TfrmBaseModal {
    Q_OBJECT
public:
    explicit TfrmSobre(QWidget* Dono = nullptr);

    virtual void btn2Click(); // "Novidades do Vexor"
    virtual void btn1Click(); // "Videoaulas"

    QLabel* lbFabricante = nullptr;
    QLabel* lbTelefone = nullptr;
    QList<QLabel*> lbContas;
    QLabel* lbEmail = nullptr;
    QLabel* lbVersao = nullptr;
    QLabel* lbLegal = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btnFechar = nullptr;

    // Abre um endereço no programa do sistema (chamada, e-mail); trocado nos testes.
    std::function<void(const QUrl&)> AbreEndereco;
    // As novidades e as videoaulas (por padrão a biblioteca do fabricante e a janela das aulas).
    std::function<void()> AbreNovidades;
    std::function<void()> AbreAulas;

protected:
    void FormShow() override;

private:
    QLabel* Link(const QString& Texto, const QUrl& Endereco);
};
