// untNovoEmail: a aba de composição (TfrmNovoEmail), um quadro por aba da tela de e-mails. A janela
// só mostra os campos e repassa: o que a composição faz (registros, corpo, destinatário, rascunho,
// envio, descarte) está em logic/untNovoEmailLogica (TNovoEmail).
//
// O rascunho é salvo sozinho 15 s depois da primeira tecla no corpo que segue o salvamento
// anterior; Ctrl+V em "Para:", "Cc:" e "Cco:" troca o campo pela lista normalizada da área de
// transferência.
#pragma once

#include "client/email/logic/untNovoEmailLogica.h"

#include <QTimer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QTreeWidget;

class TfrmNovoEmail : public QWidget {
    Q_OBJECT
public:
    explicit TfrmNovoEmail(TSessaoCliente& Sessao, QWidget* Dono = nullptr);
    ~TfrmNovoEmail() override;

    TNovoEmail& Logica() { return logica_; }

    // Abre a composição (resposta, novo e-mail, "Alterar", "Continuar"); falso quando o item não
    // pôde ser lido ou o rascunho não pôde ser criado.
    bool SetaEmail(qint64 RespostaParaEmail, qint64 SaindoDaCaixa);
    bool SalvaRascunho(bool Salva, bool Valida);
    // Um envio por vez: um segundo pedido enquanto o primeiro corre (ou depois dele) não faz nada.
    bool EnviaEmail(bool FecharCaso);
    // "Fechar": guarda o rascunho, ou apaga o que esta aba criou (um item reaberto volta como era).
    void Fecha(bool GuardarRascunho);
    void EncaminharEmail(qint64 IDEmail);
    // Insere o texto no cursor do corpo.
    void IncluiTexto(const QString& Texto);
    // "Adiciona Anexo": escolhe um arquivo (com o limite de tamanho).
    void AdicionaAnexo();
    bool AdicionaArquivo(const QString& Arquivo);
    void AdicionaListaAnexos(const QStringList& Arquivos);
    // O destinatário de um e-mail novo aberto de outra tela ("Novo E-mail" de clientes e casos).
    void SetaPara(const QString& Para);

    bool EhResposta() const { return logica_.EhResposta(); }
    QString TituloAba() const { return logica_.TituloAba(); }
    // O campo que recebe o foco ao abrir: "De:" quando visível, senão o corpo.
    QWidget* CampoInicial() const;

    QWidget* lciDe = nullptr;
    QComboBox* cbbDe = nullptr;
    QLineEdit* edtPara = nullptr;
    QToolButton* btnAlterarPara = nullptr;
    QLineEdit* edtCc = nullptr;
    QLineEdit* edtCco = nullptr;
    QLineEdit* edtAssunto = nullptr;
    QWidget* lciAnexos = nullptr;
    QTreeWidget* treeAnexos = nullptr;
    QPlainTextEdit* mmoCorpo = nullptr;
    QTimer tmrRascunho;

Q_SIGNALS:
    // O título da aba mudou (só para o que não é resposta).
    void TituloMudou(const QString& Titulo);
    // Um rascunho foi gravado (Automatico: pelo temporizador).
    void RascunhoSalvo(bool Automatico);

protected:
    bool eventFilter(QObject* Objeto, QEvent* Evento) override;

private:
    void montaCampos();
    QWidget* linha(const QString& Caption, QWidget* Campo, QWidget* Extra = nullptr);
    void paraLogica();
    void daLogica();
    void mostraAnexos();
    void saiDoPara();
    void salvaAutomatico();
    void avisaTitulo();
    bool colaEnderecos(QLineEdit* Campo);
    void teclaAnexos(QKeyEvent* Tecla);
    void abreAnexo();

    TSessaoCliente& sessao_;
    TNovoEmail logica_;
    bool liberado_ = false;  // bLiberadoCampoPara
    bool voltaPara_ = false; // a Tag 999 de "Para:": conferir de novo na saída
    bool saindoPara_ = false;
    bool enviando_ = false;
};
