/*
 * Turns an HTML file into plain text in one synchronous call: Navega loads it into wb1 and
 * DocumentoCompleto leaves the result in sHtmToTXT.
 */
#include "monitor/untBogusWebBrowser.h"

#include "common/untFuncoesGerais.h"

#include <exception>

QVariant TDocumentoSemRecursos::loadResource(int, const QUrl&) {
    return {};
}

TfrmBogusWebBrowser::TfrmBogusWebBrowser(QObject* parent) : QObject(parent) {
    wb1.setUndoRedoEnabled(false);
}

void TfrmBogusWebBrowser::Navega(const QString& Arquivo) {
    try {
        wb1.setHtml(FileToString(Arquivo));
    } catch (const std::exception&) {
        // An exception while loading leaves an empty document, so the previous file's text is not
        // returned again.
        wb1.clear();
    }
    DocumentoCompleto();
}

void TfrmBogusWebBrowser::DocumentoCompleto() {
    try {
        QString texto = wb1.toPlainText();
        // Imagens e outros objetos aparecem como U+FFFC: não são texto.
        texto.remove(QChar::ObjectReplacementCharacter);
        sHtmToTXT = texto.trimmed();
    } catch (const std::exception&) {
        sHtmToTXT.clear();
    }
    bAguardaWB = false;
}
