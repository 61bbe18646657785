#include "client/cases/logic/untCasosComum.h"

#include "common/untFuncoesGerais.h"
#include "platform/orm/DateTime.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

QStringList ItensPeriodo() {
    return {QStringLiteral("Hoje"),
            QStringLiteral("Última semana"),
            QStringLiteral("Último mês"),
            QStringLiteral("Últimos 3 meses"),
            QStringLiteral("Últimos 6 meses"),
            QStringLiteral("Último ano"),
            QStringLiteral("Personalizado")};
}

TIntervaloDatas CalculaPeriodo(int Periodo, const QDate& Hoje, const QDate& InicioAtual) {
    TIntervaloDatas r{InicioAtual.isValid() ? InicioAtual : Hoje, Hoje};
    switch (Periodo) {
    case pHoje:
        r.Inicio = Hoje;
        break;
    case pUltimaSemana:
        r.Inicio = Hoje.addDays(-7);
        break;
    case pUltimoMes:
        r.Inicio = Hoje.addMonths(-1);
        break;
    case pUltimos3Meses:
        r.Inicio = Hoje.addMonths(-3);
        break;
    case pUltimos6Meses:
        r.Inicio = Hoje.addMonths(-6);
        break;
    case pUltimoAno:
        r.Inicio = Hoje.addMonths(-12);
        break;
    default:
        break;
    }
    return r;
}

void TPeriodoTela::SetaPeriodo(int Periodo, const QDate& Hoje) {
    const TIntervaloDatas d = CalculaPeriodo(Periodo, Hoje, Inicio);
    Inicio = d.Inicio;
    Fim = d.Fim;
}

QString InicioDoDia(const QDate& Data) {
    return Data.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00");
}

QString FimDoDia(const QDate& Data) {
    return Data.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T23:59:59");
}

std::optional<QColor> CorDoTipo(const TSessaoCliente& Sessao, int Tipo) {
    switch (Tipo) {
    case ttEmail:
        return Sessao.corAzulEscuro;
    case ttFone:
        return Sessao.corVerde;
    case ttChat:
        return Sessao.corVermelho;
    case ttPresencial:
        return Sessao.corAmarelo;
    default:
        return std::nullopt;
    }
}

double DiaDaCelula(const QVariant& Valor) {
    if (Valor.typeId() == QMetaType::QString)
        return orm::isoToDayCount(Valor.toString());
    return Valor.toDouble();
}

int ColunaObrigatoria(const orm::ResultTable& Tabela, const QString& Nome) {
    const int i = Tabela.columnIndex(Nome);
    if (i < 0)
        throw std::logic_error(QStringLiteral("Coluna %1 ausente na consulta").arg(Nome).toStdString());
    return i;
}

QString Marcadores(int n) {
    QString s;
    s.reserve(n * 2);
    for (int i = 0; i < n; ++i) {
        if (i)
            s += QLatin1Char(',');
        s += QLatin1Char('?');
    }
    return s;
}

QString ChaveBusca(const QString& Texto) {
    // Decompõe as letras acentuadas e deixa só as letras de base (ç, ã, Â, é...).
    const QString d = Texto.normalized(QString::NormalizationForm_D);
    QString r;
    r.reserve(d.size());
    for (QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing)
            r += c;
    return r.toUpper();
}

QString ArquivoTextoItem(const TSQLTicketsItem& Item) {
    const QString pasta = PastaDoItem(Item);
    return pasta.isEmpty() ? QString() : pasta + QStringLiteral("email.txt");
}

std::optional<QString> LeTextoItem(const QString& Arquivo) {
    if (Arquivo.isEmpty())
        return std::nullopt;
    QFile f(Arquivo);
    if (!QFileInfo(Arquivo).isFile() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return LeTextoArquivo(f.readAll());
}

void GravaTextoAtomico(const QString& Arquivo, const QString& Texto) {
    // QSaveFile grava num nome temporário da mesma pasta e só troca no commit.
    QSaveFile f(Arquivo);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(
            QStringLiteral("Não foi possível gravar %1: %2").arg(Arquivo, f.errorString()).toStdString());
    // Como StringToFile: cada linha seguida de CR LF.
    QString t;
    for (const QString& linha : SeparaLinhas(Texto))
        t += linha + QStringLiteral("\r\n");
    f.write(t.toUtf8());
    if (!f.commit())
        throw std::runtime_error(
            QStringLiteral("Não foi possível gravar %1: %2").arg(Arquivo, f.errorString()).toStdString());
}
