/*
 * Helpers for widget code: they open Qt file and folder dialogs, move the focus, put a file-type
 * icon on a label and place an editor's cursor. The functions share no state. SelecionaArquivo
 * passes its filter through converteFiltro first, and those that take a widget pointer do nothing
 * when it is null.
 */
#include "common/untFuncoesInterface.h"

#include <QApplication>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>

namespace {

QString converteFiltro(const QString& filtro) {
    if (!filtro.contains(u'|'))
        return filtro;
    const QStringList partes = filtro.split(u'|');
    QStringList filtros;
    for (qsizetype i = 0; i + 1 < partes.size(); i += 2) {
        QString mascaras = partes[i + 1];
        mascaras.replace(u';', u' ');
        mascaras.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        filtros << partes[i] + QStringLiteral(" (") + mascaras + u')';
    }
    return filtros.join(QStringLiteral(";;"));
}

} // namespace

QString SelecionaArquivo(const QString& filtro) {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), QString(),
                                        converteFiltro(filtro));
}

QString AbrePasta(const QString& Inicio) {
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), QString(), Inicio);
}

void SetaFocus(QWidget* controle) {
    try {
        // isVisible is false until the window is shown, so a call before that changes nothing.
        if (controle && controle->isEnabled() && controle->isVisible() &&
            controle->focusPolicy() != Qt::NoFocus)
            controle->setFocus();
    } catch (...) {
    }
}

void PoeIconeExtensao(const QString& extensao, QLabel* imagem) {
    if (!imagem)
        return;
    const QMimeDatabase tipos;
    // MatchExtension decides by name alone, so no file called "arquivo.pdf" has to exist.
    const QMimeType tipo =
        tipos.mimeTypeForFile(QStringLiteral("arquivo") + extensao, QMimeDatabase::MatchExtension);
    QIcon icone = QIcon::fromTheme(tipo.iconName());
    if (icone.isNull())
        icone = QIcon::fromTheme(tipo.genericIconName());
    if (icone.isNull())
        icone = imagem->style()->standardIcon(QStyle::SP_FileIcon);
    const int lado = imagem->style()->pixelMetric(QStyle::PM_SmallIconSize);
    const QPixmap figura = icone.pixmap(lado, lado);
    imagem->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    imagem->setPixmap(figura);
    imagem->resize(figura.deviceIndependentSize().toSize());
}

void VaiParaLinha(QTextEdit* editor, int linha) {
    if (!editor)
        return;
    QTextDocument* documento = editor->document();
    // Just one block is added: with 3 blocks and linha 10 the text grows to 4, block number 9 is
    // invalid and the cursor lands on the new last one.
    if (documento->blockCount() < linha) {
        QTextCursor fim(documento);
        fim.movePosition(QTextCursor::End);
        fim.insertBlock();
    }
    QTextBlock bloco = documento->findBlockByNumber(std::max(linha, 1) - 1);
    if (!bloco.isValid())
        bloco = documento->lastBlock();
    editor->setTextCursor(QTextCursor(bloco));
}
