#include "client/email/logic/untInsereAssinaturasLogica.h"

#include "model/dbAssinaturas.h"

void TInsereAssinaturas::Seta(const QString& Cabecalho, const QString& Rodape) {
    TEscopoSessao escopo(sessao_);
    disponiveis_.clear();
    cabecalho_.clear();
    rodape_.clear();
    auto todas = TSQLAssinaturas::CriaEPopula(QStringLiteral("ID>0 order by ID"));
    while (todas->fillOne())
        disponiveis_.append({todas->ID, todas->Descricao, todas->Texto});
    const auto monta = [this](const QString& Lista, QList<TItemAssinatura>& Destino) {
        for (const QString& parte : Lista.mid(1).split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
            bool ok = false;
            const qint64 id = parte.toLongLong(&ok);
            if (!ok || id <= 0)
                continue;
            bool achou = false;
            for (const TItemAssinatura& a : std::as_const(disponiveis_))
                if (a.ID == id) {
                    Destino.append(a);
                    achou = true;
                    break;
                }
            if (!achou) {
                auto a = TSQLAssinaturas::CriaEPopula(QStringLiteral("ID=?"), {id});
                if (a->fillOne())
                    Destino.append({a->ID, a->Descricao, a->Texto});
            }
        }
    };
    monta(Cabecalho, cabecalho_);
    monta(Rodape, rodape_);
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
    QString lista = QStringLiteral(".");
    for (const TItemAssinatura& a : Itens)
        lista += QString::number(a.ID) + QLatin1Char('.');
    return lista;
}

QString InsereVariavel(const QString& Texto, int Posicao, const QString& Variavel) {
    if (Posicao < 0 || Posicao > Texto.size())
        Posicao = int(Texto.size());
    return Texto.left(Posicao) + Variavel + Texto.mid(Posicao);
}
