/*
 * Turns the caller's parameter file into a TInformacoesSoftware and deletes it, so each call needs
 * a newly written file. Le loads the lines into a map and converts by name: Software and
 * HandleAplicacao must be integers, the two last-seen counters fall back to zero, and the other
 * values are flags or text.
 */
#include "tarvo/untInformacoes.h"

#include "tarvo/untTarvoComum.h"

#include <QFile>

namespace tarvo {

namespace {

// An empty or malformed value throws, and the message quotes the text as it was received, before
// trimming.
qint64 InteiroObrigatorio(const QMap<QString, QString>& mapa, const QString& nome) {
    bool ok = false;
    const qint64 v = Valor(mapa, nome).trimmed().toLongLong(&ok);
    if (!ok)
        throw ErroTarvo(
            QStringLiteral("'%1' não é um valor inteiro válido para %2").arg(Valor(mapa, nome), nome));
    return v;
}

// Anything that does not fit an int counts as 0: "12" gives 12, while "abc" and "3000000000" give
// 0.
int InteiroOuZero(const QMap<QString, QString>& mapa, const QString& nome) {
    bool ok = false;
    const int v = Valor(mapa, nome).trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Only "1", with optional spaces around it, means true; "true" or "01" give false.
bool Marcado(const QMap<QString, QString>& mapa, const QString& nome) {
    return Valor(mapa, nome).trimmed() == QLatin1String("1");
}

} // namespace

TInformacoesSoftware TInformacoesSoftware::Le(const QString& arquivoParametros) {
    TInformacoesSoftware i;
    if (arquivoParametros.isEmpty() || !QFile::exists(arquivoParametros))
        return i;
    const auto mapa = LeArquivoNomeValor(arquivoParametros);
    // Deleted before the conversions, since those may throw and would otherwise leave the file
    // behind.
    QFile::remove(arquivoParametros);
    i.Software = static_cast<int>(InteiroObrigatorio(mapa, QStringLiteral("Software")));
    i.Solucao = Valor(mapa, QStringLiteral("Solucao"));
    i.CNPJ = Valor(mapa, QStringLiteral("CNPJ"));
    i.Versao = Valor(mapa, QStringLiteral("Versao"));
    i.Telefone = Valor(mapa, QStringLiteral("Telefone"));
    i.UsaNFe = Marcado(mapa, QStringLiteral("UsaNFe"));
    i.UsaNFC = Marcado(mapa, QStringLiteral("UsaNFC"));
    i.UsaNFS = Marcado(mapa, QStringLiteral("UsaNFS"));
    i.UsaCupom = Marcado(mapa, QStringLiteral("UsaCupom"));
    i.Maquina = Valor(mapa, QStringLiteral("Maquina"));
    i.Empresa = Valor(mapa, QStringLiteral("Empresa"));
    i.Cidade = Valor(mapa, QStringLiteral("Cidade"));
    i.UF = Valor(mapa, QStringLiteral("UF"));
    i.PathBDUsuario = Valor(mapa, QStringLiteral("PathBDUsuario"));
    i.UltimoRegistro = InteiroOuZero(mapa, QStringLiteral("UltimoRegistro"));
    // Trimmed before the slash is added; otherwise "/dados " would become "/dados /", a different
    // folder.
    i.PathBD_BNM = ComBarra(Valor(mapa, QStringLiteral("PathBD_BNM")).trimmed());
    i.Homologacao = Marcado(mapa, QStringLiteral("homologacao"));
    i.HandleAplicacao = InteiroObrigatorio(mapa, QStringLiteral("HandleAplicacao"));
    i.BannerAtual = InteiroOuZero(mapa, QStringLiteral("BannerAtual"));
    return i;
}

} // namespace tarvo
