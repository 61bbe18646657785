// untPrincipal_Cliente: a janela principal do cliente, um quadro de blocos. O que ela faz está em
// logic/untPrincipal_ClienteLogica; aqui ficam o quadro, a barra de estado, os relógios, as
// teclas e o fechamento.
#pragma once

#include "client/logic/untPrincipal_ClienteLogica.h"

#include <QMainWindow>
#include <QTimer>

class QLabel;
class QWidget;

namespace widgets {
class Tile;
class TileBoard;
} // namespace widgets

class TfrmPrincipal_Cliente : public QMainWindow {
    Q_OBJECT
public:
    TfrmPrincipal_Cliente(TSessaoCliente& Sessao, TRegistroTelas& Registro, QWidget* Dono = nullptr);

    TPrincipalCliente& Logica() { return *logica_; }
    widgets::TileBoard* Quadro() const { return quadro_; }

    // Visibilidade dos blocos pelos direitos e telas registradas.
    void SetaAcesso();
    // Efeito das páginas e skin do usuário.
    void SetaConfiguracoes();
    void TrataMensagemInterna(const QString& Valor) { logica_->TrataMensagemInterna(Valor); }
    // Abre a página da tela do bloco (quando o bloco está no quadro).
    void AtivaTela(int IDTela);

    // Chamado depois do "Sim" ao fechamento; o padrão termina o processo.
    std::function<void()> FimDoPrograma;
    // A janela do comunicador interno (Ctrl+Alt+F12).
    QWidget* JanelaEventos = nullptr;
    // Depurador preso ao processo: só então Ctrl+Alt+F11 abre a tela de testes.
    std::function<bool()> Depurando = &SobDepurador;
    // A caixa "Sobre" (bloco "Sobre o Vexor Desk").
    virtual void AbreSobre();

    QTimer tmrRefresh;
    QTimer tmrTarefas;
    QTimer tmr1;
    // As novidades do fabricante: quem abre o programa o liga (PrimeiraNovidadeMs); a consulta o
    // religa a cada 8 horas.
    QTimer tmrNews;

protected:
    void closeEvent(QCloseEvent* Evento) override;
    void showEvent(QShowEvent* Evento) override;
    void keyPressEvent(QKeyEvent* Evento) override;
    void resizeEvent(QResizeEvent* Evento) override;

private:
    void montaQuadro();
    void montaBarraEstado();
    void montaRelogios();
    void AbreTela(widgets::Tile* Bloco);
    void PoeContadores();

    TSessaoCliente& sessao_;
    TRegistroTelas& registro_;
    TPrincipalCliente* logica_ = nullptr;
    widgets::TileBoard* quadro_ = nullptr;
    QLabel* lbVazio_ = nullptr;
    QLabel* lbServidor_ = nullptr;
    QLabel* lbUsuario_ = nullptr;
    bool fechando_ = false;
};
