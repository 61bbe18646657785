/*
 * Turns period choices into date ranges, reads records out of joined query rows, and reads and
 * writes an item's text file for the case screens. TColunasRegistro needs a fixed order:
 * ListaSelect builds the select list with a prefix, the constructor maps the returned columns to
 * fields by that same prefix, and Preenche then copies a row through the map. A missing ID column
 * or a failed write throws, while an absent file or an unknown ticket type gives std::nullopt.
 */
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

// An invalid InicioAtual falls back to Hoje, so the default branch, taken by pPersonalizado and by
// unknown values, still has a usable start. addMonths clamps to the end of a shorter month:
// 31/05/2024 with pUltimos3Meses starts at 29/02/2024.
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

// Resolves the names once, so that filling a row just walks pairs of index and field. The pointers
// in campos_ come from Def, which must outlive this object.
TColunasRegistro::TColunasRegistro(const orm::ResultTable& Tabela, const orm::TableDef& Def,
                                   const QString& Prefixo) {
    colunaID_ = ColunaObrigatoria(Tabela, Prefixo + QStringLiteral("ID"));
    const auto& colunas = Tabela.columns();
    for (int c = 0; c < int(colunas.size()); ++c) {
        const QString& nome = colunas[size_t(c)].name;
        if (c == colunaID_ || !nome.startsWith(Prefixo, Qt::CaseInsensitive))
            continue;
        // With the prefix "T_", a column "T_Nome" is looked up as "Nome". A rest that matches no
        // field, or a field without column or setter, is left out.
        const orm::FieldDef* f = Def.field(QStringView(nome).mid(Prefixo.size()));
        if (f && f->hasColumn() && f->set)
            campos_.emplace_back(c, f);
    }
}

QString TColunasRegistro::ListaSelect(const orm::TableDef& Def, const QString& Apelido,
                                      const QString& Prefixo) {
    QStringList l{QStringLiteral("%1.ID as %2ID").arg(Apelido, Prefixo)};
    for (const orm::FieldDef* f : Def.columns())
        l << QStringLiteral("%1.%2 as %3%2").arg(Apelido, f->name, Prefixo);
    return l.join(QStringLiteral(", "));
}

qint64 TColunasRegistro::IDDaLinha(const orm::ResultTable::Row& Linha) const {
    return Linha[size_t(colunaID_)].toLongLong();
}

void TColunasRegistro::Preenche(const orm::ResultTable::Row& Linha, orm::Record& Registro) const {
    Registro.ID = IDDaLinha(Linha);
    for (const auto& [c, f] : campos_) {
        const QVariant& v = Linha[size_t(c)];
        // Dates may come as ISO text or as a day count, so they pass through DiaDaCelula; other
        // kinds go in as read. Registro has to belong to the table given to the constructor.
        Registro.setValue(*f, f->kind == orm::FieldKind::DateTime ? QVariant(DiaDaCelula(v)) : v);
    }
}

int ColunaObrigatoria(const orm::ResultTable& Tabela, const QString& Nome) {
    const int i = Tabela.columnIndex(Nome);
    if (i < 0)
        throw std::logic_error(QStringLiteral("Coluna %1 ausente na consulta").arg(Nome).toStdString());
    return i;
}

QString ChaveBusca(const QString& Texto) {
    // Decompõe as letras acentuadas e deixa só as letras de base (ç, ã, Â, é...).
    const QString d = Texto.normalized(QString::NormalizationForm_D);
    QString r;
    r.reserve(d.size());
    // Form D splits "Ação" into base letters and combining marks; dropping the marks gives "Acao",
    // and the returned key is "ACAO".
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
    // isFile also rejects a folder of that name; a file that can't be opened gives the same
    // std::nullopt.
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
    // The result of write isn't tested here because QSaveFile remembers a failed write and makes
    // commit return false, leaving the former file in place.
    f.write(t.toUtf8());
    if (!f.commit())
        throw std::runtime_error(
            QStringLiteral("Não foi possível gravar %1: %2").arg(Arquivo, f.errorString()).toStdString());
}
