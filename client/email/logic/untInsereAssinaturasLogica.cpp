/*
 * Loads the e-mail signatures and keeps the ones chosen for the header and for the footer. A job
 * reads them all, poe turns the two received ID lists into items, and Carregou tells the window.
 * Until poe has run, the received texts stand in for the lists, so the flag carregada_ decides
 * which of the two the getters return. The edits work on indexes and refuse those out of range.
 */
#include "client/email/logic/untInsereAssinaturasLogica.h"

#include "common/untFuncoesGerais.h"
#include "model/dbAssinaturas.h"

namespace {

// Todas as assinaturas numa leitura, pela conexão do trabalho que chama.
TResultadoDe<QList<TItemAssinatura>> LeAssinaturas() {
    orm::Rest& dados = ModuloDados().Dados();
    std::unique_ptr<orm::ResultTable> t =
        dados.select(TSQLAssinaturas::Def(), {QStringLiteral("Descricao"), QStringLiteral("Texto")},
                     QStringLiteral("ID>0 order by ID"), {});
    if (!t)
        return FalhaDoServidor(QStringLiteral("Não foi possível ler as assinaturas"), dados.lastErrorText());
    QList<TItemAssinatura> todas;
    const int cd = t->columnIndex(QStringLiteral("Descricao")), ct = t->columnIndex(QStringLiteral("Texto"));
    // The ID is taken from column 0 although the select names just the two texts, so it relies on
    // the result putting the ID first.
    for (int r = 0; r < t->rowCount(); ++r)
        todas.append({t->value(r, 0).toLongLong(), t->value(r, cd).toString(), t->value(r, ct).toString()});
    return todas;
}

} // namespace

TInsereAssinaturas::TInsereAssinaturas(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível ler as assinaturas");
}

void TInsereAssinaturas::SetaAsync(const QString& Cabecalho, const QString& Rodape) {
    cabecalhoRecebido_ = Cabecalho;
    rodapeRecebido_ = Rodape;
    // Lowered before the job starts: from here until poe, the getters return the new texts and not
    // lists left from an earlier load.
    carregada_ = false;
    trabalhos_.Roda<QList<TItemAssinatura>>(
        QStringLiteral("assinaturas"), [] { return LeAssinaturas(); },
        [this](TResultadoDe<QList<TItemAssinatura>> r) {
            // The lists are filled before the signal, so a receiver can read them at once. On
            // failure poe is skipped and carregada_ stays false.
            if (r.Ok())
                poe(r.Valor());
            Q_EMIT Carregou(r);
        });
}

void TInsereAssinaturas::poe(const QList<TItemAssinatura>& Todas) {
    disponiveis_ = Todas;
    cabecalho_.clear();
    rodape_.clear();
    const auto monta = [this](const QString& Lista, QList<TItemAssinatura>& Destino) {
        // The first character is dropped as the leading dot: ".4.9." becomes "4.9." and gives 4
        // and 9, while "4.9." would give just 9. Order and repeated IDs are kept; parts that are
        // not positive numbers are skipped.
        for (const QString& parte : Lista.mid(1).split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
            bool ok = false;
            const qint64 id = parte.toLongLong(&ok);
            if (!ok || id <= 0)
                continue;
            for (const TItemAssinatura& a : std::as_const(disponiveis_))
                if (a.ID == id) {
                    Destino.append(a);
                    break;
                }
        }
    };
    monta(cabecalhoRecebido_, cabecalho_);
    monta(rodapeRecebido_, rodape_);
    // Set last, once both lists are built, because from now on the getters rebuild the texts from
    // them.
    carregada_ = true;
}

bool TInsereAssinaturas::Insere(TParteEmail Parte, int IndiceDisponivel) {
    if (IndiceDisponivel < 0 || IndiceDisponivel >= disponiveis_.size())
        return false;
    escolhidas(Parte).append(disponiveis_.at(IndiceDisponivel));
    return true;
}

bool TInsereAssinaturas::Apaga(TParteEmail Parte, int IndiceEscolhida) {
    QList<TItemAssinatura>& lista = escolhidas(Parte);
    if (IndiceEscolhida < 0 || IndiceEscolhida >= lista.size())
        return false;
    lista.removeAt(IndiceEscolhida);
    return true;
}

QString TInsereAssinaturas::MontaExemplo() const {
    QStringList linhas;
    for (const TItemAssinatura& a : cabecalho_)
        linhas << a.Texto;
    linhas << QString() << QStringLiteral("Olá,") << QString() << QString();
    for (const TItemAssinatura& a : rodape_)
        linhas << a.Texto;
    return linhas.join(QLatin1Char('\n'));
}

QString TInsereAssinaturas::ListaIDs(const QList<TItemAssinatura>& Itens) {
    if (Itens.isEmpty())
        return QString();
    // The leading dot is required by poe, which cuts the first character: items 4 and 9 give
    // ".4.9.".
    QString lista = QStringLiteral(".");
    for (const TItemAssinatura& a : Itens)
        lista += QString::number(a.ID) + QLatin1Char('.');
    return lista;
}

QString InsereVariavel(const QString& Texto, int Posicao, const QString& Variavel) {
    // A position equal to the size is valid and appends; the test only redirects what lies outside
    // the text.
    if (Posicao < 0 || Posicao > Texto.size())
        Posicao = int(Texto.size());
    return Texto.left(Posicao) + Variavel + Texto.mid(Posicao);
}
