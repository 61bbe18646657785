// untEmails_Composicao: as abas de composição da tela de e-mails. "Responder" (com a oferta de
// assumir o e-mail; "Alterar" na caixa de saída e "Continuar" nos rascunhos), "Novo E-mail",
// "Encaminhar", as ações adiadas "Enviar", "Enviar Sem Fechar Caso" e "Fechar", "Salvar
// Rascunho", "Adiciona Anexo", "Insere Assinatura", as respostas prontas ("Respostas [Alt + P]",
// "Tudo [Alt + B]") e a galeria das mais usadas. TfrmEmails::LigaComposicao liga tudo isso às
// ações da faixa; o que a tela decide sem a janela está em logic/untComposicaoLogica.
#pragma once

#include "client/email/logic/untComposicaoLogica.h"

#include <QObject>
#include <QTimer>

class QListWidget;
class TfrmEmails;
class TfrmNovoEmail;

class TComposicaoEmails : public QObject {
    Q_OBJECT
public:
    TComposicaoEmails(TfrmEmails& Tela, TSessaoCliente& Sessao);

    // O quadro da aba ativa; nulo na página das pastas (Email).
    TfrmNovoEmail* Email() const;
    // Abre uma aba: RespostaParaEmail é o item a responder ou reabrir (0: novo); Linha, a linha
    // da lista (do modelo) de onde veio, -1 sem linha. Nulo quando a composição não abriu.
    TfrmNovoEmail* AbreAbaEmail(qint64 RespostaParaEmail, int Linha);
    void FechaAbaEmail();
    void CarregaMaisUsadas();
    qint64 PegaIDCaixaAtual(bool TiraEntrada) const;
    const TAbasComposicao& Abas() const { return abas_; }

    void btnResponderClick();
    void btnNovoEmailClick();
    void btnEncaminharClick();
    void btnInsereAssinaturaClick();
    void btnConsultarClick();
    void btnInserirMaisUsadaClick();
    // "Enviar" (1), "Enviar Sem Fechar Caso" (2), "Fechar" (0): a ação corre 200 ms depois, uma
    // vez só, por mais que o botão seja apertado nesse meio-tempo.
    void AgendaAcao(TAcaoAdiada Acao);
    void tmrAcaoDelayedTimer();

    QTimer tmrAcaoDelayed;
    QListWidget* GalleryItem = nullptr;

private:
    void liga();
    void reconta(int Indice);
    bool editadoPelaAuditoria() const;
    void enviou(int PastaOrigem, qint64 IDRespondido, bool FecharCaso);

    TfrmEmails& tela_;
    TSessaoCliente& sessao_;
    TAbasComposicao abas_;
    TAcaoAdiada acao_ = TAcaoAdiada::Fechar;
    QList<TRespostaMaisUsada> maisUsadas_;
};

// As abas de composição da tela (nulo antes de LigaComposicao).
TComposicaoEmails* ComposicaoEmails(TfrmEmails& Tela);
// "Novo E-mail" de outra tela (clientes, casos): uma aba nova com o destinatário.
TfrmNovoEmail* NovoEmailPara(TfrmEmails& Tela, const QString& Endereco);
