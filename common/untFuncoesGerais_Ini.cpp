/*
 * Reads and writes single values of an INI file, matching section and key names without regard to
 * case. Both directions load the whole file as lines and use the same helpers to recognise headers
 * and keys. A write replaces or adds one line, drops trailing blank lines, and swaps the new file
 * in at commit.
 */
#include "common/untFuncoesGerais.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Expects a trimmed line that starts with "[": "[ Geral ]" gives "Geral", and a missing "]" gives
// an empty name.
QString NomeDaSecao(const QString& linha) {
    const qsizetype fim = linha.indexOf(u']');
    return fim > 0 ? linha.mid(1, fim - 1).trimmed() : QString();
}

bool EhChave(const QString& linha, const QString& chave) {
    const qsizetype igual = linha.indexOf(u'=');
    return igual > 0 && linha.left(igual).trimmed().compare(chave, Qt::CaseInsensitive) == 0;
}

QStringList LinhasDoArquivo(const QString& arquivo) {
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return SeparaLinhas(LeTextoArquivo(f.readAll()));
}

} // namespace

QString LeValorIni(const QString& arquivo, const QString& secao, const QString& chave,
                   const QString& padrao) {
    bool naSecao = false;
    for (const QString& bruta : LinhasDoArquivo(arquivo)) {
        const QString linha = bruta.trimmed();
        if (linha.isEmpty() || linha.startsWith(u';'))
            continue;
        if (linha.startsWith(u'[')) {
            naSecao = NomeDaSecao(linha).compare(secao, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!naSecao || !EhChave(linha, chave))
            continue;
        QString valor = linha.mid(linha.indexOf(u'=') + 1).trimmed();
        // Trimming came first, so quotes preserve outer spaces in a value. The size test leaves a
        // lone quote alone; an empty quoted pair ends up as padrao.
        if (valor.size() >= 2 && (valor.front() == u'"' || valor.front() == u'\'') &&
            valor.back() == valor.front())
            valor = valor.mid(1, valor.size() - 2);
        return valor.isEmpty() ? padrao : valor;
    }
    return padrao;
}

bool GravaValorIni(const QString& arquivo, const QString& secao, const QString& chave, const QString& valor) {
    // One line per value: line breaks would start another key.
    QString limpo = valor;
    limpo.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString nova = chave + u'=' + limpo;

    QStringList linhas = LinhasDoArquivo(arquivo);
    while (!linhas.isEmpty() && linhas.last().trimmed().isEmpty())
        linhas.removeLast();
    qsizetype inicioSecao = -1, fimSecao = linhas.size();
    bool gravou = false;
    for (qsizetype i = 0; i < linhas.size() && !gravou; ++i) {
        const QString linha = linhas[i].trimmed();
        if (linha.startsWith(u'[')) {
            // The next header ends the section, whatever its name; for the last section fimSecao
            // stays at the end of the list.
            if (inicioSecao >= 0) {
                fimSecao = i;
                break;
            }
            if (NomeDaSecao(linha).compare(secao, Qt::CaseInsensitive) == 0)
                inicioSecao = i;
            continue;
        }
        if (inicioSecao >= 0 && !linha.startsWith(u';') && EhChave(linha, chave)) {
            linhas[i] = nova;
            gravou = true;
        }
    }
    if (!gravou) {
        if (inicioSecao < 0) {
            if (!linhas.isEmpty())
                linhas << QString();
            linhas << u'[' + secao + u']' << nova;
        } else {
            // After the section's last line that is not blank.
            qsizetype pos = fimSecao;
            // With [A], x=1, a blank line and [B], pos goes from 3 to 2, so the new key lands
            // before the blank line.
            while (pos > inicioSecao + 1 && linhas[pos - 1].trimmed().isEmpty())
                --pos;
            linhas.insert(pos, nova);
        }
    }

    if (!QDir().mkpath(QFileInfo(arquivo).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file, and commit puts it in place or reports an earlier
    // write error; until then the old file stays intact.
    QSaveFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write((linhas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    return f.commit();
}
