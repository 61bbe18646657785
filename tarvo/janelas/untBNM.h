#pragma once
// Janela das mensagens do fabricante: mostra uma notícia (página HTML local, sem carregar nada
// de fora) ou um texto (RTF lido como texto) e anda para a mensagem anterior ou a próxima.
#include "tarvo/untBNMLogica.h"

#include <QDialog>
#include <QTextBrowser>

class QPushButton;
class QFrame;
class QStackedLayout;

namespace tarvo {

// Navegador das notícias: só lê arquivos da pasta da mensagem; endereços de fora são recusados.
class TNavegadorLocal : public QTextBrowser {
public:
    explicit TNavegadorLocal(QWidget* pai = nullptr);
    void DefinePasta(const QString& pasta) { pasta_ = pasta; }
    QVariant loadResource(int tipo, const QUrl& nome) override;
    // Verdadeiro quando o endereço é um arquivo dentro da pasta.
    bool Permitido(const QUrl& url) const;

private:
    QString pasta_;
};

class TfrmBNM : public QDialog {
public:
    TfrmBNM(QWidget* dono, TConexaoBancoDados& bancoDados, const QString& pastaTemporaria);

    bool AbreRegistro(int id);

private:
    void montaBotoes();
    void montaFundo();
    void mostra();
    void btnAnteriorClick();
    void btnProximoClick();

    TBNMLogica logica_;
    QFrame* pnlFundo = nullptr;
    QStackedLayout* pilha_ = nullptr;
    QTextBrowser* mmo = nullptr;
    TNavegadorLocal* navegador = nullptr;
    QPushButton* btnAnterior = nullptr;
    QPushButton* btnProximo = nullptr;
    QPushButton* btnFechar = nullptr;
};

} // namespace tarvo
