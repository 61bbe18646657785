// untNovoEmail: a aba de composição (TfrmNovoEmail), um quadro por aba da tela de e-mails. A janela
// só mostra os campos e repassa: o que a composição faz (registros, corpo, destinatário, rascunho,
// envio, descarte) está em logic/untNovoEmailLogica (TNovoEmail).
//
// Nada espera o servidor na thread da janela: a abertura, o encaminhamento, a consulta do
// destinatário, o rascunho, o envio e o "Fechar" são trabalhos que a composição roda (a janela só
// pede e mostra o resultado). A aba aparece na hora,
// ocupada, e se preenche quando a abertura volta. Uma gravação ou um envio pedido pela pessoa
// mostra o painel de espera e vai até o fim; na falha, o texto fica na aba e a mensagem diz o
// motivo. Os trabalhos rodam nos TTrabalhos dados pela tela (que vive mais que as abas), em ordem;
// uma aba fechada antes da volta da abertura desfaz o que a abertura criou.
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
class TPainelOcupado;

class TfrmNovoEmail : public QWidget {
    Q_OBJECT
public:
    // Trabalhos: os da tela (que vive mais que a aba); sem eles, a aba tem os seus.
    explicit TfrmNovoEmail(TSessaoCliente& Sessao, QWidget* Dono = nullptr, TTrabalhos* Trabalhos = nullptr);
    ~TfrmNovoEmail() override;

    TNovoEmail& Logica() { return logica_; }
    TTrabalhos& Trabalhos() { return *trabalhos_; }

    // Pede a abertura (resposta, novo e-mail, "Alterar", "Continuar"): a aba fica ocupada até ela
    // voltar; então Aberta() e o sinal Abriu (com a falha, que a tela mostra).
    void Abre(qint64 RespostaParaEmail, qint64 SaindoDaCaixa);
    bool Aberta() const { return aberta_; }
    // Um trabalho da aba pedido pela pessoa (gravação, envio, "Fechar") ainda não voltou.
    bool Ocupado() const { return pedidos_ > 0; }
    // "Salvar Rascunho" (Salva, Valida) num trabalho; falso quando nada foi pedido.
    bool SalvaRascunho(bool Salva, bool Valida);
    // Pede o envio; um envio por vez: um segundo pedido enquanto o primeiro corre (ou depois
    // dele) não faz nada. Enviado: o envio foi gravado (a tela fecha a aba).
    bool EnviaEmail(bool FecharCaso);
    // "Fechar": guarda o rascunho, ou apaga o que esta aba criou (um item reaberto volta como era).
    // Fechada: feito (a tela fecha a aba); na falha a aba fica e a mensagem diz o motivo.
    void Fecha(bool GuardarRascunho);
    // Acrescenta o e-mail encaminhado ao corpo (depois da abertura).
    void EncaminharEmail(qint64 IDEmail);
    // Insere o texto no cursor do corpo.
    void IncluiTexto(const QString& Texto);
    // "Adiciona Anexo": escolhe um arquivo (com o limite de tamanho).
    void AdicionaAnexo();
    bool AdicionaArquivo(const QString& Arquivo);
    void AdicionaListaAnexos(const QStringList& Arquivos);
    // O destinatário de um e-mail novo aberto de outra tela ("Novo E-mail" de clientes e casos);
    // antes da abertura voltar, fica guardado até ela.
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
    TPainelOcupado* Ocupacao = nullptr;

Q_SIGNALS:
    // O título da aba mudou (só para o que não é resposta).
    void TituloMudou(const QString& Titulo);
    // Um rascunho foi gravado (Automatico: pelo temporizador).
    void RascunhoSalvo(bool Automatico);
    // A abertura voltou (a falha vem no resultado; a aba não tem composição).
    void Abriu(const TResultado& Resultado);
    void Enviado();
    void Fechada();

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
    void mostraAberta();
    void comecaPedido(const QString& Texto);
    void terminaPedido();
    void habilitaCampos(bool Habilita);

    TNovoEmail logica_;
    TTrabalhos* trabalhos_ = nullptr;
    bool liberado_ = false;  // bLiberadoCampoPara
    bool voltaPara_ = false; // a Tag 999 de "Para:": conferir de novo na saída
    bool saindoPara_ = false;
    bool enviando_ = false;
    bool aberta_ = false;
    bool salvandoAuto_ = false;
    int pedidos_ = 0;
    QString paraPendente_;
    QList<qint64> encaminharPendentes_;
};
