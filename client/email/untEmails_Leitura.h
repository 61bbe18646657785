// untEmails_Leitura: o painel de leitura da tela de e-mails: o assunto, os anexos, o corpo, os
// comentários (lidos num trabalho por logic/untLeituraEmailLogica, TLeituraEmail) e, no alto, o
// painel da supervisão ("Rejeitar [F2]" / "Aceitar [F3]" e o motivo de uma rejeição). O painel
// só mostra; as decisões saem pelas ações (actAuditRejeitar, actAuditAceitar), que a tela liga.
#pragma once

#include "client/email/logic/untLeituraEmailLogica.h"
#include "client/email/logic/untSupervisaoLogica.h"

#include <QWidget>

class QAction;
class QLabel;
class QPlainTextEdit;
class QTextEdit;
class QToolButton;
class TFaixaAnexos;

class TPainelLeitura : public QWidget {
    Q_OBJECT
public:
    TPainelLeitura(TSessaoCliente& Sessao, TTrabalhos& Trabalhos, QWidget* Dono = nullptr);

    TLeituraEmail& Leitura() { return leitura_; }
    // O item da linha: assunto, corpo e anexos (os anexos aparecem com MostraAnexos).
    void Mostra(const TLinhaEmail& Linha);
    void MostraAnexos();
    // Os comentários do item, lidos num trabalho; só o item ainda no painel os recebe.
    void CarregaComentarios(qint64 IDItem);
    void MostraComentarios(const QStringList& Comentarios);
    void MostraAuditoria(const TPainelAuditoria& Painel, bool Ocupado);
    // Vazio: nada do item anterior fica, nem a leitura dos seus comentários.
    void Limpa();
    qint64 IDItem() const { return idItem_; }

    QLabel* lbAssunto = nullptr;
    QPlainTextEdit* mmoEmail = nullptr;
    TFaixaAnexos* pnlAnexos = nullptr;
    QWidget* pnlComentarios = nullptr;
    QPlainTextEdit* mmoComentarios = nullptr;
    QWidget* pnlAuditoria = nullptr;
    QWidget* pnlAuditor = nullptr;
    QWidget* pnlAuditado = nullptr;
    QLabel* lbAuditor = nullptr;
    QTextEdit* mmoMotivoRejeicao = nullptr;
    QToolButton* btnAuditRejeitar = nullptr;
    QToolButton* btnAuditAceitar = nullptr;
    QAction* actAuditRejeitar = nullptr; // F2
    QAction* actAuditAceitar = nullptr;  // F3

Q_SIGNALS:
    // "Abrir Comentários".
    void AbrirComentarios();

private:
    void montaCorpo();
    void montaComentarios();
    void montaAuditoria();
    QWidget* montaAuditor();
    QWidget* montaAuditado();

    TSessaoCliente& sessao_;
    TLeituraEmail leitura_;
    QList<TAnexoItem> anexos_;
    qint64 idItem_ = 0;
};
