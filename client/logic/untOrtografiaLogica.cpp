/*
 * Feeds a spell checker from two sources: the full dictionary, attached once it is ready, and the
 * user's words, fetched from the server and passed through a local file. Server and file work runs
 * as jobs of fila_. The checker is changed only in the constructor, in the methods called on the
 * object and in the closing functions of the jobs. A failed fetch falls back on the words already
 * in the file.
 */
#include "client/logic/untOrtografiaLogica.h"

#include "client/logic/dmDados_Cliente.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbPalavrasDicionario.h"
#include "platform/spell/UserDictionary.h"

namespace {

struct TCargaUsuario {
    bool Ok = false;
    QString Erro;
    QStringList Palavras;
};

struct TGravacao {
    bool Ok = false;
    QString Erro;
};

} // namespace

QStringList EditoresComCorretor() {
    return {QStringLiteral("mmoCorpo"), QStringLiteral("mmoTexto")};
}

QString ArquivoDicionarioUsuario() {
    return PathAppData() + QStringLiteral("Data/user.dic");
}

std::optional<QStringList> PalavrasLiberadas(TSessaoCliente& Sessao) {
    orm::Rest& dados = Sessao.dm ? Sessao.dm->Dados() : ModuloDados().Dados();
    auto tabela = dados.select(TSQLPalavrasDicionario::Def(), {QStringLiteral("Palavra")},
                               QStringLiteral("Liberada=? order by Palavra"), {true});
    // A failed query gives nullopt, while a query without rows gives an empty list. The caller
    // needs the difference: an empty list is written to the file, a failure leaves the file alone.
    if (!tabela)
        return std::nullopt;
    QStringList palavras;
    const int col = tabela->columnIndex(u"Palavra");
    for (int r = 0; r < tabela->rowCount(); ++r)
        palavras << tabela->value(r, col).toString();
    return palavras;
}

TOrtografia::TOrtografia(TSessaoCliente& Sessao, TDicionarioCompleto* Dicionario, QObject* parent)
    : QObject(parent), sessao_(Sessao), dicionario_(Dicionario), fila_(Sessao) {
    verificador_.setMinimumLength(3);
    if (dicionario_) {
        connect(dicionario_, &TDicionarioCompleto::Pronto, this, &TOrtografia::PoeDicionario,
                Qt::QueuedConnection);
        // The dictionary may have become ready before the connection above was made, so its state
        // is also checked once here.
        PoeDicionario();
    }
}

void TOrtografia::PoeDicionario() {
    // Can be called repeatedly: it does nothing until the dictionary is ready, nor once the
    // checker has one.
    if (dicionario_ && dicionario_->Status() == dcsPronto && !verificador_.hasDictionary())
        verificador_.setDictionary(dicionario_->Dicionario());
}

void TOrtografia::CarregaDicionarioUsuario() {
    // The job captures this local reference and not the object itself; only the closing function
    // touches the members.
    TSessaoCliente& sessao = sessao_;
    fila_.Roda<TCargaUsuario>(
        QString(),
        [&sessao]() -> TResultadoDe<TCargaUsuario> {
            TCargaUsuario c;
            const std::optional<QStringList> palavras = PalavrasLiberadas(sessao);
            if (!palavras) {
                c.Erro = ModuloDados().PegaUltimoErro();
                return c;
            }
            const QString arquivo = ArquivoDicionarioUsuario();
            QString erro;
            // A negative return means that the file could not be written, with the reason in erro.
            if (spell::writeUserDictionary(arquivo, *palavras, &erro) < 0) {
                c.Erro = erro;
                return c;
            }
            // Read back from the file, so the checker receives the same words that a later
            // fallback would load.
            c.Palavras = spell::readUserDictionary(arquivo);
            c.Ok = true;
            return c;
        },
        [this](TResultadoDe<TCargaUsuario> r_) {
            TCargaUsuario c = std::move(r_.Valor());
            if (!r_.Ok())
                c.Erro = r_.Erro();
            if (!c.Ok) {
                // Sem as palavras do servidor, valem as do último arquivo gravado.
                Loga(QStringLiteral("Dicionário do usuário: ") + c.Erro);
                c.Palavras = spell::readUserDictionary(ArquivoDicionarioUsuario());
            }
            verificador_.setUserWords(c.Palavras);
            // The count is that of the words given to the checker, so it can be above zero even
            // when Ok is false.
            Q_EMIT DicionarioUsuarioCarregado(c.Ok, c.Erro, int(c.Palavras.size()));
        });
}

void TOrtografia::AdicionaPalavra(const QString& Palavra) {
    // Surrounding spaces are dropped, and a word made only of spaces is ignored without a signal.
    const QString w = Palavra.trimmed();
    if (w.isEmpty())
        return;
    // Comes before the job, so the word is accepted without waiting for the server. If saving
    // fails it stays in this checker, and PalavraGravada reports the failure.
    verificador_.addUserWord(w);
    fila_.Roda<TGravacao>(
        QString(),
        [w]() -> TResultadoDe<TGravacao> {
            TGravacao g;
            AdicionaPalavraDicionario(w);
            // Success is judged by the error text read right after the call: empty means saved.
            g.Erro = ModuloDados().PegaUltimoErro();
            g.Ok = g.Erro.isEmpty();
            return g;
        },
        [this, w](TResultadoDe<TGravacao> r_) {
            TGravacao g = std::move(r_.Valor());
            if (!r_.Ok())
                g.Erro = r_.Erro();
            if (!g.Ok)
                Loga(QStringLiteral("Palavra \"%1\" não gravada no dicionário: %2").arg(w, g.Erro));
            Q_EMIT PalavraGravada(w, g.Ok, g.Erro);
        });
}
