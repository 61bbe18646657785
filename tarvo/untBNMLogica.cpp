/*
 * Opens a stored message by copying its blob to a temporary zip, unpacking that into the extraido
 * folder and keeping either the path of a page or a text for the window to read. idAtual_ links
 * the calls: the searches for a neighbour start from the last id asked for.
 */
#include "tarvo/untBNMLogica.h"

#include "tarvo/untConexaoBD.h"
#include "tarvo/untLeitorRTF.h"
#include "tarvo/untTarvoComum.h"
#include "tarvo/untZip.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace tarvo {

TBNMLogica::TBNMLogica(TConexaoBancoDados& banco, QString pastaTemporaria)
    : banco_(banco), salvarEm_(ComBarra(pastaTemporaria)) {}

QString TBNMLogica::PastaExtraida() const {
    return salvarEm_ + QStringLiteral("extraido/");
}

bool TBNMLogica::AbreRegistro(int id) {
    // Set before the lookup, so the position moves to this id even when opening it fails.
    idAtual_ = id;
    pagina_.clear();
    texto_.clear();
    auto registro = banco_.Carrega(QStringLiteral("IDWeb=?"), {id});
    if (!registro)
        return false;
    const TSQLMensagens& m = **registro;
    tipo_ = m.Tipo;
    arquivoBaixado_ = salvarEm_ + QStringLiteral("a") +
                      QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy-HHmmsszzz")) +
                      QStringLiteral(".zip");
    // The message is found by IDWeb, but its blob is fetched by the row's own ID.
    if (!banco_.PegaBlob(QStringLiteral("Mensagens"), m.ID, arquivoBaixado_, QStringLiteral("Arquivo")))
        return false;
    // A pasta é esvaziada antes: nada da mensagem anterior aparece nesta.
    QDir(PastaExtraida()).removeRecursively();
    // The zip is deleted on failure as well as on success, and the original exception goes on to
    // the caller.
    try {
        ExtraiZip(arquivoBaixado_, PastaExtraida());
    } catch (...) {
        QFile::remove(arquivoBaixado_);
        throw;
    }
    QFile::remove(arquivoBaixado_);
    if (tipo_ == tmNews) {
        // index.html wins over index.htm. With neither, pagina_ stays empty and the result is
        // still true; TfrmBNM::mostra then shows its not-found text.
        for (const char* nome : {"index.html", "index.htm"}) {
            const QString pagina = PastaExtraida() + QLatin1String(nome);
            if (QFile::exists(pagina)) {
                pagina_ = pagina;
                break;
            }
        }
        return true;
    }
    if (tipo_ == tmTexto) {
        QFile rtf(PastaExtraida() + QStringLiteral("texto.rtf"));
        if (!rtf.open(QIODevice::ReadOnly))
            throw ErroTarvo(QStringLiteral("A mensagem %1 não traz o arquivo texto.rtf").arg(id));
        texto_ = RtfParaTexto(rtf.readAll());
        return true;
    }
    return false;
}

// Banners are skipped, and 0 means there is no neighbour. With ids 3, 7 and 9 and 7 current, the
// descending search below 7 gives 3 and the ascending one above it gives 9; from 9 onwards the
// result is 0.
int TBNMLogica::Vizinha(bool anterior) const {
    const QString where = anterior ? QStringLiteral("Tipo<>? and IDWeb<? order by IDWeb desc limit 1")
                                   : QStringLiteral("Tipo<>? and IDWeb>? order by IDWeb limit 1");
    auto registro = banco_.Carrega(where, {static_cast<int>(tmBanner), idAtual_});
    return registro ? (*registro)->IDWeb : 0;
}

bool TBNMLogica::TemAnterior() const {
    return Vizinha(true) != 0;
}

bool TBNMLogica::TemProximo() const {
    return Vizinha(false) != 0;
}

bool TBNMLogica::Anterior() {
    const int id = Vizinha(true);
    // At the end of the list AbreRegistro is not called, so the page and text of the open message
    // are not cleared.
    return id != 0 && AbreRegistro(id);
}

bool TBNMLogica::Proximo() {
    const int id = Vizinha(false);
    return id != 0 && AbreRegistro(id);
}

} // namespace tarvo
