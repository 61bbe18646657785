// untErros: a janela "Erro Inesperado", mostrada quando uma exceção chega ao topo do cliente ou
// do monitor, com a mensagem do erro e o relatório da camada de falhas (platform/ui/crash.h).
// MostraErro é quem a mostra.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmErros : public QDialog {
    Q_OBJECT
public:
    // Resultados dos botões; fechar a janela dá QDialog::Rejected (0), que vale como continuar.
    static constexpr int mrContinuar = 1;
    static constexpr int mrFechar = 3;
    static constexpr int mrReiniciar = 4;

    explicit TfrmErros(QWidget* Dono = nullptr);

    // O erro aparece numa linha só: cada quebra de linha (CR LF, CR ou LF) vira um espaço.
    QString Erro() const { return fErro; }
    void SetErro(const QString& Valor);

    QString RelatorioErro() const { return fRelatorioErro; }
    void SetRelatorioErro(const QString& Valor);

    QLabel* img1 = nullptr;
    QLabel* lb1 = nullptr;
    QLabel* lbErro = nullptr;
    QLabel* lb2 = nullptr;
    QPlainTextEdit* mmoRelatorio = nullptr;
    QPushButton* btnContinuar = nullptr;
    QPushButton* btnFechar = nullptr;
    QPushButton* btnReiniciar = nullptr;
    QPushButton* btnCopiarErro = nullptr;

protected:
    void showEvent(QShowEvent* Evento) override;

private:
    void CopiarErro();

    QString fErro;
    QString fRelatorioErro;
};

// Liga a camada de falhas do programa a MostraErro: exceções que chegam ao topo de um evento
// mostram a janela, e falhas fatais (std::terminate, sinais) gravam o relatório em
// ArquivoRelatorio.
void InstalaTratamentoErros(const QString& ArquivoRelatorio);

// Mostra a janela "Erro Inesperado" com o erro e o relatório. Fechar o programa encerra com
// KillApplication sem reinício; reiniciar encerra reiniciando só o caminho do programa;
// continuar (ou fechar a janela) volta ao programa. Chamada de outra thread espera a janela na
// thread da interface; sem QApplication o erro vai para o Loga e o programa continua.
void MostraErro(const QString& Erro, const QString& Relatorio);
