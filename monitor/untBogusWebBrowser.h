// untBogusWebBrowser: navegador oculto que devolve o texto de um arquivo HTML quando o
// tokenizador não acha texto nenhum. A renderização é do QTextDocument: nenhum script roda, nada
// é buscado (nem imagens ou folhas de estilo locais) e nenhuma janela aparece.
#pragma once

#include <QObject>
#include <QString>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

// Documento do navegador oculto: todo recurso pedido (imagem, folha de estilo) é recusado.
class TDocumentoSemRecursos : public QTextDocument {
    Q_OBJECT
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

class TfrmBogusWebBrowser : public QObject {
    Q_OBJECT
public:
    explicit TfrmBogusWebBrowser(QObject* parent = nullptr);

    // Carrega o arquivo HTML em wb1. Quando o documento fica completo, sHtmToTXT recebe o texto do
    // corpo, aparado (vazio em qualquer erro), e bAguardaWB volta a false. A renderização do
    // QTextDocument é síncrona: ao voltar daqui o documento já está completo.
    void Navega(const QString& Arquivo);

    TDocumentoSemRecursos wb1;
    bool bAguardaWB = false; // true enquanto a página carrega
    QString sHtmToTXT;

private:
    void DocumentoCompleto();
};
